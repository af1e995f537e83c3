// Fuzz target for the settings-file text: any bytes read safely, and a write changes exactly the one key.
#include "IniText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Name {
    const char* section;
    const char* key;
};

// Spellings that differ only in case share a key, so they are not listed twice.
const Name kNames[] = {{"Status", "Run"}, {"status", "MODULE"}, {"Setting", "ScanTime"}, {"Time", "Year"}};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const Name& target : kNames) {
        std::optional<std::string> written = nimbrel::fnIniSetInt(text, target.section, target.key, 12345);
        Check(written.has_value());
        Check(nimbrel::fnIniReadInt(*written, target.section, target.key, -1) == 12345);
        Check(nimbrel::fnIniSetInt(*written, target.section, target.key, 12345) == written);
        for (const Name& other : kNames) {
            if (&other == &target)
                continue;
            Check(nimbrel::fnIniFindValue(*written, other.section, other.key) ==
                  nimbrel::fnIniFindValue(text, other.section, other.key));
        }
    }
    return 0;
}
