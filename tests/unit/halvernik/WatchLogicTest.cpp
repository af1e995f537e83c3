// Countdown arithmetic and the shown device version (portable; also built natively under sanitizers).
#include "WatchLogic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Mid-June noon keeps every case away from daylight-saving changes in any time zone.
const LocalCalendarTime kNoon = {2026, 6, 15, 12, 0, 0};

// Counts back from kNoon for 1 to 3600 seconds; the hour is fixed at 11, so a larger value would
// make the minute negative. For 130: 129 / 60 = 2 gives minute 57, and 129 % 60 = 9 gives second
// 50, so 11:57:50. For 60 the result is 11:59:00.
LocalCalendarTime SecondsBefore(int seconds) {
    LocalCalendarTime t = kNoon;
    t.hour = 11;
    t.minute = 59 - (seconds - 1) / 60;
    t.second = 60 - ((seconds - 1) % 60 + 1);
    return t;
}

TEST(Countdown, RemainingSecondsAcrossTheWindow) {
    const struct {
        int ago;
        int remaining;
    } cases[] = {{1, 129}, {10, 120}, {60, 70}, {129, 1}, {130, 0}, {131, 0}, {3600, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.remaining, fnRemainingSeconds(kNoon, SecondsBefore(c.ago))) << c.ago << " s ago";
    }
    // Zero seconds is tested with kNoon itself, since SecondsBefore(0) would yield the invalid
    // 11:59:60.
    EXPECT_EQ(130, fnRemainingSeconds(kNoon, kNoon));
}

TEST(Countdown, SavedTimeThatCannotBeUsedEndsTheWindowAtOnce) {
    const struct {
        const char* name;
        // A conversion that normalises its fields would turn 11:59:60 or 11:60:00 into noon and
        // open a full window of 130 s, so out-of-range fields have to be refused and not carried
        // over.
        LocalCalendarTime saved;
    } cases[] = {
        {"in the future", {2026, 6, 15, 12, 0, 1}}, {"all zero (no saved time)", {0, 0, 0, 0, 0, 0}},
        {"year 1899", {1899, 6, 15, 12, 0, 0}},     {"month 0", {2026, 0, 15, 12, 0, 0}},
        {"month 13", {2026, 13, 15, 12, 0, 0}},     {"day 0", {2026, 6, 0, 12, 0, 0}},
        {"day 32", {2026, 6, 32, 12, 0, 0}},        {"hour 24", {2026, 6, 15, 24, 0, 0}},
        {"minute 60", {2026, 6, 15, 11, 60, 0}},    {"second 60", {2026, 6, 15, 11, 59, 60}},
        {"year 65535", {65535, 6, 15, 12, 0, 0}},   {"negative fields", {2026, -6, -15, -12, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(0, fnRemainingSeconds(kNoon, c.saved)) << c.name;
    }
}

TEST(Countdown, YearsBefore1900ConvertToTheEpoch) {
    // The fallback -1 separates the two outcomes: an early year yields a real 0, while the
    // impossible hour 25 below yields no value at all.
    EXPECT_EQ(0, fnLocalToEpochSeconds({1899, 12, 31, 23, 59, 59}).value_or(-1));
    EXPECT_EQ(0, fnLocalToEpochSeconds({0, 0, 0, 0, 0, 0}).value_or(-1));
    EXPECT_FALSE(fnLocalToEpochSeconds({2026, 2, 15, 25, 0, 0}).has_value());
    const auto a = fnLocalToEpochSeconds(kNoon);
    const auto b = fnLocalToEpochSeconds({2026, 6, 16, 12, 0, 0});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(86400, *b - *a);
    // Beyond 2038: 64-bit seconds.
    const auto late = fnLocalToEpochSeconds({2040, 6, 15, 12, 0, 0});
    ASSERT_TRUE(late.has_value());
    // 2147483647 is the largest signed 32-bit value, so a result narrowed to 32 bits could not
    // pass.
    EXPECT_GT(*late, 2147483647LL);
}

TEST(ShownVersion, TakesTheReportedLengthAfterTheFiveBytePrefixWithinBothBuffers) {
    const struct {
        const char* name;
        std::string reply;
        int length;
        const char* shown;
    } cases[] = {
        {"ordinary", "VER: 2.07", 9, "2.07"},
        {"exactly the prefix", "VER: ", 5, ""},
        {"nine bytes fit", "VER: 123456789", 14, "123456789"},
        {"ten bytes are cut to nine", "VER: 1234567890", 15, "123456789"},
        {"length below the prefix", "VER:", 3, ""},
        {"negative length", "VER: 2.07", -100, ""},
        {"huge length", "VER: 2.07", 0x7FFFFFFF, "2.07"},
        {"shorter than reported", "VER: 2", 12, "2"},
    };
    for (const auto& c : cases) {
        char reply[50] = {};
        std::memcpy(reply, c.reply.data(), c.reply.size());
        char field[kShownVersionSize];
        // The fill shows a missing terminator: without one, leftover Z characters would follow the
        // text and the comparison would fail.
        std::memset(field, 'Z', sizeof(field));
        fnTakeShownVersion(reply, sizeof(reply), c.length, field);
        EXPECT_STREQ(c.shown, field) << c.name;
    }
}

TEST(ShownVersion, NeverReadsPastTheReplyBuffer) {
    // A reply buffer of 8 bytes with no terminator and a reported length far beyond it.
    const char reply[8] = {'V', 'E', 'R', ':', ' ', '1', '2', '3'};
    char field[kShownVersionSize];
    // The reply size wins over the reported 40: 8 bytes less the prefix of 5 leave "123".
    fnTakeShownVersion(reply, sizeof(reply), 40, field);
    EXPECT_STREQ("123", field);
    // The field still holds "123" here, so a size below the prefix must actively write an empty
    // string, and so must the null reply after it.
    fnTakeShownVersion(reply, 3, 40, field);
    EXPECT_STREQ("", field);
    fnTakeShownVersion(nullptr, 0, 40, field);
    EXPECT_STREQ("", field);
}

}  // namespace
