// Box session over a scripted line with a virtual clock: replies, error replies, retries, timeouts, checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BoxSession.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frameOf(uint8_t seq, uint8_t cmd, Bytes payload = {}) {
    Bytes out(kvx::kMaxFrame);
    out.resize(kvx::encodeFrame(seq, cmd, payload.data(), payload.size(), out.data(), out.size()));
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A line whose box is a function: given the n-th request (0-based) it says what arrives and after how many ms.
// An arrival with hangUp set is the port vanishing instead (the box restarting its USB side): the handle fails
// from then on, and the port can be opened again backAfterMs later (never when negative).
struct Arrival {
    uint64_t afterMs;
    Bytes bytes;
    bool hangUp = false;
    long backAfterMs = -1;
};
using Box = std::function<std::vector<Arrival>(int n, const kvx::Frame& request)>;

class ScriptedLine : public kvx::Transport {
public:
    explicit ScriptedLine(Box box) : box_(std::move(box)) {}

    // Like a port's receive buffer: what has arrived is dropped, what is still on its way comes later.
    void discardInput() override {
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const Arrival& a) { return a.afterMs <= now_; }),
                     queue_.end());
    }
    bool send(const uint8_t* data, size_t size) override {
        EXPECT_FALSE(closed_) << "the session wrote to a port it had closed";
        if (failWrites || dead_ || closed_)
            return false;
        kvx::FrameReader reader;
        reader.feed(data, size);
        kvx::Frame request;
        EXPECT_TRUE(reader.next(request)) << "the session sent a malformed frame";
        requests.push_back(request);
        trace += request.cmd == kvx::kCmdIdentify  ? 'I'
                 : request.cmd == kvx::kCmdStatus  ? 'Q'
                 : request.cmd == kvx::kCmdModeSet ? 'S'
                                                   : '?';
        for (Arrival& a : box_(static_cast<int>(requests.size()) - 1, request)) {
            const uint64_t at = now_ + a.afterMs;
            auto later = std::find_if(queue_.begin(), queue_.end(), [&](const Arrival& q) { return q.afterMs > at; });
            queue_.insert(later, {at, std::move(a.bytes), a.hangUp, a.backAfterMs});
        }
        return true;
    }
    long receive(uint8_t* buf, size_t cap, uint32_t waitMs) override {
        if (dead_ || closed_)
            return -1;
        if (!queue_.empty() && queue_.front().afterMs <= now_ + waitMs) {
            now_ = std::max(now_, queue_.front().afterMs);
            if (queue_.front().hangUp) {
                pullOut(queue_.front().backAfterMs);
                return -1;
            }
            Bytes& b = queue_.front().bytes;
            const size_t n = std::min(cap, b.size());
            std::memcpy(buf, b.data(), n);
            b.erase(b.begin(), b.begin() + static_cast<long>(n));
            if (b.empty())
                queue_.erase(queue_.begin());
            return static_cast<long>(n);
        }
        now_ += waitMs;
        return 0;
    }
    uint64_t nowMs() override { return now_; }
    bool reopen(uint32_t waitMs) override {
        closed_ = false;
        dead_ = false;
        failWrites = false;
        if (backAt_ != kNever && backAt_ <= now_ + waitMs) {
            now_ = std::max(now_, backAt_);
            trace += '+';
            return true;
        }
        now_ += waitMs;
        closed_ = true;
        trace += '-';
        return false;
    }
    void close() override { closed_ = true; }

    // The adapter goes: the handle fails from now on, and the port is there again backAfterMs later (never when
    // negative).
    void pullOut(long backAfterMs) {
        dead_ = true;
        backAt_ = backAfterMs < 0 ? kNever : now_ + static_cast<uint64_t>(backAfterMs);
        queue_.clear();
    }
    bool isOpen() const { return !closed_; }

    std::vector<kvx::Frame> requests;
    // Requests as sent (I identify, Q status, S mode set) and reopens ('+' found the port, '-' it stayed away).
    std::string trace;
    bool failWrites = false;

private:
    static constexpr uint64_t kNever = ~uint64_t{0};
    Box box_;
    std::vector<Arrival> queue_;
    uint64_t now_ = 1000;
    bool dead_ = false;
    bool closed_ = false;
    uint64_t backAt_ = 0;
};

// A box that answers every request with the given reply code and payload at once.
Box answering(uint8_t replyCmd, Bytes payload) {
    return [=](int, const kvx::Frame& r) { return std::vector<Arrival>{{1, frameOf(r.seq, replyCmd, payload)}}; };
}

Box silent() {
    return [](int, const kvx::Frame&) { return std::vector<Arrival>{}; };
}

TEST(BoxSessionStatus, ReportsTheModeOrTheReadErrorValue) {
    struct Case {
        const char* name;
        Box box;
        int status;
        size_t requests;
    };
    const Case cases[] = {
        {"roaming", answering(0x82, {1}), 1, 1},
        {"non-roaming", answering(0x82, {0}), 0, 1},
        {"read fault error reply, not retried", answering(0x7F, {kvx::kCmdStatus, kvx::kErrReadFault}), 239, 1},
        {"mode byte out of range", answering(0x82, {7}), 239, 2},
        {"two mode bytes", answering(0x82, {1, 1}), 239, 2},
        {"wrong reply code", answering(0x83, {1}), 239, 2},
        {"no reply", silent(), 239, 2},
    };
    for (const Case& c : cases) {
        ScriptedLine line(c.box);
        kvx::BoxSession session(line);
        EXPECT_EQ(c.status, session.status()) << c.name;
        EXPECT_EQ(c.requests, line.requests.size()) << c.name;
        for (const kvx::Frame& r : line.requests)
            EXPECT_EQ(kvx::kCmdStatus, r.cmd) << c.name;
    }
}

TEST(BoxSessionRetry, OneRetryWithAFreshSequenceNumberWithinThreeHundredMs) {
    ScriptedLine line(silent());
    kvx::BoxSession session(line);
    const uint64_t start = line.nowMs();
    EXPECT_EQ(239, session.status());
    EXPECT_EQ(2 * kvx::kReplyWindowMs, line.nowMs() - start);
    ASSERT_EQ(2u, line.requests.size());
    EXPECT_NE(line.requests[0].seq, line.requests[1].seq);
}

TEST(BoxSessionRetry, ADamagedFirstReplyIsRecoveredByTheRetry) {
    ScriptedLine line([](int n, const kvx::Frame& r) {
        Bytes reply = frameOf(r.seq, 0x82, {1});
        if (n == 0)
            reply.back() ^= 0xFF;
        return std::vector<Arrival>{{5, reply}};
    });
    kvx::BoxSession session(line);
    EXPECT_EQ(1, session.status());
    EXPECT_EQ(2u, line.requests.size());
}

TEST(BoxSessionRetry, ALateReplyToTheFirstAttemptIsNotTakenForTheSecond) {
    // The first reply comes 200 ms late carrying "roaming"; the box then answers the retry with "non-roaming".
    ScriptedLine line([](int n, const kvx::Frame& r) {
        if (n == 0)
            return std::vector<Arrival>{{200, frameOf(r.seq, 0x82, {1})}};
        return std::vector<Arrival>{{10, frameOf(static_cast<uint8_t>(r.seq - 1), 0x82, {1})},
                                    {20, frameOf(r.seq, 0x82, {0})}};
    });
    kvx::BoxSession session(line);
    EXPECT_EQ(0, session.status());
}

TEST(BoxSessionRetry, NoiseAndFalseStartsAroundTheReplyAreSkipped) {
    ScriptedLine line([](int, const kvx::Frame& r) {
        const Bytes reply = frameOf(r.seq, 0x82, {1});
        return std::vector<Arrival>{{1, {0x00, 0xA5, 0x20, 0x33}},
                                    {2, Bytes(reply.begin(), reply.begin() + 3)},
                                    {3, Bytes(reply.begin() + 3, reply.end())},
                                    {4, {0xA5, 0xA5}}};
    });
    kvx::BoxSession session(line);
    EXPECT_EQ(1, session.status());
    EXPECT_EQ(1u, line.requests.size());
}

TEST(BoxSessionRetry, AFailedWriteEndsTheCallAtOnce) {
    ScriptedLine line(answering(0x82, {1}));
    line.failWrites = true;
    kvx::BoxSession session(line);
    const uint64_t start = line.nowMs();
    EXPECT_EQ(239, session.status());
    EXPECT_EQ(start, line.nowMs());
}

TEST(BoxSessionVersion, GivesTheTextWithinTheContractsLimits) {
    struct Case {
        const char* name;
        Bytes payload;
        size_t size;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"usual", text("KVX3-2.14.007"), 50, true, "KVX3-2.14.007"},
        {"prefix only", text("KVX3-"), 50, true, "KVX3-"},
        {"prefix and nine bytes", text("KVX3-123456789"), 50, true, "KVX3-123456789"},
        {"shorter than the prefix", text("KVX3"), 50, false, ""},
        {"more than nine after the prefix", text("KVX3-1234567890"), 50, false, ""},
        {"control byte inside", text("KVX3-2.1\n"), 50, false, ""},
        {"zero byte inside", Bytes{'K', 'V', 'X', '3', '-', 0, '1'}, 50, false, ""},
        {"caller's buffer smaller than the text", text("KVX3-2.14.007"), 8, true, "KVX3-2."},
    };
    for (const Case& c : cases) {
        ScriptedLine line(answering(0x83, c.payload));
        kvx::BoxSession session(line);
        std::vector<char> buf(c.size, '#');
        size_t length = 99;
        EXPECT_EQ(c.ok, session.version(buf.data(), buf.size(), length)) << c.name;
        if (c.ok) {
            EXPECT_EQ(c.text, std::string(buf.data())) << c.name;
            EXPECT_EQ(c.text.size(), length) << c.name;
        } else {
            EXPECT_EQ(0u, length) << c.name;
        }
    }
}

using Result = kvx::ModeSetResult;

TEST(BoxSessionModeSet, AcceptedOnlyWhenTheBoxEchoesTheMode) {
    struct Case {
        const char* name;
        Box box;
        int mode;
        Result result;
        size_t requests;
    };
    const Case cases[] = {
        {"roaming accepted", answering(0x84, {1}), 1, Result::Accepted, 1},
        {"non-roaming accepted", answering(0x84, {0}), 0, Result::Accepted, 1},
        {"refused", answering(0x7F, {kvx::kCmdModeSet, kvx::kErrRefused}), 1, Result::Refused, 1},
        {"busy is an answer too", answering(0x7F, {kvx::kCmdModeSet, kvx::kErrBusy}), 1, Result::Refused, 1},
        {"echo of another mode, then no status", answering(0x84, {0}), 1, Result::NotConfirmed, 3},
        {"no reply to the mode nor to the status read", silent(), 1, Result::NotConfirmed, 3},
        {"mode 2 is not sent", answering(0x84, {2}), 2, Result::Refused, 0},
        {"mode -1 is not sent", answering(0x84, {1}), -1, Result::Refused, 0},
    };
    for (const Case& c : cases) {
        ScriptedLine line(c.box);
        kvx::BoxSession session(line);
        EXPECT_EQ(c.result, session.setMode(c.mode)) << c.name;
        ASSERT_EQ(c.requests, line.requests.size()) << c.name;
        if (c.requests > 0) {
            EXPECT_EQ(kvx::kCmdModeSet, line.requests[0].cmd);
            EXPECT_EQ(1, line.requests[0].len);
            EXPECT_EQ(c.mode, line.requests[0].payload[0]);
        }
        for (size_t i = 1; i < line.requests.size(); ++i)
            EXPECT_NE(kvx::kCmdModeSet, line.requests[i].cmd) << c.name << ": the mode command went out twice";
    }
}

// A box with a mode of its own. Its n-th MODE SET (counted among MODE SETs) is echoed after echoAfterMs[n] ms,
// or not at all when the list has no such entry or it is negative; STATUS is answered at once with the mode in
// force, unless the box has fallen silent.
struct ModeBox {
    bool applies = true;
    std::vector<int> echoAfterMs;
    bool statusSilent = false;
    uint8_t echoedMode = 0xFF;  // 0xFF: echo the mode asked for

    Box box() const {
        auto mode = std::make_shared<uint8_t>(0);
        auto sets = std::make_shared<size_t>(0);
        const ModeBox b = *this;
        return [=](int, const kvx::Frame& r) {
            std::vector<Arrival> out;
            if (r.cmd == kvx::kCmdStatus && !b.statusSilent)
                out.push_back({1, frameOf(r.seq, 0x82, {*mode})});
            if (r.cmd == kvx::kCmdModeSet) {
                const size_t n = (*sets)++;
                if (b.applies)
                    *mode = r.payload[0];
                const uint8_t echoed = b.echoedMode == 0xFF ? r.payload[0] : b.echoedMode;
                if (n < b.echoAfterMs.size() && b.echoAfterMs[n] >= 0)
                    out.push_back({static_cast<uint64_t>(b.echoAfterMs[n]), frameOf(r.seq, 0x84, {echoed})});
            }
            return out;
        };
    }
};

TEST(BoxSessionModeSet, SentOnceTheEchoOrElseTheStatusDecides) {
    constexpr uint8_t S = kvx::kCmdModeSet, Q = kvx::kCmdStatus;
    const int window = static_cast<int>(kvx::kModeSetWindowMs);
    struct Case {
        const char* name;
        ModeBox box;
        Result result;
        Bytes requests;
    };
    const Case cases[] = {
        {"echo at once", {true, {1}}, Result::Accepted, {S}},
        {"slow echo, later than a status reply may be, within the window", {true, {window - 1}}, Result::Accepted, {S}},
        {"echo after the window, status reports the mode", {true, {window + 100}}, Result::Accepted, {S, Q}},
        {"applies the mode and stays silent, status reports it", {true, {}}, Result::Accepted, {S, Q}},
        {"applies the mode and falls silent altogether", {true, {}, true}, Result::NotConfirmed, {S, Q, Q}},
        {"silent, status reports the old mode", {false, {}}, Result::NotConfirmed, {S, Q}},
        {"echo of the other mode is no echo", {false, {10}, false, 0}, Result::NotConfirmed, {S, Q}},
    };
    for (const Case& c : cases) {
        ScriptedLine line(c.box.box());
        kvx::BoxSession session(line);
        EXPECT_EQ(c.result, session.setMode(1)) << c.name;
        Bytes sent;
        for (const kvx::Frame& r : line.requests)
            sent.push_back(r.cmd);
        EXPECT_EQ(c.requests, sent) << c.name;
        EXPECT_LE(line.nowMs() - 1000, 4 * kvx::kReplyWindowMs) << c.name;
    }
}

// The rig's box: it takes MODE SET and applies the mode by restarting a moment later; until then it answers a
// status read with its old mode. Whether its echo reaches the line, and what the status read gets, are the cases.
// Only an error reply refuses: an old mode read before the restart says nothing about the mode after it.
TEST(BoxSessionModeSet, WithoutAnEchoOnlyAnErrorReplyIsARefusal) {
    enum Reply { Echo, Lost, Error };
    enum Status { OldMode, NewMode, ReadFault, NoStatus };
    struct Case {
        const char* name;
        Reply modeSet;
        Status status;
        size_t noise;  // bytes of noise, with a false start byte, before and after every reply
        Result result;
        std::string trace;
    };
    const Case cases[] = {
        {"echo", Echo, OldMode, 0, Result::Accepted, "S"},
        {"echo within noise", Echo, OldMode, 9, Result::Accepted, "S"},
        {"echo lost, status in the old mode", Lost, OldMode, 0, Result::NotConfirmed, "SQ"},
        {"echo lost, status in the old mode within noise", Lost, OldMode, 9, Result::NotConfirmed, "SQ"},
        {"echo lost, status in the new mode", Lost, NewMode, 0, Result::Accepted, "SQ"},
        {"echo lost, status in the new mode within noise", Lost, NewMode, 9, Result::Accepted, "SQ"},
        {"echo lost, status gets an error reply", Lost, ReadFault, 0, Result::NotConfirmed, "SQ"},
        {"echo lost, no status", Lost, NoStatus, 0, Result::NotConfirmed, "SQQ"},
        {"error reply to the mode", Error, NewMode, 0, Result::Refused, "S"},
        {"error reply to the mode within noise", Error, NewMode, 9, Result::Refused, "S"},
    };
    for (const Case& c : cases) {
        ScriptedLine line([&c](int, const kvx::Frame& r) {
            const auto wrapped = [&c](Bytes reply) {
                Bytes noise(c.noise, 0x33);
                if (!noise.empty())
                    noise[noise.size() / 2] = 0xA5;
                Bytes out = noise;
                out.insert(out.end(), reply.begin(), reply.end());
                out.insert(out.end(), noise.begin(), noise.end());
                return std::vector<Arrival>{{2, out}};
            };
            if (r.cmd == kvx::kCmdModeSet) {
                if (c.modeSet == Echo)
                    return wrapped(frameOf(r.seq, 0x84, {r.payload[0]}));
                if (c.modeSet == Error)
                    return wrapped(frameOf(r.seq, 0x7F, {kvx::kCmdModeSet, kvx::kErrRefused}));
                return std::vector<Arrival>{};
            }
            switch (c.status) {
                case OldMode:
                    return wrapped(frameOf(r.seq, 0x82, {0}));
                case NewMode:
                    return wrapped(frameOf(r.seq, 0x82, {1}));
                case ReadFault:
                    return wrapped(frameOf(r.seq, 0x7F, {kvx::kCmdStatus, kvx::kErrReadFault}));
                case NoStatus:
                    break;
            }
            return std::vector<Arrival>{};
        });
        kvx::BoxSession session(line);
        EXPECT_EQ(c.result, session.setMode(1)) << c.name;
        EXPECT_EQ(c.trace, line.trace) << c.name;
    }
}

// A box of kind 1 whose USB side restarts around a MODE SET: the port goes where `drop` says and is back
// backAfterMs later (never when negative), with a box that answers IDENTIFY with kindBack once past its first
// deafIdentifies requests. STATUS reports the mode in force, MODE SET applies it when `applies`.
struct RestartingBox {
    enum Drop {
        BeforeEcho,    // the mode command is taken, its echo never leaves
        OnStatus,      // the mode command gets no answer; the port goes when the status read comes
        AfterRefusal,  // the box refuses the mode, then restarts all the same
        Never,         // an ordinary box: the mode is echoed and the port stays
    };
    Drop drop = BeforeEcho;
    bool applies = true;
    long backAfterMs = 500;
    uint8_t kindBack = 1;
    int deafIdentifies = 0;
    bool statusSilentBack = false;  // back, the box answers IDENTIFY but not STATUS

    Box box() const {
        auto mode = std::make_shared<uint8_t>(0);
        auto restarted = std::make_shared<bool>(false);
        auto deaf = std::make_shared<int>(deafIdentifies);
        const RestartingBox b = *this;
        return [=](int, const kvx::Frame& r) -> std::vector<Arrival> {
            const Arrival hangUp{5, {}, true, b.backAfterMs};
            if (r.cmd == kvx::kCmdIdentify) {
                if (*restarted && (*deaf)-- > 0)
                    return {};
                return {{1, frameOf(r.seq, 0x81, {*restarted ? b.kindBack : uint8_t{1}, 1})}};
            }
            if (r.cmd == kvx::kCmdStatus) {
                if (b.drop == OnStatus && !*restarted) {
                    *restarted = true;
                    return {hangUp};
                }
                if (*restarted && b.statusSilentBack)
                    return {};
                return {{1, frameOf(r.seq, 0x82, {*mode})}};
            }
            if (b.drop == AfterRefusal) {
                *restarted = true;
                return {{1, frameOf(r.seq, 0x7F, {kvx::kCmdModeSet, kvx::kErrRefused})}, {10, {}, true, 0}};
            }
            if (b.applies)
                *mode = r.payload[0];
            if (b.drop == BeforeEcho) {
                *restarted = true;
                return {hangUp};
            }
            if (b.drop == Never)
                return {{1, frameOf(r.seq, 0x84, {*mode})}};
            return {};
        };
    }
};

TEST(BoxSessionModeSet, APortLostOnceTheCommandIsOutIsReopenedAndTheStatusDecides) {
    using B = RestartingBox;
    const long wait = static_cast<long>(kvx::kReplugWaitMs);
    struct Case {
        const char* name;
        RestartingBox box;
        Result result;
        std::string trace;
        bool portKept;
    };
    const Case cases[] = {
        {"applied, echo lost to the restart, back in the mode",
         {B::BeforeEcho, true, 500},
         Result::Accepted,
         "S+IQ",
         true},
        {"back at once", {B::BeforeEcho, true, 0}, Result::Accepted, "S+IQ", true},
        {"back just within the wait", {B::BeforeEcho, true, wait}, Result::Accepted, "S+IQ", true},
        {"back in the old mode", {B::BeforeEcho, false, 500}, Result::NotConfirmed, "S+IQ", true},
        {"back, but its status cannot be read",
         {B::BeforeEcho, true, 500, 1, 0, true},
         Result::NotConfirmed,
         "S+IQQ",
         true},
        {"not back within the wait", {B::BeforeEcho, true, wait + 1}, Result::NotConfirmed, "S-", false},
        {"never back", {B::BeforeEcho, true, -1}, Result::NotConfirmed, "S-", false},
        {"another kind of box back on the port", {B::BeforeEcho, true, 500, 0}, Result::NotConfirmed, "S+I", false},
        {"back, answering from its third identify",
         {B::BeforeEcho, true, 500, 1, 2},
         Result::Accepted,
         "S+II+IQ",
         true},
        {"silent, the port goes under the status read", {B::OnStatus, true, 500}, Result::Accepted, "SQ+IQ", true},
        {"silent, not applied, the port goes under the status read",
         {B::OnStatus, false, 500},
         Result::NotConfirmed,
         "SQ+IQ",
         true},
        {"error reply, then the port goes", {B::AfterRefusal}, Result::Refused, "S", true},
    };
    for (const Case& c : cases) {
        ScriptedLine line(c.box.box());
        kvx::BoxSession session(line);
        session.expectKind(1);
        const uint64_t start = line.nowMs();
        EXPECT_EQ(c.result, session.setMode(1)) << c.name;
        EXPECT_EQ(c.trace, line.trace) << c.name;
        EXPECT_EQ(c.portKept, line.isOpen()) << c.name;
        // The call runs on the caller's window thread: it must end before Windows calls the window hung (5 s).
        EXPECT_LT(line.nowMs() - start, 5000u) << c.name;
    }
}

TEST(BoxSessionModeSet, APortDeadBeforeTheCallIsReopenedOnceAndTheCommandSentThere) {
    {
        ScriptedLine line(RestartingBox{RestartingBox::Never}.box());
        kvx::BoxSession session(line);
        session.expectKind(1);
        line.failWrites = true;
        EXPECT_EQ(Result::Accepted, session.setMode(1));
        EXPECT_EQ("+IS", line.trace);
    }
    {
        ScriptedLine line(RestartingBox{RestartingBox::Never}.box());
        kvx::BoxSession session(line);
        session.expectKind(1);
        line.pullOut(-1);
        const uint64_t start = line.nowMs();
        EXPECT_EQ(Result::Refused, session.setMode(1)) << "nothing reached the box";
        EXPECT_EQ("-", line.trace);
        EXPECT_EQ(start, line.nowMs()) << "a port gone before anything was sent is not waited for";
        EXPECT_FALSE(line.isOpen());
    }
}

TEST(BoxSessionModeSet, AnEchoFromAnEarlierExchangeDoesNotCount) {
    // The box applies nothing and answers every MODE SET with an echo carrying the SEQ of the exchange before.
    ScriptedLine line([](int, const kvx::Frame& r) {
        if (r.cmd == kvx::kCmdModeSet)
            return std::vector<Arrival>{{5, frameOf(static_cast<uint8_t>(r.seq - 2), 0x84, {1})}};
        return std::vector<Arrival>{{1, frameOf(r.seq, 0x82, {0})}};
    });
    kvx::BoxSession session(line);
    EXPECT_EQ(0, session.status());
    EXPECT_EQ(Result::NotConfirmed, session.setMode(1));
}

TEST(BoxSessionRetry, OnlyTheLastExchangesLinkFailureIsReported) {
    ScriptedLine line(answering(0x82, {1}));
    kvx::BoxSession session(line);
    line.failWrites = true;
    EXPECT_EQ(239, session.status());
    EXPECT_TRUE(session.linkFailed());
    line.failWrites = false;
    EXPECT_EQ(1, session.status());
    EXPECT_FALSE(session.linkFailed());
}

TEST(BoxSessionIdentify, GivesTheKindByte) {
    {
        ScriptedLine line(answering(0x81, {0, 1, 'S', 'N'}));
        kvx::BoxSession session(line);
        int kind = -1;
        EXPECT_TRUE(session.identify(kind));
        EXPECT_EQ(0, kind);
    }
    {
        ScriptedLine line(answering(0x81, {1}));  // too short: kind and revision are required
        kvx::BoxSession session(line);
        int kind = -1;
        EXPECT_FALSE(session.identify(kind));
    }
}

TEST(BoxSessionErrorReply, AnErrorForAnotherCommandIsNotAnAnswer) {
    ScriptedLine line(answering(0x7F, {kvx::kCmdVersion, kvx::kErrBusy}));
    kvx::BoxSession session(line);
    EXPECT_EQ(239, session.status());
    EXPECT_EQ(2u, line.requests.size());
}

}  // namespace
