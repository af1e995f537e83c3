// The command line's run against the library fakes: exit codes, what is left untouched, no box and no restart.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppState.h"
#include "Clock.h"
#include "CommandLine.h"
#include "FakeTest.h"
#include "MarvessaApp.h"
#include "OtherAccountMarks.h"

namespace {

std::vector<std::string> g_arguments;
std::vector<std::string> Arguments() {
    return g_arguments;
}

class CommandRun : public fakes::FakeTest {
protected:
    int Run(std::vector<std::string> arguments) {
        g_arguments = std::move(arguments);
        CMarvessaApp app(Arguments);
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(libs().modals.empty());
        EXPECT_TRUE(libs().messageBoxes.empty());
        EXPECT_EQ(0u, libs().Count("fnNBOSSystemOff"));
        EXPECT_FALSE(app.m_bRegisteredForRestart);
        return app.m_nExitCode;
    }
    bool Logged(const std::string& text) {
        const auto lines = libs().LogTexts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    void BoxThere(std::deque<int> statuses, int later) {
        libs().boxVendor = "0403";
        libs().boxProduct = "6001";
        libs().roamStatus = std::move(statuses);
        libs().roamStatusDefault = later;
    }
};

TEST_F(CommandRun, ChangeToRoamingRunsTheWindowsStepsAndNeitherRestartsNorMarksARun) {
    libs().Ini("Status", "Module") = 2;
    libs().Ini("Setting", "Reboot") = 1;
    BoxThere({0}, 1);
    EXPECT_EQ(0, Run({"/mode:roaming", "/wait:5"}));
    EXPECT_EQ((std::vector<std::string>{"fnKVX3RoamSet(1)"}), libs().TextsOf("fnKVX3RoamSet"));
    ASSERT_EQ(3u, libs().runs.size());
    EXPECT_EQ("start \"vhclient\"", libs().runs[1].parameters);
    EXPECT_EQ("query \"vhclient\"", libs().runs[2].parameters);
    EXPECT_FALSE(libs().HasIni("Status", "Run"));
    EXPECT_TRUE(libs().HasIni("Time", "Year"));
    EXPECT_TRUE(Logged("Reboot is 1, but the command line does not restart the computer: going on without"));
    EXPECT_EQ("Command line: Exit code 0: done", libs().LogTexts().back());
}

TEST_F(CommandRun, OutcomesWithoutAChange) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool admin;
        bool box;
        std::deque<int> statuses;
        int later;
        int roamSet;
        int code;
        bool boxAsked;  // fnKVX3RoamSet was called
    } cases[] = {
        {"no rights", {"/mode:roaming"}, false, true, {}, 0, 1, 5, false},
        {"already there", {"/mode:nonroaming"}, true, true, {}, 0, 1, 0, false},
        {"no box", {"/status", "/wait:3"}, true, false, {}, 0, 1, 2, false},
        {"status unreadable", {"/status", "/wait:3"}, true, true, {}, 239, 1, 7, false},
        {"refused", {"/mode:roaming"}, true, true, {}, 0, 0, 3, true},
        {"never confirmed", {"/mode:roaming", "/wait:4"}, true, true, {}, 0, 1, 4, true},
    };
    for (const auto& c : cases) {
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;
        libs().adminRights = c.admin;
        if (c.box)
            BoxThere(c.statuses, c.later);
        libs().roamSetResult = c.roamSet;
        EXPECT_EQ(c.code, Run(c.arguments)) << c.name;
        EXPECT_EQ(c.boxAsked ? 1u : 0u, libs().Count("fnKVX3RoamSet")) << c.name;
        // Saved time only for a box that switched.
        EXPECT_EQ(std::string(c.name) == "never confirmed", libs().HasIni("Time", "Year")) << c.name;
        EXPECT_EQ("Command line: " + fnResultLine(c.code), libs().LogTexts().back()) << c.name;
    }
}

// A retry after a change that ended with 8: the box needs nothing, the service is brought in line.
TEST_F(CommandRun, BoxAlreadyInTheModeStillBringsTheServiceInLine) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int boxStatus;
        unsigned long failingExit;  // exit code of the service command named below (0: every command ends 0)
        const char* failing;
        std::vector<std::string> runs;
        int code;
    } cases[] = {
        {"roaming, service follows", {"/mode:roaming"}, 1, 0, "",
         {"config \"vhclient\" start= auto", "start \"vhclient\"", "query \"vhclient\""}, 0},
        {"roaming, service missing", {"/mode:roaming"}, 1, 1060, "start \"vhclient\"",
         {"config \"vhclient\" start= auto", "start \"vhclient\""}, 8},
        {"non-roaming, service follows", {"/mode:nonroaming"}, 0, 0, "",
         {"stop \"vhclient\"", "query \"vhclient\"", "config \"vhclient\" start= disabled"}, 0},
        {"non-roaming, cannot be disabled", {"/mode:nonroaming"}, 0, 5, "config \"vhclient\" start= disabled",
         {"stop \"vhclient\"", "query \"vhclient\"", "config \"vhclient\" start= disabled"}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        BoxThere({}, c.boxStatus);
        libs().runAnswer = [&c](const std::string&, const std::string& parameters) {
            return RunResult::Exited(parameters == c.failing ? c.failingExit : 0);
        };
        EXPECT_EQ(c.code, Run(c.arguments));
        std::vector<std::string> ran;
        for (const auto& run : libs().runs) {
            ran.push_back(run.parameters);
        }
        EXPECT_EQ(c.runs, ran);
        EXPECT_EQ(0u, libs().Count("fnKVX3RoamSet")) << "the box is sent nothing";
        EXPECT_FALSE(libs().HasIni("Time", "Year")) << "nothing is saved";
        EXPECT_EQ("Command line: " + fnResultLine(c.code), libs().LogTexts().back());
    }
}

TEST_F(CommandRun, SearchIsOnceASecondForTheWaitOnTheFakeClock) {
    libs().Ini("Status", "Module") = 1;
    EXPECT_EQ(2, Run({"/status", "/wait:3"}));
    EXPECT_EQ((std::vector<DWORD>{1000, 1000, 1000}), libs().sleeps);
    EXPECT_EQ(4u, libs().Count("fnKVX3FindCOMPort") / 2);  // both adapter kinds on each of the four tries
    // The hinge box was asked for: Module 1.
    EXPECT_EQ(0, g_nModuleType);
}

TEST_F(CommandRun, FaultEndsTheCommandWithItsOwnCodeTheLogSaysWhatItWas) {
    libs().Ini("Status", "Module") = 1;
    fnSetSleepHook([](DWORD) { throw std::runtime_error("clock stopped"); });
    g_arguments = {"/status", "/wait:3"};
    CMarvessaApp app(Arguments);
    EXPECT_EQ(10, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_HIDE));
    EXPECT_TRUE(Logged("Fault in command line: clock stopped"));
    EXPECT_EQ("Command line: Exit code 10: internal fault: see Halvernik.Log", libs().LogTexts().back());
    EXPECT_EQ(1u, libs().Count("fnNBSPClosePort"));
    EXPECT_TRUE(libs().messageBoxes.empty());
    EXPECT_EQ(std::vector<std::string>{"3000 error: Fault in command line: clock stopped | command line"},
              libs().EventTexts());
}

// The command line reports the same events as the window, marked "command line"; a status alone reports none.
TEST_F(CommandRun, EachOutcomeReportsItsEvent) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool box;
        std::deque<int> statuses;
        int later;
        int roamSet;
        const char* failing;  // sc parameters that end with exit code 5
        std::vector<std::string> events;
    } cases[] = {
        {"changed", {"/mode:roaming", "/wait:5"}, true, {0}, 1, 1, "",
         {"1000 information: Roaming | COM3 | 2.07 | command line"}},
        {"refused", {"/mode:roaming"}, true, {}, 0, 0, "", {"2000 warning: Roaming | COM3 | command line"}},
        {"service not started", {"/mode:roaming"}, true, {}, 0, 1, "start \"vhclient\"",
         {"2001 warning: Roaming | sc start \"vhclient\" | exit code 5 | command line"}},
        {"no box", {"/mode:nonroaming", "/wait:3"}, false, {}, 0, 1, "",
         {"2003 warning: not found within 3 s | hinge type | command line"}},
        {"never confirmed", {"/mode:roaming", "/wait:4"}, true, {}, 0, 1, "",
         {"2003 warning: it did not report Roaming within 4 s after the change | hinge type | command line"}},
        {"status", {"/status"}, true, {}, 1, 1, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;
        if (c.box)
            BoxThere(c.statuses, c.later);
        libs().roamSetResult = c.roamSet;
        libs().runAnswer = [&c](const std::string&, const std::string& parameters) {
            return RunResult::Exited(parameters == c.failing ? 5 : 0);
        };
        Run(c.arguments);
        EXPECT_EQ(c.events, libs().EventTexts());
    }
}

// The event log is a by-product: when reporting fails the outcome and its exit code stay what they were.
TEST_F(CommandRun, EventLogThatFailsChangesNoOutcome) {
    const struct {
        std::vector<std::string> arguments;
        int roamSet;
        int code;
    } cases[] = {{{"/mode:roaming", "/wait:5"}, 1, 0}, {{"/mode:roaming"}, 0, 3}};
    for (const auto& c : cases) {
        fakes::Reset();
        fnSetEventHook([](const ReportedEvent&) { throw std::runtime_error("event log full"); });
        libs().Ini("Status", "Module") = 1;
        BoxThere({0}, 1);
        libs().roamSetResult = c.roamSet;
        EXPECT_EQ(c.code, Run(c.arguments));
        EXPECT_TRUE(libs().faults.empty());
    }
}

TEST_F(CommandRun, CopyOfAnotherAccountEndsTheCommandWith6AndNothingIsTouched) {
    using fakes::OtherMark;
    const struct {
        const char* name;
        std::map<std::string, OtherMark> marks;
        int code;
    } cases[] = {
        {"this version", {{fakes::kInstanceMark, OtherMark::kThisVersion}}, 6},
        {"an older copy", {{fakes::kInstanceMark, OtherMark::kOlderCopy}}, 6},
        // Refused global names are no copy: the session's own names still keep two commands apart.
        {"global names refused to this process",
         {{fakes::kInstanceMark, OtherMark::kNoGlobalNames}, {fakes::kCommandMark, OtherMark::kNoGlobalNames}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;
        std::vector<std::string> calls;
        fakes::ScriptMarks(c.marks, &calls);
        EXPECT_EQ(c.code, Run({"/status", "/wait:1"}));
        if (c.code == 6) {
            EXPECT_TRUE(libs().journal.empty());
        } else {
            EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "create Halvernik.Instance"));
            EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "create Halvernik.Command"));
        }
    }
}

}  // namespace
