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
        result.sent = true;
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

bool BoxSession::reconnect(uint32_t waitMs) {
    const uint64_t deadline = link_.nowMs() + waitMs;
    for (;;) {
        const uint64_t now = link_.nowMs();
        if (!link_.reopen(now < deadline ? static_cast<uint32_t>(deadline - now) : 0))
            return false;
        int kind = -1;
        if (identify(kind)) {
            if (kind == expectedKind_)
                return true;
            break;
        }
        // A port opened while its box was still going away, or one whose box is not answering yet: try again
        // while the wait lasts.
        if (link_.nowMs() >= deadline)
            break;
    }
    link_.close();
    return false;
}

bool BoxSession::setMode(int mode) {
    if (mode != 0 && mode != 1)
        return false;
    const uint8_t wanted = static_cast<uint8_t>(mode);
    Exchange ex = exchange(kCmdModeSet, &wanted, 1, acceptModeEcho, &wanted, Replies::AnyAttempt);
    if (ex.outcome == Outcome::LinkFailed && !ex.sent) {
        // Nothing reached the box: its port failed before this call (re-plugged since the search), so the command
        // on the reopened port is its first sending, not a repeat.
        if (!reconnect(0))
            return false;
        ex = exchange(kCmdModeSet, &wanted, 1, acceptModeEcho, &wanted, Replies::AnyAttempt);
    }
    switch (ex.outcome) {
        case Outcome::Reply:
            return true;
        case Outcome::ErrorReply:
            return false;
        case Outcome::NoReply: {
            // The box may have applied the mode and lost its echo (or sent it after both windows): a mode reported
            // as refused that is in force would leave the computer's service out of line with the box.
            const int reported = status();
            if (!linkFailed())
                return reported == mode;
            break;
        }
        case Outcome::LinkFailed:
            if (!ex.sent)
                return false;
            break;
    }
    // The port went while the command was out: a box that applies the mode by restarting its USB side (or a hub
    // resetting under it) takes the echo with it. What the box reports once back decides. The command is not
    // sent again: a box back in its old mode has given its answer, and a second command could start a second
    // restart that this call cannot wait for.
    if (!reconnect(kReplugWaitMs))
        return false;
    return status() == mode;
}

}  // namespace kvx
