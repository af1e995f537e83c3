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
                              int attempts,
                              uint32_t windowMs) {
    Exchange result = exchangeOnce(cmd, payload, len, accept, context, attempts, windowMs);
    lastOutcome_ = result.outcome;
    return result;
}

Exchange BoxSession::exchangeOnce(uint8_t cmd,
                                  const uint8_t* payload,
                                  size_t len,
                                  bool (*accept)(const Frame&, const void*),
                                  const void* context,
                                  int attempts,
                                  uint32_t windowMs) {
    Exchange result;
    if (accept == nullptr)
        accept = acceptAny;
    const uint8_t replyCmd = static_cast<uint8_t>(cmd | kReplyFlag);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const uint8_t seq = seq_++;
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
        const uint64_t deadline = link_.nowMs() + windowMs;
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
                    if (f.seq != seq)
                        continue;  // late reply to an earlier attempt or exchange
                    if (f.cmd == kCmdError && f.len == 2 && f.payload[0] == cmd) {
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

namespace {

// What a status read after an unanswered or cut-off MODE SET says about it. Only the mode asked for settles it: a
// box that applies a mode by restarting may still report its old mode between the command and its restart, and
// comes back in the new one moments later. Without an echo, only an error reply is a refusal.
ModeSetResult decidedByStatus(int reported, int mode) {
    return reported == mode ? ModeSetResult::Accepted : ModeSetResult::NotConfirmed;
}

}  // namespace

ModeSetResult BoxSession::setMode(int mode) {
    if (mode != 0 && mode != 1)
        return ModeSetResult::Refused;
    const uint8_t wanted = static_cast<uint8_t>(mode);
    // One sending only: a box that took the command may be applying it (restarting behind a USB bridge that stays
    // up, say), and a second command could start a second restart.
    Exchange ex = exchange(kCmdModeSet, &wanted, 1, acceptModeEcho, &wanted, 1, kModeSetWindowMs);
    if (ex.outcome == Outcome::LinkFailed && !ex.sent) {
        // Nothing reached the box: its port failed before this call (re-plugged since the search), so the command
        // on the reopened port is its first sending, not a repeat.
        if (!reconnect(0))
            return ModeSetResult::Refused;
        ex = exchange(kCmdModeSet, &wanted, 1, acceptModeEcho, &wanted, 1, kModeSetWindowMs);
    }
    switch (ex.outcome) {
        case Outcome::Reply:
            return ModeSetResult::Accepted;
        case Outcome::ErrorReply:
            return ModeSetResult::Refused;
        case Outcome::NoReply: {
            // The box may have applied the mode and lost its echo (or sent it late): a mode reported as refused
            // that is in force would leave the computer's service out of line with the box.
            const int reported = status();
            if (!linkFailed())
                return decidedByStatus(reported, mode);
            break;
        }
        case Outcome::LinkFailed:
            if (!ex.sent)
                return ModeSetResult::Refused;
            break;
    }
    // The port went while the command was out: a box that applies the mode by restarting its USB side (or a hub
    // resetting under it) takes the echo with it. What the box reports once back decides; a port that does not
    // come back in time, or comes back with another box or none answering, leaves it open.
    if (!reconnect(kReplugWaitMs))
        return ModeSetResult::NotConfirmed;
    return decidedByStatus(status(), mode);
}

}  // namespace kvx
