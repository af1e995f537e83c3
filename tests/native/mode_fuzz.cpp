// Fuzz target over the hostile-input parsers of the mode change: Ostivar's definition check, Pendrill's
// command-line scan and the Arguments-line rewrite. The first byte picks the parser; properties checked besides
// "no crash": Ostivar's repair is idempotent and keeps a refused file as it was; the rewrite is idempotent and
// ends every line with CRLF; the scan never hands the shell more than its buffer holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "halvernik/mode/ArgumentsRewrite.h"
#include "ostivar/TaskDefinition.h"
#include "pendrill/FileArgument.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool OddLead(unsigned char b) {
    return b >= 0x81 && (b & 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            const TaskDefinitionResult once = fnCheckTaskDefinition(input);
            if (!once.ok) {
                Check(once.text == input && !once.changed);
                break;
            }
            const TaskDefinitionResult twice = fnCheckTaskDefinition(once.text);
            Check(twice.ok && !twice.changed && twice.text == once.text);
            break;
        }
        case 1: {
            const std::string line(input.c_str());  // a command line ends at its zero
            std::string file;
            if (fnScanFileArgument(line.c_str(), OddLead, &file) == FileScan::Found) {
                Check(file.size() + 1 <= kFileBufferSize && file.size() >= 2 && file.front() == '"' &&
                      file.back() == '"');
            }
            break;
        }
        default: {
            // Windows file names hold no control characters, so no folder brings a line end of its own.
            std::string folder;
            for (char c : input.substr(0, input.size() / 4)) {
                if (static_cast<unsigned char>(c) >= 0x20) {
                    folder += c;
                }
            }
            // A code page where odd bytes from 0x81 lead a pair and 0x81 alone names nothing.
            const AnsiDecoder pairs = [](const char* bytes, std::size_t available) -> std::optional<AnsiChar> {
                const unsigned char b = static_cast<unsigned char>(bytes[0]);
                if (b == 0x81) {
                    return std::nullopt;
                }
                if (b % 2 == 1) {
                    if (available < 2 || bytes[1] == 0) {
                        return std::nullopt;
                    }
                    return AnsiChar{0x3000u + ((b << 8 | static_cast<unsigned char>(bytes[1])) & 0xFFFu), 2};
                }
                return AnsiChar{b, 1};
            };
            // Or UTF-8, which newer Windows offer as the system's code page.
            const AnsiDecoder decode = (data[0] / 3) % 2 ? AnsiDecoder(fnDecodeUtf8) : pairs;
            const std::string once = fnRewriteDefinition(input, folder, "PC\\op", decode);
            Check(once.empty() || (once.size() >= 2 && once.compare(once.size() - 2, 2, "\r\n") == 0));
            Check(fnRewriteDefinition(once, folder, "PC\\op", decode) == once);
            // No byte of the folder beyond ASCII reaches a rewritten line: the definition stays 7-bit there.
            for (const char c : fnArgumentsText(folder, decode)) {
                Check(static_cast<unsigned char>(c) < 0x80);
            }
            break;
        }
    }
    return 0;
}
