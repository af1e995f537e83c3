// The window's answer when Windows wants to end the session, and the log lines (portable; also built natively).
#include "SessionEnd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SessionEnd, OnlyAChangeInFlightAsksWindowsToWait) {
    const struct {
        ChangeStage stage;
        bool mayEnd;
        const char* line;
    } cases[] = {
        {ChangeStage::kNone, true, ""},
        {ChangeStage::kSwitching, false,
         "Windows asks to end the session (the user signs off) during the change to Roaming, while the client "
         "service and the box are being switched: asked to wait"},
        {ChangeStage::kWatching, false,
         "Windows asks to end the session (the user signs off) during the change to Roaming, before the box has "
         "confirmed it: asked to wait"},
    };
    for (const auto& c : cases) {
        const SessionEndAnswer answer = fnAnswerSessionEnd(c.stage, true, kEndSessionLogoff);
        EXPECT_EQ(c.mayEnd, answer.mayEnd) << c.line;
        EXPECT_EQ(c.line, answer.logLine);
    }
}

// lParam is a set of bits: each is tested on its own, and bits Windows may add later change nothing.
TEST(SessionEnd, TheCauseIsReadFromTheBitsOfLParam) {
    const struct {
        unsigned long reasons;
        const char* cause;
    } cases[] = {
        {0, "the computer shuts down or restarts"},
        {kEndSessionLogoff, "the user signs off"},
        {kEndSessionCloseApp, "a program needs Halvernik closed (an installer replacing its files)"},
        {kEndSessionCloseApp | kEndSessionCritical,
         "a program needs Halvernik closed (an installer replacing its files), forced"},
        {kEndSessionLogoff | kEndSessionCritical, "the user signs off, forced"},
        {kEndSessionCritical, "the computer shuts down or restarts, forced"},
        {0x00800000UL, "the computer shuts down or restarts"},
        {0xFFFFFFFFUL, "the user signs off, forced"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cause, fnSessionEndCause(c.reasons)) << std::hex << c.reasons;
    }
}

TEST(SessionEnd, AnEndThatComesAllTheSameIsLoggedOnlyDuringAChange) {
    EXPECT_EQ("", fnSessionEndLine(ChangeStage::kNone, false, true, 0));
    EXPECT_EQ("", fnSessionEndLine(ChangeStage::kWatching, false, false, 0));
    EXPECT_EQ(
        "The session ends (the computer shuts down or restarts) during the change to Non-Roaming, while the "
        "client service and the box are being switched: the change may be cut short, start Halvernik again to "
        "see the box's mode",
        fnSessionEndLine(ChangeStage::kSwitching, false, true, 0));
}

TEST(SessionEnd, TheReasonShownByWindowsIsShortAndNamesTheMode) {
    EXPECT_EQ("Switching the I/O box to Roaming mode.", fnShutdownBlockReason(true));
    EXPECT_EQ("Switching the I/O box to Non-Roaming mode.", fnShutdownBlockReason(false));
    // MAX_STR_BLOCKREASON (256): Windows cuts longer reasons.
    EXPECT_LT(fnShutdownBlockReason(false).size(), 256u);
}

}  // namespace
