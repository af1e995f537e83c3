// The log's first line of a run from given facts (portable; also built natively under sanitizers).
#include "RunFacts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RunFacts Facts() {
    RunFacts facts;
    facts.programVersion = "1.6.0.0";
    facts.windows.versionKnown = true;
    facts.windows.major = 10;
    facts.windows.minor = 0;
    facts.windows.build = 19045;
    facts.windows.windows64 = true;
    facts.account = "CORP\\jdoe";
    facts.elevation = Elevation::kElevated;
    facts.utcOffsetMinutes = 60;
    return facts;
}

TEST(RunFacts, UtcOffsetIsSignedHoursAndMinutes) {
    const struct {
        int minutes;
        const char* text;
    } cases[] = {
        {0, "UTC+00:00"},    {60, "UTC+01:00"},  {330, "UTC+05:30"}, {-180, "UTC-03:00"},
        {-570, "UTC-09:30"}, {345, "UTC+05:45"}, {840, "UTC+14:00"}, {-720, "UTC-12:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, fnUtcOffsetText(c.minutes)) << c.minutes;
    }
}

// Each argument reads back as one argument when the line is split as the C runtime splits it.
TEST(RunFacts, ArgumentsAreQuotedOnlyWhereNeeded) {
    const struct {
        std::vector<std::string> arguments;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{"/status", "/kind:lite"}, "/status /kind:lite"},
        {{"/collect:C:\\Support Files\\r.txt"}, "\"/collect:C:\\Support Files\\r.txt\""},
        {{"/collect:C:\\dir with blank\\"}, "\"/collect:C:\\dir with blank\\\\\""},
        {{"a\"b"}, "\"a\\\"b\""},
        {{"a\\\"b"}, "\"a\\\\\\\"b\""},
        {{""}, "\"\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"C:\\no\\blank\\"}, "C:\\no\\blank\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, fnArgumentsText(c.arguments)) << ::testing::PrintToString(c.arguments);
    }
}

TEST(RunFacts, StartLineNamesVersionWindowsAccountElevationOriginAndOffset) {
    const struct {
        const char* name;
        Elevation elevation;
        RunOrigin origin;
        std::vector<std::string> arguments;
        int offset;
        const char* line;
    } cases[] = {
        {"window, elevated",
         Elevation::kElevated,
         RunOrigin::kWindow,
         {},
         60,
         "Start: Halvernik 1.6.0.0 (32-bit), Windows 10.0.19045 (64-bit), account CORP\\jdoe (elevated), window, "
         "UTC+01:00"},
        {"elevated copy",
         Elevation::kElevated,
         RunOrigin::kElevatedCopy,
         {},
         330,
         "Start: Halvernik 1.6.0.0 (32-bit), Windows 10.0.19045 (64-bit), account CORP\\jdoe (elevated), window "
         "(elevated copy), UTC+05:30"},
        {"command line, not elevated",
         Elevation::kNotElevated,
         RunOrigin::kCommandLine,
         {"/collect:C:\\My Files\\r.txt", "/wait:5"},
         -180,
         "Start: Halvernik 1.6.0.0 (32-bit), Windows 10.0.19045 (64-bit), account CORP\\jdoe (not elevated), command "
         "line \"/collect:C:\\My Files\\r.txt\" /wait:5, UTC-03:00"},
        {"no elevation on this system",
         Elevation::kUnknown,
         RunOrigin::kCommandLine,
         {"/status"},
         0,
         "Start: Halvernik 1.6.0.0 (32-bit), Windows 10.0.19045 (64-bit), account CORP\\jdoe (elevation unknown "
         "(error 87)), command line /status, UTC+00:00"},
    };
    for (const auto& c : cases) {
        RunFacts facts = Facts();
        facts.elevation = c.elevation;
        facts.elevationError = c.elevation == Elevation::kUnknown ? 87 : 0;
        facts.utcOffsetMinutes = c.offset;
        EXPECT_EQ(c.line, fnStartLine(facts, c.origin, c.arguments)) << c.name;
    }
}

TEST(RunFacts, WhatCouldNotBeReadSaysSoWithItsErrorCode) {
    RunFacts facts = Facts();
    facts.windows = WindowsFacts();
    facts.windows.program64 = true;
    facts.account.clear();
    facts.accountError = 1332;
    facts.utcOffsetMinutes.reset();
    facts.utcOffsetError = 5;
    EXPECT_EQ(
        "Start: Halvernik 1.6.0.0 (64-bit), Windows unknown (32-bit), account unknown (error 1332) (elevated), "
        "window, UTC offset unknown (error 5)",
        fnStartLine(facts, RunOrigin::kWindow, {}));
}

TEST(RunFacts, WindowsVersionCarriesRevisionServicePackAndServer) {
    WindowsFacts windows = Facts().windows;
    windows.revision = 3803;
    EXPECT_EQ("10.0.19045.3803", fnWindowsVersionText(windows));
    windows = WindowsFacts{true, 6, 1, 7601, 0, "Service Pack 1", true};
    EXPECT_EQ("6.1.7601 Service Pack 1 (server)", fnWindowsVersionText(windows));
}

}  // namespace
