// Fuzz target: arbitrary line bytes through the frame reader and as the box's replies to a session, arbitrary
// text through the port map parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "BoxFrame.h"
#include "BoxSession.h"
#include "PortMap.h"

namespace {

// Hands the fuzz bytes out as whatever the line delivers, in uneven pieces, on a virtual clock.
class FuzzLine : public kvx::Transport {
public:
    FuzzLine(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void discardInput() override {}
    bool send(const uint8_t*, size_t) override { return true; }
    long receive(uint8_t* buf, size_t cap, uint32_t waitMs) override {
        if (pos_ >= size_) {
            now_ += waitMs;
            return 0;
        }
        size_t n = static_cast<size_t>(data_[pos_] % 40) + 1;
        n = n < cap ? n : cap;
        n = n < size_ - pos_ ? n : size_ - pos_;
        std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        now_ += 1;
        return static_cast<long>(n);
    }
    uint64_t nowMs() override { return now_; }
    bool reopen(uint32_t) override { return false; }
    void close() override {}

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint64_t now_ = 0;
};

}  // namespace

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
    {
        FuzzLine line(data, size);
        kvx::BoxSession session(line);
        const int status = session.status();
        if (status != 0 && status != 1 && status != kvx::kStatusReadError)
            __builtin_trap();
        char version[8];
        size_t length = 0;
        if (session.version(version, sizeof version, length) && (length >= sizeof version || version[length] != 0))
            __builtin_trap();
        session.setMode(1);
        int kind = 0;
        session.identify(kind);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& port : kvx::portsFromMap(text, 0x0403, 0x6001))
        if (kvx::parseComPort(port) == 0)
            __builtin_trap();
    return 0;
}
