// The end of the session during a mode change: the window's answers to WM_QUERYENDSESSION and WM_ENDSESSION from the
// click to the box's confirmation, the reason it gives Windows, and the restart that must never wait for itself.
#include <algorithm>
#include <string>
#include <vector>

#include "AppState.h"
#include "CaseTrace.h"
#include "KVX3Link.h"
#include "MarvessaDlg.h"
#include "ModeTestRig.h"
#include "ProgramFolder.h"
#include "resource.h"

namespace {

const char kRoamingReason[] = "Switching the I/O box to Roaming mode.";
const char kNonRoamingReason[] = "Switching the I/O box to Non-Roaming mode.";

class SessionEnd : public modetest::ModeTest {
protected:
    void SetUp() override {
        ModeTest::SetUp();
        libs().now = fakes::MakeTime(2026, 12, 16, 23, 5, 42);
        libs().Ini("Status", "Module") = 2;
        ASSERT_TRUE(dlg.Create());
        // The change starts from "Mode known", where no timer runs.
        for (UINT_PTR id = TIMER_FIND_PORT; id <= TIMER_EXIT; ++id) {
            dlg.KillTimer(id);
        }
        libs().journal.clear();
        libs().log.clear();
    }
    void TearDown() override {
        dlg.DestroyWindow();
        ModeTest::TearDown();
    }

public:
    // The window's answer to Windows' question, as the system gets it: 1 the session may end, 0 wait.
    LRESULT Query(unsigned long reasons = kEndSessionLogoff) {
        return SendMessageA(dlg.GetSafeHwnd(), WM_QUERYENDSESSION, 0, static_cast<LPARAM>(reasons));
    }
    void Ended(BOOL ending, unsigned long reasons = kEndSessionLogoff) {
        SendMessageA(dlg.GetSafeHwnd(), WM_ENDSESSION, static_cast<WPARAM>(ending), static_cast<LPARAM>(reasons));
    }
    void Click(int button) { SendMessageA(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); }
    // A port-search tick that finds the box in the given mode.
    void BoxReports(int status) {
        libs().boxVendor = "0403";
        libs().boxProduct = "6001";
        libs().roamStatusDefault = status;
        SendMessageA(dlg.GetSafeHwnd(), WM_TIMER, TIMER_FIND_PORT, 0);
    }
    // The reasons set and removed, in order: "+text" or "-".
    std::vector<std::string> Reasons() const { return fakes::Libs().shutdownBlockReasons; }
    // The answer Windows got each time it asked while sc ran one of these parameters.
    void AskDuringCommands(const std::vector<std::string>& parameters) {
        libs().runAnswer = [this, parameters](const std::string&, const std::string& command) {
            if (std::find(parameters.begin(), parameters.end(), command) != parameters.end()) {
                answersDuringCommands.push_back(Query());
            }
            return RunResult::Exited(0);
        };
    }
    // The box takes the mode command without an answer: the watch settles it.
    void BoxDoesNotConfirm() {
        libs().roamSetResult = 0;
        libs().roamSetOutcome = KVX3_ROAMSET_NOT_CONFIRMED;
    }
    bool Logged(const std::string& text) const {
        const std::vector<std::string> lines = fakes::Libs().LogTexts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    CMarvessaDlg dlg;
    std::vector<LRESULT> answersDuringCommands;
};

TEST_F(SessionEnd, OutsideAChangeTheSessionEndsAsBefore) {
    for (unsigned long reasons :
         {0UL, kEndSessionLogoff, kEndSessionCloseApp, kEndSessionCloseApp | kEndSessionCritical}) {
        EXPECT_EQ(1, Query(reasons)) << reasons;
        Ended(TRUE, reasons);
    }
    EXPECT_TRUE(libs().log.empty());
    EXPECT_TRUE(Reasons().empty());
}

// Roaming: the service commands come first, then the box; the watch follows. Windows is asked to wait from the
// first command until the box reports the new mode, and the reason is set once before the first command.
TEST_F(SessionEnd, RoamingAsksWindowsToWaitFromTheFirstServiceCommandToTheConfirmation) {
    AskDuringCommands({"config \"vhclient\" start= auto", "start \"vhclient\""});
    libs().serviceState = 1;
    const ScopedFake reasonBeforeCommands(
        seams::runAndWait, [this](const std::string& program, const std::string& parameters, const std::string&) {
            EXPECT_EQ(Reasons(), std::vector<std::string>{std::string("+") + kRoamingReason}) << parameters;
            return fakes::Libs().AnswerRun(program, parameters);
        });
    Click(IDC_ROAMING);
    EXPECT_EQ(answersDuringCommands, (std::vector<LRESULT>{0, 0}));
    ASSERT_TRUE(dlg.IsTimerArmed(TIMER_COUNTDOWN));
    EXPECT_EQ(0, Query());
    EXPECT_EQ(0, Query(kEndSessionCloseApp));
    EXPECT_TRUE(
        Logged("Windows asks to end the session (the user signs off) during the change to Roaming, before the "
               "box has confirmed it: asked to wait"));
    EXPECT_TRUE(
        Logged("Windows asks to end the session (a program needs Halvernik closed (an installer replacing its "
               "files)) during the change to Roaming, before the box has confirmed it: asked to wait"));

    BoxReports(1);
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), "Mode successful changed to Roaming, exiting");
    EXPECT_EQ(1, Query());
    EXPECT_EQ(Reasons(), (std::vector<std::string>{std::string("+") + kRoamingReason, "-"}));
}

// Non-Roaming that the box did not answer: the service step waits for the watch, and Windows is asked to wait until
// it has run.
TEST_F(SessionEnd, AnOwedServiceStepKeepsTheSessionWaitingUntilItRan) {
    BoxDoesNotConfirm();
    libs().serviceState = 4;
    AskDuringCommands({"stop \"vhclient\"", "config \"vhclient\" start= disabled"});
    Click(IDC_NON_ROAMING);
    ASSERT_EQ(g_bServiceStepOwed, 1);
    EXPECT_TRUE(answersDuringCommands.empty());
    EXPECT_EQ(0, Query(0));
    EXPECT_TRUE(
        Logged("Windows asks to end the session (the computer shuts down or restarts) during the change to "
               "Non-Roaming, before the box has confirmed it: asked to wait"));

    BoxReports(0);
    EXPECT_EQ(answersDuringCommands, (std::vector<LRESULT>{0, 0}));
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), "Mode successful changed to Non-Roaming, exiting");
    EXPECT_EQ(1, Query());
    EXPECT_EQ(Reasons(), (std::vector<std::string>{std::string("+") + kNonRoamingReason, "-"}));
}

// Every other way out of a change ends the wait: the change is over, whatever became of it.
TEST_F(SessionEnd, EveryOtherEndOfTheChangeLetsTheSessionEnd) {
    const struct {
        const char* name;
        int button;
        int roamSetResult;
        // After the click: what ends the change.
        std::function<void(SessionEnd&)> then;
        const char* status;
    } cases[] = {
        {"refused by the box: the error box already lets it end", IDC_NON_ROAMING, 0, nullptr, nullptr},
        {"the box reports the other mode", IDC_ROAMING, 1, [](SessionEnd& t) { t.BoxReports(0); },
         " Non-Roaming Mode: the change to Roaming did not take place"},
        {"the countdown gives up", IDC_ROAMING, 1,
         [](SessionEnd& t) {
             fakes::Libs().now = fakes::MakeTime(2026, 12, 16, 23, 8, 0);
             SendMessageA(t.dlg.GetSafeHwnd(), WM_TIMER, TIMER_COUNTDOWN, 0);
         },
         " Cannot found device, please reboot system"},
        {"Exit during the watch", IDC_ROAMING, 1, [](SessionEnd& t) { t.Click(IDCANCEL); }, nullptr},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        libs().now = fakes::MakeTime(2026, 12, 16, 23, 5, 42);
        libs().roamSetResult = c.roamSetResult;
        std::vector<LRESULT> answersInBoxes;
        const ScopedFake boxes(seams::messageBox, [&](const std::string& text, const std::string&) {
            fakes::Libs().messageBoxes.push_back(text);
            answersInBoxes.push_back(Query());
            return IDOK;
        });
        Click(c.button);
        if (c.then) {
            EXPECT_EQ(0, Query());
            c.then(*this);
        }
        if (c.status) {
            EXPECT_EQ(dlg.GetItemText(IDC_STATUS), c.status);
        }
        EXPECT_EQ(1, Query());
        EXPECT_EQ(Reasons().size(), 2u);
        EXPECT_EQ(Reasons().back(), "-");
        EXPECT_EQ(answersInBoxes, std::vector<LRESULT>(libs().messageBoxes.size(), 1));
    }
}

TEST_F(SessionEnd, ASessionThatEndsAllTheSameIsLoggedOnlyDuringAChange) {
    BoxDoesNotConfirm();
    Click(IDC_ROAMING);
    const std::size_t before = libs().log.size();
    Ended(FALSE);
    EXPECT_EQ(libs().log.size(), before) << "the session goes on";
    Ended(TRUE, kEndSessionLogoff | kEndSessionCritical);
    EXPECT_EQ(libs().LogTexts().back(),
              "The session ends (the user signs off, forced) during the change to Roaming, before the box has "
              "confirmed it: the change may be cut short, start Halvernik again to see the box's mode");
    EXPECT_EQ(libs().log.back().messageLevel, 1);

    BoxReports(1);
    const std::size_t lines = libs().log.size();
    Ended(TRUE);
    EXPECT_EQ(libs().log.size(), lines);
}

TEST_F(SessionEnd, AReasonTheSystemRefusesIsLoggedAndWindowsIsAskedToWaitAllTheSame) {
    libs().shutdownBlockError = ERROR_CALL_NOT_IMPLEMENTED;
    BoxDoesNotConfirm();
    Click(IDC_ROAMING);
    EXPECT_TRUE(Logged("The reason to wait with the end of the session could not be set (error 120)"));
    EXPECT_EQ(0, Query());
}

class SessionEndRestart : public SessionEnd {
protected:
    void SetUp() override {
        SessionEnd::SetUp();
        scratch.Put("Halvernik.xml", "<Task>\r\n  <Arguments>x</Arguments>\r\n</Task>\r\n");
        scratch.Put("Pendrill.exe", "launcher");
        libs().curPath = folder;
        g_bRebootAfterSet = 1;
    }
    const fakes::ProgramFolder scratch{"halvernik-session-end-"};
    const std::string folder = scratch.Path();
};

// With Reboot = 1 the run mark and the task carry the change across the restart: the wait ends once they are in
// place, before the restart is asked for, so that the program's own restart never waits for its window.
TEST_F(SessionEndRestart, TheRestartOfTheChangeNeverWaitsForTheWindow) {
    Click(IDC_ROAMING);
    ASSERT_TRUE(dlg.IsTimerArmed(TIMER_REBOOT));
    ASSERT_EQ(libs().IniOr("Status", "Run", 0), 1);
    EXPECT_EQ(1, Query(0));
    EXPECT_EQ(Reasons(), (std::vector<std::string>{std::string("+") + kRoamingReason, "-"}));
    SendMessageA(dlg.GetSafeHwnd(), WM_TIMER, TIMER_REBOOT, 0);
    EXPECT_EQ(libs().Count("fnNBOSSystemOff"), 1u);
    EXPECT_EQ(Reasons().size(), 2u) << "nothing more to remove when the restart is asked for";
    EXPECT_EQ(1, Query(0));
}

// A restart that cannot be prepared finishes the change in this run: the wait goes on through the watch.
TEST_F(SessionEndRestart, ARestartNotTakenKeepsTheWaitThroughTheWatch) {
    libs().runAnswer = [](const std::string& program, const std::string&) {
        return RunResult::Exited(program.find("schtasks") != std::string::npos ? 1 : 0);
    };
    Click(IDC_ROAMING);
    ASSERT_FALSE(dlg.IsTimerArmed(TIMER_REBOOT));
    ASSERT_TRUE(dlg.IsTimerArmed(TIMER_COUNTDOWN));
    EXPECT_EQ(0, Query());
    EXPECT_EQ(Reasons(), std::vector<std::string>{std::string("+") + kRoamingReason});
}

}  // namespace
