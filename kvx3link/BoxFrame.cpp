// Frame codec of the box protocol: CRC, encoding and the resynchronising reader.
#include "BoxFrame.h"

#include <cstring>

namespace kvx {

uint16_t crc16(const uint8_t* data, size_t size) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

size_t encodeFrame(uint8_t seq, uint8_t cmd, const uint8_t* payload, size_t len, uint8_t* out, size_t outSize) {
    if (len > kMaxPayload || outSize < len + kFrameOverhead || (len > 0 && payload == nullptr))
        return 0;
    out[0] = kSof;
    out[1] = static_cast<uint8_t>(len);
    out[2] = seq;
    out[3] = cmd;
    if (len > 0)
        std::memcpy(out + 4, payload, len);
    const uint16_t crc = crc16(out + 1, len + 3);
    out[4 + len] = static_cast<uint8_t>(crc >> 8);
    out[5 + len] = static_cast<uint8_t>(crc & 0xFF);
    return len + kFrameOverhead;
}

size_t FrameReader::feed(const uint8_t* data, size_t size) {
    const size_t room = kBufferSize - used_;
    const size_t take = size < room ? size : room;
    if (take > 0) {
        std::memcpy(buf_ + used_, data, take);
        used_ += take;
    }
    return take;
}

void FrameReader::drop(size_t count) {
    if (count > used_)
        count = used_;
    std::memmove(buf_, buf_ + count, used_ - count);
    used_ -= count;
}

bool FrameReader::crcMatches(size_t at) const {
    const size_t len = buf_[at + 1];
    const uint16_t want = static_cast<uint16_t>((buf_[at + 4 + len] << 8) | buf_[at + 5 + len]);
    return crc16(buf_ + at + 1, len + 3) == want;
}

size_t FrameReader::findCompleteFrame(size_t from) const {
    for (size_t at = from; at + kFrameOverhead <= used_; ++at) {
        if (buf_[at] != kSof || buf_[at + 1] > kMaxPayload)
            continue;
        if (at + buf_[at + 1] + kFrameOverhead <= used_ && crcMatches(at))
            return at;
    }
    return 0;
}

bool FrameReader::next(Frame& out) {
    for (;;) {
        size_t sof = 0;
        while (sof < used_ && buf_[sof] != kSof)
            ++sof;
        dropped_ += sof;
        drop(sof);
        if (used_ < 2)
            return false;
        const size_t len = buf_[1];
        if (len > kMaxPayload) {
            ++dropped_;
            drop(1);
            continue;
        }
        if (used_ < len + kFrameOverhead) {
            // A false start in noise may claim more bytes than will ever come and hide a whole frame behind it:
            // skip to a later start byte that already holds a complete, good frame.
            const size_t later = findCompleteFrame(1);
            if (later == 0)
                return false;
            dropped_ += later;
            drop(later);
            continue;
        }
        if (!crcMatches(0)) {
            // The rejected SOF may have been noise with a real frame starting inside it: rescan from the next byte.
            ++dropped_;
            drop(1);
            continue;
        }
        out.len = static_cast<uint8_t>(len);
        out.seq = buf_[2];
        out.cmd = buf_[3];
        std::memset(out.payload, 0, sizeof out.payload);
        std::memcpy(out.payload, buf_ + 4, len);
        drop(len + kFrameOverhead);
        return true;
    }
}

}  // namespace kvx
