// Fuzz target: arbitrary line bytes through the frame reader, arbitrary text through the port map parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "BoxFrame.h"
#include "PortMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvx::FrameReader reader;
    // Feed in uneven chunks so frames split across reads are exercised too.
    size_t pos = 0, chunk = 1;
    while (pos < size) {
        const size_t n = chunk < size - pos ? chunk : size - pos;
        size_t done = 0;
        while (done < n) {
            done += reader.feed(data + pos + done, n - done);
            kvx::Frame f;
            while (reader.next(f))
                if (f.len > kvx::kMaxPayload)
                    __builtin_trap();
        }
        pos += n;
        chunk = chunk % 7 + 1;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& port : kvx::portsFromMap(text, 0x0403, 0x6001))
        if (kvx::parseComPort(port) == 0)
            __builtin_trap();
    return 0;
}
