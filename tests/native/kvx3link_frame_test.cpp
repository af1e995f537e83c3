// Frame codec of the box protocol: CRC vectors, encoding limits, and the reader on malformed streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoxFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frameOf(uint8_t seq, uint8_t cmd, Bytes payload = {}) {
    Bytes out(kvx::kMaxFrame);
    const size_t n = kvx::encodeFrame(seq, cmd, payload.data(), payload.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Seen {
    uint8_t seq, cmd;
    Bytes payload;
    bool operator==(const Seen& o) const { return seq == o.seq && cmd == o.cmd && payload == o.payload; }
};

std::vector<Seen> readAll(kvx::FrameReader& reader, const Bytes& stream, size_t chunk) {
    std::vector<Seen> seen;
    size_t pos = 0;
    while (pos < stream.size()) {
        const size_t n = std::min(chunk, stream.size() - pos);
        size_t done = 0;
        while (done < n) {
            done += reader.feed(stream.data() + pos + done, n - done);
            kvx::Frame f;
            while (reader.next(f))
                seen.push_back({f.seq, f.cmd, Bytes(f.payload, f.payload + f.len)});
        }
        pos += n;
    }
    return seen;
}

TEST(BoxFrameCrc, MatchesTheDocumentedVectors) {
    const std::string check = "123456789";
    EXPECT_EQ(0x29B1, kvx::crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()));
    // The two frames of the protocol document's example, byte for byte.
    EXPECT_EQ((Bytes{0xA5, 0x00, 0x07, 0x02, 0x75, 0x49}), frameOf(7, kvx::kCmdStatus));
    EXPECT_EQ((Bytes{0xA5, 0x01, 0x07, 0x82, 0x01, 0x1A, 0x3F}), frameOf(7, 0x82, {1}));
}

TEST(BoxFrameEncode, RefusesWhatDoesNotFit) {
    uint8_t out[kvx::kMaxFrame + 4];
    const Bytes big(kvx::kMaxPayload + 1, 'x');
    EXPECT_EQ(0u, kvx::encodeFrame(1, 3, big.data(), big.size(), out, sizeof out)) << "payload above 32";
    const Bytes max(kvx::kMaxPayload, 'x');
    EXPECT_EQ(kvx::kMaxFrame, kvx::encodeFrame(1, 3, max.data(), max.size(), out, sizeof out));
    EXPECT_EQ(0u, kvx::encodeFrame(1, 3, max.data(), max.size(), out, kvx::kMaxFrame - 1)) << "output too small";
    EXPECT_EQ(0u, kvx::encodeFrame(1, 3, nullptr, 2, out, sizeof out)) << "length without payload";
}

struct StreamCase {
    const char* name;
    Bytes stream;
    std::vector<Seen> frames;
};

class BoxFrameReader : public ::testing::TestWithParam<StreamCase> {};

// Every stream gives the same frames whether it arrives whole, byte by byte or in uneven reads.
TEST_P(BoxFrameReader, FindsExactlyTheGoodFrames) {
    const StreamCase& c = GetParam();
    for (size_t chunk : {c.stream.size() + 1, size_t{1}, size_t{3}, size_t{7}}) {
        kvx::FrameReader reader;
        EXPECT_EQ(c.frames, readAll(reader, c.stream, chunk)) << c.name << ", reads of " << chunk;
        EXPECT_LT(reader.pending(), kvx::kMaxFrame) << c.name;
    }
}

const Bytes kStatusReq = frameOf(7, kvx::kCmdStatus);
const Bytes kVersionReply = frameOf(9, 0x83, {'K', 'V', 'X', '3', '-', '2', '.', '1', '4', '.', '0', '0', '7'});
const Bytes kMaxReply = frameOf(4, 0x83, Bytes(kvx::kMaxPayload, 0xA5));
Bytes withBadCrc(Bytes f) {
    f.back() ^= 0x01;
    return f;
}
Bytes truncated(Bytes f) {
    f.pop_back();
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Streams,
    BoxFrameReader,
    ::testing::Values(
        StreamCase{"a zero-length frame", kStatusReq, {{7, 2, {}}}},
        StreamCase{"a frame with payload",
                   kVersionReply,
                   {{9, 0x83, Bytes(kVersionReply.begin() + 4, kVersionReply.end() - 2)}}},
        StreamCase{"the largest payload, all start bytes", kMaxReply, {{4, 0x83, Bytes(kvx::kMaxPayload, 0xA5)}}},
        StreamCase{"a truncated frame", truncated(kStatusReq), {}},
        StreamCase{"a bad CRC", withBadCrc(kStatusReq), {}},
        StreamCase{"a bad CRC, then a good frame", cat({withBadCrc(kVersionReply), kStatusReq}), {{7, 2, {}}}},
        StreamCase{"an oversized length, then a good frame", cat({{0xA5, 33, 1, 2, 3}, kStatusReq}), {{7, 2, {}}}},
        StreamCase{"length 255", cat({{0xA5, 0xFF}, kStatusReq}), {{7, 2, {}}}},
        StreamCase{"noise before and after", cat({{0x00, 0x13, 0xFF, 0x5A}, kStatusReq, {0x11, 0x22}}), {{7, 2, {}}}},
        StreamCase{"two frames back to back",
                   cat({kStatusReq, kVersionReply}),
                   {{7, 2, {}}, {9, 0x83, Bytes(kVersionReply.begin() + 4, kVersionReply.end() - 2)}}},
        StreamCase{"a start byte in noise claiming a length that swallows the real frame",
                   cat({{0x42, 0xA5, 0x05, 0x99}, kStatusReq}),
                   {{7, 2, {}}}},
        StreamCase{"a false start claiming 32 bytes over two real frames",
                   cat({{0xA5, 32}, kStatusReq, kStatusReq, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                             15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}}),
                   {{7, 2, {}}, {7, 2, {}}}},
        StreamCase{"a truncated frame followed by a whole one",
                   cat({truncated(kVersionReply), kStatusReq}),
                   {{7, 2, {}}}},
        StreamCase{"a false start claiming more bytes than ever come", cat({{0xA5, 30}, kStatusReq}), {{7, 2, {}}}},
        StreamCase{"start bytes only", Bytes(300, 0xA5), {}},
        StreamCase{"no start byte at all", Bytes(1000, 0x5A), {}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) {
        std::string n;
        for (const char* p = info.param.name; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(BoxFrameReaderBounds, TakesNoMoreThanItHoldsAndCountsWhatItDrops) {
    kvx::FrameReader reader;
    const Bytes noise(1000, 0x00);
    EXPECT_EQ(kvx::FrameReader::kBufferSize, reader.feed(noise.data(), noise.size()));
    kvx::Frame f;
    EXPECT_FALSE(reader.next(f));
    EXPECT_EQ(0u, reader.pending());
    EXPECT_EQ(kvx::FrameReader::kBufferSize, reader.dropped());
}

}  // namespace
