// Frame codec of the box protocol (docs/box-protocol.md): CRC, encoding and a resynchronising reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

constexpr uint8_t kSof = 0xA5;
constexpr size_t kMaxPayload = 32;
constexpr size_t kFrameOverhead = 6;  // SOF, LEN, SEQ, CMD, two CRC bytes
constexpr size_t kMaxFrame = kMaxPayload + kFrameOverhead;

enum Command : uint8_t {
    kCmdIdentify = 0x01,
    kCmdStatus = 0x02,
    kCmdVersion = 0x03,
    kCmdModeSet = 0x04,
    kReplyFlag = 0x80,
    kCmdError = 0x7F,
};

enum ErrorCode : uint8_t {
    kErrUnknownCommand = 0x01,
    kErrBadPayload = 0x02,
    kErrRefused = 0x03,
    kErrReadFault = 0x04,
    kErrBusy = 0x05,
};

struct Frame {
    uint8_t seq = 0;
    uint8_t cmd = 0;
    uint8_t len = 0;
    uint8_t payload[kMaxPayload] = {};
};

// CRC-16/CCITT-FALSE (poly 0x1021, init 0xFFFF, no reflection, no final XOR).
uint16_t crc16(const uint8_t* data, size_t size);

// Writes one frame into out; returns its length, or 0 when the payload is too long or out too small.
size_t encodeFrame(uint8_t seq, uint8_t cmd, const uint8_t* payload, size_t len, uint8_t* out, size_t outSize);

// Collects bytes from the line and hands out the good frames in them, dropping noise and damaged frames.
// Holds at most kBufferSize unconsumed bytes; nothing read from the line sizes anything.
class FrameReader {
public:
    static constexpr size_t kBufferSize = 256;

    // Takes as many of the bytes as fit and returns how many it took; call next() until it gives false, then
    // feed the rest.
    size_t feed(const uint8_t* data, size_t size);
    // Extracts the next good frame; false when more bytes are needed.
    bool next(Frame& out);
    void reset() { used_ = 0; }
    size_t pending() const { return used_; }
    // Bytes dropped as noise or as parts of damaged frames since construction.
    size_t dropped() const { return dropped_; }

private:
    void drop(size_t count);
    // CRC check of the frame whose SOF is at buf_[at]; its LEN must be valid and all its bytes present.
    bool crcMatches(size_t at) const;
    // Offset (from 'from' on) of a start byte that begins a complete frame with a good CRC; 0 when none.
    size_t findCompleteFrame(size_t from) const;

    uint8_t buf_[kBufferSize] = {};
    size_t used_ = 0;
    size_t dropped_ = 0;
};

}  // namespace kvx
