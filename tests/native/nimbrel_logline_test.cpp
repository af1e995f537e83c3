// Log lines: the caller's format cut to its bound, and one line per message whatever the message holds.
#include "LogLine.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using nimbrel::fnLogComposeLine;
using nimbrel::fnLogFormatMessage;
using nimbrel::fnLogKeeps;

std::string Format(int bound, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = fnLogFormatMessage(bound, format, args);
    va_end(args);
    return message;
}

TEST(LogFormat, BoundIsTheLongestMessage) {
    struct Case {
        int bound;
        const char* expected;
    };
    const Case cases[] = {
        {100, "Find COM3"}, {10, "Find COM3"}, {9, "Find COM3"}, {8, "Find COM"}, {4, "Find"},
        {1, "F"},           {0, ""},           {-1, ""},         {INT_MIN, ""},   {INT_MAX, "Find COM3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.bound, "Find %s", "COM3"), c.expected) << "bound " << c.bound;
}

TEST(LogFormat, ValuesAreNeverInterpreted) {
    EXPECT_EQ(Format(100, "%s", "%s%n%x%p"), "%s%n%x%p");
    EXPECT_EQ(Format(100, "Adapter Desc: \t%s", "100%% %d"), "Adapter Desc: \t100%% %d");
}

TEST(LogFormat, TextPassedWithItsExactLengthIsLoggedWhole) {
    EXPECT_EQ(Format(16, "%s", "Check lock try 0"), "Check lock try 0");
}

TEST(LogFormat, FormatsNumbersAndTexts) {
    EXPECT_EQ(Format(100, "Adapter Type: \t%d", 6), "Adapter Type: \t6");
    EXPECT_EQ(Format(100, "%s:7575", "192.168.0.5"), "192.168.0.5:7575");
    EXPECT_EQ(Format(50, "Read status error"), "Read status error");
}

TEST(LogFormat, MissingFormatGivesEmptyMessage) {
    EXPECT_EQ(Format(100, nullptr), "");
}

TEST(LogFormat, LongMessageCutWithoutOverrun) {
    std::string value(5000, 'x');
    EXPECT_EQ(Format(1024, "Schedule create : schtasks %s", value.c_str()).size(), 1024u);
}

TEST(LogLine, HasTimeProgramLevelAndMessage) {
    nimbrel::LogTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 6;
    t.hour = 9;
    t.minute = 5;
    t.second = 7;
    t.millisecond = 42;
    EXPECT_EQ(fnLogComposeLine(t, "Halvernik", 4120, 1, "Find COM3"),
              "2026-12-06 09:05:07.042 Halvernik[4120] 1: Find COM3\r\n");
    EXPECT_EQ(fnLogComposeLine(t, "", 7, 3, ""), "2026-12-06 09:05:07.042 [7] 3: \r\n");
}

TEST(LogLine, LineBreaksInsideBecomeBlanks) {
    nimbrel::LogTime t;
    std::string line = fnLogComposeLine(t, "Hal\r\nvernik", 1, 2, std::string("a\r\nb\nc\rd\0e", 11));
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find('\r'), line.size() - 2);
    EXPECT_EQ(line.find('\0'), std::string::npos);
    EXPECT_NE(line.find("a  b c d e"), std::string::npos);
    EXPECT_NE(line.find("Hal  vernik[1]"), std::string::npos);
}

TEST(LogLine, ProgramNameIsBounded) {
    nimbrel::LogTime t;
    std::string line = fnLogComposeLine(t, std::string(1000, 'P'), 1, 1, "m");
    EXPECT_LT(line.size(), 120u);
}

TEST(LogLevels, MessagesAboveTheLogLevelAreDropped) {
    struct Case {
        int logLevel;
        int messageLevel;
        bool kept;
    };
    const Case cases[] = {
        {6, 1, true}, {6, 3, true}, {6, 6, true}, {6, 7, false}, {2, 2, true}, {2, 3, false}, {0, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fnLogKeeps(c.logLevel, c.messageLevel), c.kept) << c.logLevel << "/" << c.messageLevel;
}

}  // namespace
