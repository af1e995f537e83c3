// Request/reply exchange with the box: timeouts, retries and checks of the reply payloads.
#include "BoxSession.h"

#include <cstring>

namespace kvx {

namespace {

bool acceptAny(const Frame&, const void*) {
    return true;
}

bool acceptIdentify(const Frame& f, const void*) {
    return f.len >= 2;
}

bool acceptStatus(const Frame& f, const void*) {
    return f.len == 1 && f.payload[0] <= 1;
}

bool acceptVersion(const Frame& f, const void*) {
    if (f.len < kVersionMinLen || f.len > kVersionMaxLen)
        return false;
    for (size_t i = 0; i < f.len; ++i)
        if (f.payload[i] < 0x20 || f.payload[i] > 0x7E)
            return false;
    return true;
}

bool acceptModeEcho(const Frame& f, const void* context) {
    return f.len == 1 && f.payload[0] == *static_cast<const uint8_t*>(context);
}

}  // namespace

Exchange BoxSession::exchange(uint8_t cmd,
                              const uint8_t* payload,
                              size_t len,
                              bool (*accept)(const Frame&, const void*),
                              const void* context,
                              Replies replies) {
    Exchange result = exchangeOnce(cmd, payload, len, accept, context, replies);
    lastOutcome_ = result.outcome;
    return result;
}

Exchange BoxSession::exchangeOnce(uint8_t cmd,
                                  const uint8_t* payload,
                                  size_t len,
                                  bool (*accept)(const Frame&, const void*),
                                  const void* context,
                                  Replies replies) {
    Exchange result;
    if (accept == nullptr)
        accept = acceptAny;
    const uint8_t replyCmd = static_cast<uint8_t>(cmd | kReplyFlag);
    uint8_t sent[kAttempts] = {};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint8_t seq = seq_++;
        sent[attempt] = seq;
        const auto sentInThisExchange = [&](uint8_t s) {
            if (s == seq)
                return true;
            if (replies != Replies::AnyAttempt)
                return false;
            for (int a = 0; a < attempt; ++a)
                if (sent[a] == s)
                    return true;
            return false;
        };
        uint8_t frame[kMaxFrame];
        const size_t frameLen = encodeFrame(seq, cmd, payload, len, frame, sizeof frame);
        if (frameLen == 0) {
            result.outcome = Outcome::LinkFailed;
            return result;
        }
        link_.discardInput();
        if (!link_.send(frame, frameLen)) {
            result.outcome = Outcome::LinkFailed;
            return result;
        }
        FrameReader reader;
        const uint64_t deadline = link_.nowMs() + kReplyWindowMs;
        for (;;) {
            const uint64_t now = link_.nowMs();
            if (now >= deadline)
                break;
            uint8_t chunk[64];
            const long got = link_.receive(chunk, sizeof chunk, static_cast<uint32_t>(deadline - now));
            if (got < 0) {
                result.outcome = Outcome::LinkFailed;
                return result;
            }
            size_t offset = 0;
            const size_t total = static_cast<size_t>(got) < sizeof chunk ? static_cast<size_t>(got) : sizeof chunk;
            while (offset < total) {
                offset += reader.feed(chunk + offset, total - offset);
                Frame f;
                while (reader.next(f)) {
                    if (!sentInThisExchange(f.seq))
                        continue;  // late reply to an earlier attempt or exchange
                    if (f.seq == seq && f.cmd == kCmdError && f.len == 2 && f.payload[0] == cmd) {
                        result.outcome = Outcome::ErrorReply;
                        result.errorCode = f.payload[1];
                        result.reply = f;
                        return result;
                    }
                    if (f.cmd == replyCmd && accept(f, context)) {
                        result.outcome = Outcome::Reply;
                        result.reply = f;
                        return result;
                    }
                }
            }
        }
    }
    result.outcome = Outcome::NoReply;
    return result;
}

bool BoxSession::identify(int& kind) {
    const Exchange ex = exchange(kCmdIdentify, nullptr, 0, acceptIdentify, nullptr);
    if (ex.outcome != Outcome::Reply)
        return false;
    kind = ex.reply.payload[0];
    return true;
}

int BoxSession::status() {
    const Exchange ex = exchange(kCmdStatus, nullptr, 0, acceptStatus, nullptr);
    if (ex.outcome != Outcome::Reply)
        return kStatusReadError;
    return ex.reply.payload[0] == 1 ? 1 : 0;
}

bool BoxSession::version(char* text, size_t size, size_t& length) {
    length = 0;
    if (text == nullptr || size == 0)
        return false;
    const Exchange ex = exchange(kCmdVersion, nullptr, 0, acceptVersion, nullptr);
    if (ex.outcome != Outcome::Reply)
        return false;
    size_t n = ex.reply.len;
    if (n > size - 1)
        n = size - 1;
    std::memcpy(text, ex.reply.payload, n);
    text[n] = '\0';
    length = n;
    return true;
}

bool BoxSession::setMode(int mode) {
    if (mode != 0 && mode != 1)
        return false;
    const uint8_t wanted = static_cast<uint8_t>(mode);
    const Exchange ex = exchange(kCmdModeSet, &wanted, 1, acceptModeEcho, &wanted, Replies::AnyAttempt);
    if (ex.outcome != Outcome::NoReply)
        return ex.outcome == Outcome::Reply;
    // The box may have applied the mode and lost its echo (or sent it after both windows): a mode reported as
    // refused that is in force would leave the computer's service out of line with the box.
    return status() == mode;
}

}  // namespace kvx
