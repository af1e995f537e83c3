// The wait for the client service's start or stop, driven by scripted readings and a clock of the test's own; and
// the configuration read again while it grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "halvernik/mode/ServiceState.h"
#include "halvernik/mode/ServiceWait.h"

namespace {

ServiceReading Pending(unsigned long state, unsigned long checkPoint, unsigned long waitHint) {
    return ServiceReading::Read(state, 2, checkPoint, waitHint);
}
ServiceReading Settled(unsigned long state) {
    return ServiceReading::Read(state, 2);
}

struct WaitCase {
    const char* name;
    unsigned long wanted;
    std::vector<ServiceReading> readings;  // one a reading; the last one repeats
    bool keepsAdvancing;                   // past the list, the checkpoint goes one further at each reading
    std::uint64_t spentBefore;             // of the command's ceiling, by a wait before this one
    ServiceWaitVerdict verdict;
    std::size_t readingsTaken;
    std::uint64_t elapsedMs;  // since the command's wait began, when the verdict came
};

const WaitCase kCases[] = {
    {"stopped_is_there_at_once", kServiceStopped, {Settled(1)}, false, 0, ServiceWaitVerdict::kReached, 1, 0},
    {"running_is_settled_at_once", kServiceSettled, {Settled(4)}, false, 0, ServiceWaitVerdict::kReached, 1, 0},
    {"paused_is_settled", kServiceSettled, {Settled(7)}, false, 0, ServiceWaitVerdict::kReached, 1, 0},
    // A tenth of a 3 s hint is below the shortest pause: every 500 ms.
    {"start_pending_advancing_then_running", kServiceSettled,
     {Pending(2, 1, 3000), Pending(2, 2, 3000), Pending(2, 3, 3000), Settled(4)}, false, 0,
     ServiceWaitVerdict::kReached, 4, 1500},
    // A tenth of a 10 s hint: every second.
    {"stop_pending_advancing_then_stopped", kServiceStopped, {Pending(3, 1, 10000), Pending(3, 2, 10000), Settled(1)},
     false, 0, ServiceWaitVerdict::kReached, 3, 2000},
    // Stuck at checkpoint 7: given up at the hint, the last pause cut to meet it (2500 ms, then 100 ms).
    {"checkpoint_never_advances_gives_up_at_the_hint", kServiceRunning, {Pending(2, 7, 2600)}, false, 0,
     ServiceWaitVerdict::kNoProgress, 7, 2600},
    {"a_late_step_counts_the_hint_anew", kServiceRunning,
     {Pending(2, 1, 2000), Pending(2, 1, 2000), Pending(2, 1, 2000), Pending(2, 2, 2000)}, false, 0,
     ServiceWaitVerdict::kNoProgress, 8, 3500},
    // A stop taken but not yet reported: running has no hint, and counts the least one.
    {"no_hint_counts_as_the_least", kServiceStopped, {Settled(4)}, false, 0, ServiceWaitVerdict::kNoProgress, 5,
     2000},
    {"a_checkpoint_going_back_is_no_progress", kServiceStopped, {Pending(3, 9, 2000), Pending(3, 4, 2000)}, false, 0,
     ServiceWaitVerdict::kNoProgress, 5, 2000},
    // A new state is progress although its checkpoint starts again low.
    {"a_new_state_is_progress", kServiceSettled,
     {Pending(2, 5, 2000), Pending(2, 5, 2000), Pending(2, 5, 2000), Pending(2, 5, 2000), Pending(3, 1, 2000),
      Settled(1)},
     false, 0, ServiceWaitVerdict::kReached, 6, 2500},
    {"advancing_beyond_the_ceiling", kServiceRunning, {Pending(2, 1, 2000)}, true, 0, ServiceWaitVerdict::kTooLong,
     121, 60000},
    // A long hint is read at most every 5 s, and the ceiling ends it before the hint does.
    {"a_hint_longer_than_the_ceiling", kServiceStopped, {Pending(3, 1, 120000)}, false, 0,
     ServiceWaitVerdict::kTooLong, 13, 60000},
    // The wait before the command took nearly all of the ceiling: the wait after it gets the rest, no more.
    {"the_ceiling_counts_from_the_command", kServiceRunning, {Pending(2, 1, 2000)}, true, 59800,
     ServiceWaitVerdict::kTooLong, 2, 60000},
    {"the_ceiling_already_passed", kServiceStopped, {Pending(3, 1, 2000)}, true, 60000, ServiceWaitVerdict::kTooLong,
     1, 60000},
};

class ServiceWaitCase : public testing::TestWithParam<WaitCase> {};

TEST_P(ServiceWaitCase, GoesOnWhileTheServiceShowsProgressAndEndsUnderTheCeiling) {
    const WaitCase& c = GetParam();
    const std::uint64_t began = 4294967000u;  // near where a 32-bit tick count would wrap: a 64-bit one does not
    std::uint64_t now = began + c.spentBefore;
    ServiceWait wait(c.wanted, began);
    std::size_t taken = 0;
    for (;;) {
        ASSERT_LT(taken, 1000u) << "the wait never ends";
        ServiceReading reading = c.readings[std::min(taken, c.readings.size() - 1)];
        if (c.keepsAdvancing && taken >= c.readings.size()) {
            reading.checkPoint += static_cast<unsigned long>(taken);
        }
        ++taken;
        const ServiceWaitStep step = wait.Next(reading, now);
        if (step.verdict != ServiceWaitVerdict::kReadAgain) {
            EXPECT_EQ(step.verdict, c.verdict);
            break;
        }
        EXPECT_GE(step.pauseMs, 1u);
        EXPECT_LE(step.pauseMs, kServiceLongestPollMs);
        now += step.pauseMs;
    }
    EXPECT_EQ(taken, c.readingsTaken);
    EXPECT_EQ(now - began, c.elapsedMs);
}

INSTANTIATE_TEST_SUITE_P(Readings, ServiceWaitCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST(ServiceWaitGivingUp, TellsTheHintInForce) {
    ServiceWait wait(kServiceStopped, 0);
    EXPECT_EQ(wait.Next(Pending(3, 1, 7000), 0).hintMs, 7000u);
    EXPECT_EQ(wait.Next(Pending(3, 2, 0), 100).hintMs, kServiceLeastHintMs);
    const ServiceWaitStep gaveUp = wait.Next(Pending(3, 2, 0), 100 + kServiceLeastHintMs);
    EXPECT_EQ(gaveUp.verdict, ServiceWaitVerdict::kNoProgress);
    EXPECT_EQ(gaveUp.hintMs, kServiceLeastHintMs);
}

// The configuration as the system holds it at each call: its size, or an error instead.
struct RecordCall {
    unsigned long size;
    unsigned long error;  // 0: the size above counts
};

struct RecordCase {
    const char* name;
    std::vector<RecordCall> calls;  // the last one repeats
    unsigned long error;
    std::size_t callsMade;
};

const RecordCase kRecordCases[] = {
    {"fits_at_the_first_read", {{100, 0}}, 0, 2},
    {"grew_between_the_size_and_the_read", {{100, 0}, {300, 0}}, 0, 3},
    {"grew_twice", {{100, 0}, {300, 0}, {500, 0}}, 0, 4},
    {"keeps_growing", {{100, 0}, {300, 0}, {500, 0}, {700, 0}, {900, 0}}, kBufferTooSmall, 1 + kConfigReads},
    {"size_query_refused", {{0, 5}}, 5, 1},
    {"read_refused", {{100, 0}, {0, 6}}, 6, 2},
    {"size_query_answers_nothing", {{0, 0}}, kBufferTooSmall, 1},
};

class GrowingRecordCase : public testing::TestWithParam<RecordCase> {};

TEST_P(GrowingRecordCase, IsReadAgainWithTheNewSizeWhileItGrows) {
    const RecordCase& c = GetParam();
    std::size_t made = 0;
    std::vector<unsigned long> sizesGiven;
    RecordBuffer buffer;
    const unsigned long error =
        fnReadGrowingRecord(buffer, [&](void* into, unsigned long size, unsigned long* needed) -> unsigned long {
            const RecordCall call = c.calls[std::min(made, c.calls.size() - 1)];
            ++made;
            sizesGiven.push_back(size);
            if (call.size == 0) {
                return call.error;
            }
            if (size < call.size) {
                *needed = call.size;
                return kBufferTooSmall;
            }
            std::memset(into, 0x5A, call.size);
            return 0;
        });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(made, c.callsMade);
    EXPECT_EQ(sizesGiven.front(), 0u) << "the size is asked first";
    if (error == 0) {
        EXPECT_GE(buffer.size() * sizeof(std::max_align_t), c.calls[std::min(made - 1, c.calls.size() - 1)].size);
    } else {
        EXPECT_TRUE(buffer.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, GrowingRecordCase, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(GrowingRecord, TooSmallWithoutAskingForMoreEnds) {
    std::size_t made = 0;
    RecordBuffer buffer;
    const unsigned long error = fnReadGrowingRecord(buffer, [&](void*, unsigned long size, unsigned long* needed) {
        ++made;
        *needed = size == 0 ? 64 : size;  // a read that asks for what it was given
        return kBufferTooSmall;
    });
    EXPECT_EQ(error, kBufferTooSmall);
    EXPECT_EQ(made, 2u);
}

}  // namespace
