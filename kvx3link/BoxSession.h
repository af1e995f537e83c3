// Request/reply exchange with the box over any byte transport: timeouts, retries, reply checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BoxFrame.h"

namespace kvx {

constexpr uint32_t kReplyWindowMs = 150;
constexpr int kAttempts = 2;
constexpr int kStatusReadError = 239;
constexpr size_t kVersionMinLen = 5;
constexpr size_t kVersionMaxLen = 14;

// The serial line as the session sees it; the DLL implements it on a COM port, tests on a script.
class Transport {
public:
    virtual ~Transport() = default;
    virtual void discardInput() = 0;
    virtual bool send(const uint8_t* data, size_t size) = 0;
    // Waits at most waitMs for the first byte, returns what arrived (0 on timeout), or -1 when the port failed.
    virtual long receive(uint8_t* buf, size_t cap, uint32_t waitMs) = 0;
    virtual uint64_t nowMs() = 0;
};

enum class Outcome {
    Reply,       // the expected reply code with the request's SEQ
    ErrorReply,  // 0x7F with the request's SEQ; errorCode holds its code
    NoReply,     // every attempt's window ended without a usable frame
    LinkFailed,  // the port refused a write or a read
};

// Which replies an exchange takes: status and version only from the attempt just sent, since an earlier
// attempt's reply may describe a box that has changed since; a mode echo from any attempt, since whichever
// attempt the box answered, the mode is in force.
enum class Replies {
    Fresh,
    AnyAttempt,
};

struct Exchange {
    Outcome outcome = Outcome::NoReply;
    uint8_t errorCode = 0;
    Frame reply;
};

class BoxSession {
public:
    explicit BoxSession(Transport& link) : link_(link) {}

    // Sends the request and waits for its reply, with the retries of the protocol. accept() checks the reply's
    // payload; a reply it rejects counts as no reply for that attempt. An error reply counts only with the SEQ of
    // the attempt just sent, whatever `replies` says.
    Exchange exchange(uint8_t cmd,
                      const uint8_t* payload,
                      size_t len,
                      bool (*accept)(const Frame&, const void*),
                      const void* context,
                      Replies replies = Replies::Fresh);

    // IDENTIFY: true and kind when the box answered.
    bool identify(int& kind);
    // STATUS: 1 roaming, 0 non-roaming, kStatusReadError on any failure.
    int status();
    // VERSION: true with the text (truncated to size - 1, zero-terminated) and its length.
    bool version(char* text, size_t size, size_t& length);
    // MODE SET: true when the box accepted the mode (an echo of it from any attempt, or, when no attempt got an
    // answer, a status read that reports it); modes other than 0 and 1 are not sent.
    bool setMode(int mode);

    uint8_t lastSeq() const { return static_cast<uint8_t>(seq_ - 1); }
    // Whether the last exchange ended because the port refused a write or a read (a vanished adapter).
    bool linkFailed() const { return lastOutcome_ == Outcome::LinkFailed; }

private:
    Exchange exchangeOnce(uint8_t cmd,
                          const uint8_t* payload,
                          size_t len,
                          bool (*accept)(const Frame&, const void*),
                          const void* context,
                          Replies replies);

    Transport& link_;
    uint8_t seq_ = 0;
    Outcome lastOutcome_ = Outcome::NoReply;
};

}  // namespace kvx
