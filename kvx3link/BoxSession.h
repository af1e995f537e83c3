// Request/reply exchange with the box over any byte transport: timeouts, retries, reply checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BoxFrame.h"

namespace kvx {

constexpr uint32_t kReplyWindowMs = 150;
constexpr int kAttempts = 2;
// MODE SET goes out once (the box may act on it), so its echo is given the time that two attempts of another
// request take.
constexpr uint32_t kModeSetWindowMs = kAttempts * kReplyWindowMs;
constexpr int kStatusReadError = 239;
constexpr size_t kVersionMinLen = 5;
constexpr size_t kVersionMaxLen = 14;
// How long a mode command that lost its port waits for the port to come back. A box that restarts its USB side to
// apply a mode (or a hub resetting under it) is typically back within a second or two; the calls run on the
// caller's window thread, and with this wait the whole call stays under the 5 s after which Windows shows a
// window as not responding.
constexpr uint32_t kReplugWaitMs = 3000;

// The serial line as the session sees it; the DLL implements it on a COM port, tests on a script.
class Transport {
public:
    virtual ~Transport() = default;
    virtual void discardInput() = 0;
    virtual bool send(const uint8_t* data, size_t size) = 0;
    // Waits at most waitMs for the first byte, returns what arrived (0 on timeout), or -1 when the port failed.
    virtual long receive(uint8_t* buf, size_t cap, uint32_t waitMs) = 0;
    virtual uint64_t nowMs() = 0;
    // Closes the port and opens the same one again, trying for at most waitMs while it is absent (0: one try).
    // False, with the port closed, when it did not come back.
    virtual bool reopen(uint32_t waitMs) = 0;
    virtual void close() = 0;
};

enum class Outcome {
    Reply,       // the expected reply code with the request's SEQ
    ErrorReply,  // 0x7F with the request's SEQ; errorCode holds its code
    NoReply,     // every attempt's window ended without a usable frame
    LinkFailed,  // the port refused a write or a read
};

// How a MODE SET ended. NotConfirmed: the command went out and nothing settled what the box did with it (no echo,
// and no status read after it reporting the mode asked for, or the port not back in time): the box may be in
// either mode, and may still be applying the new one.
enum class ModeSetResult {
    Accepted,
    Refused,  // an error reply, or nothing sent: the mode is not in force
    NotConfirmed,
};

struct Exchange {
    Outcome outcome = Outcome::NoReply;
    bool sent = false;  // at least one attempt's frame was written whole, so the box may have acted on it
    uint8_t errorCode = 0;
    Frame reply;
};

class BoxSession {
public:
    explicit BoxSession(Transport& link) : link_(link) {}

    // Sends the request and waits for its reply, with the retries of the protocol (attempts in all, each with a
    // window of windowMs). accept() checks the reply's payload; a reply it rejects counts as no reply for that
    // attempt. Replies count only with the SEQ of the attempt just sent: an earlier attempt's reply may describe a
    // box that has changed since.
    Exchange exchange(uint8_t cmd,
                      const uint8_t* payload,
                      size_t len,
                      bool (*accept)(const Frame&, const void*),
                      const void* context,
                      int attempts = kAttempts,
                      uint32_t windowMs = kReplyWindowMs);

    // IDENTIFY: true and kind when the box answered.
    bool identify(int& kind);
    // The kind of box the port search found here; a reopened port must show the same.
    void expectKind(int kind) { expectedKind_ = kind; }
    // After a link failure: reopens the port (waiting at most waitMs for it to come back) and keeps it when a box
    // of the expected kind answers IDENTIFY there; otherwise the port is closed and the result is false.
    bool reconnect(uint32_t waitMs);
    // STATUS: 1 roaming, 0 non-roaming, kStatusReadError on any failure.
    int status();
    // VERSION: true with the text (truncated to size - 1, zero-terminated) and its length.
    bool version(char* text, size_t size, size_t& length);
    // MODE SET, sent once: Accepted on its echo or, when it got no answer or the port failed once the command
    // was out, on a status read that reports the mode (after reopening the port, waiting up to kReplugWaitMs).
    // Refused on an error reply; NotConfirmed when nothing else settles it, the old mode reported included. A
    // port that failed before anything reached the box is reopened at once and the command sent there (Refused
    // when it cannot be). Modes other than 0 and 1 are not sent (Refused).
    ModeSetResult setMode(int mode);

    uint8_t lastSeq() const { return static_cast<uint8_t>(seq_ - 1); }
    // Whether the last exchange ended because the port refused a write or a read (a vanished adapter).
    bool linkFailed() const { return lastOutcome_ == Outcome::LinkFailed; }

private:
    Exchange exchangeOnce(uint8_t cmd,
                          const uint8_t* payload,
                          size_t len,
                          bool (*accept)(const Frame&, const void*),
                          const void* context,
                          int attempts,
                          uint32_t windowMs);

    Transport& link_;
    uint8_t seq_ = 0;
    int expectedKind_ = -1;
    Outcome lastOutcome_ = Outcome::NoReply;
};

}  // namespace kvx
