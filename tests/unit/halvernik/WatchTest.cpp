// The device watch: show-window start, port search, status and version, scan counter, countdown, exit and reboot.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "CaseTrace.h"
#include "DialogFixture.h"
#include "ModeChange.h"
#include "TestFiles.h"

namespace {

// Drives the main dialog through its timer handler without waiting for real timers. A test
// prepares the fakes (settings file, box, clock, service), creates the dialog, calls OnTimer with
// a timer id and then reads item texts, armed timers, globals and the recorded calls. Run and the
// saved time have to be in place before creation when a test depends on how the window starts,
// because showing it chooses the timers. State of a mode change is shared through globals such as
// g_bRoaming and g_bModeChanged, so loops over cases call fakes::Reset first in each round.
class Watch : public DialogTest {
protected:
    std::string Status(CMarvessaDlg& dlg) { return dlg.GetItemText(IDC_STATUS); }

    // A box behind the first adapter kind that reports the given status.
    void BoxReports(int status) {
        // These two ids are the pair the port search asks for first, so one search call is enough
        // to find this box.
        libs().boxVendor = "0403";
        libs().boxProduct = "6001";
        libs().roamStatusDefault = status;
    }

    // The mode-change time the settings file holds for a resumed run.
    void SavedTime(int year, int month, int day, int hour, int minute = 0, int second = 0) {
        libs().Ini("Time", "Year") = year;
        libs().Ini("Time", "Month") = month;
        libs().Ini("Time", "Day") = day;
        libs().Ini("Time", "Hour") = hour;
        libs().Ini("Time", "Minute") = minute;
        libs().Ini("Time", "Second") = second;
    }

    // True once the port search, the countdown and the scan counter are all stopped, whether the
    // watch gave up or found its box. The exit and reboot timers are left out on purpose: they may
    // still run at that point, and tests check them separately.
    bool NoSearchTimer(CMarvessaDlg& dlg) {
        return !dlg.IsTimerArmed(TIMER_FIND_PORT) && !dlg.IsTimerArmed(TIMER_COUNTDOWN) &&
               !dlg.IsTimerArmed(TIMER_SCAN_COUNT);
    }
};

TEST_F(Watch, FreshRunStartsScanCounterAndPortSearchWithModeButtonsDisabled) {
    CREATE_MAIN_OR_SKIP(dlg);
    EXPECT_EQ(TIMER_SCAN_COUNT_MS, dlg.GetTimerPeriod(TIMER_SCAN_COUNT));
    EXPECT_EQ(TIMER_FIND_PORT_MS, dlg.GetTimerPeriod(TIMER_FIND_PORT));
    EXPECT_FALSE(dlg.IsTimerArmed(TIMER_COUNTDOWN));
    // Both buttons stay off until a box has reported its mode, since before that it is not known
    // which change could be offered.
    EXPECT_FALSE(dlg.IsItemEnabled(IDC_ROAMING));
    EXPECT_FALSE(dlg.IsItemEnabled(IDC_NON_ROAMING));
    EXPECT_TRUE(libs().runs.empty());  // no task removal on a fresh run
}

TEST_F(Watch, ResumedRunLoadsTheSavedTimeAndCountsDown) {
    Resumed();
    SavedTime(2026, 12, 16, 0);
    CREATE_MAIN_OR_SKIP(dlg);
    EXPECT_EQ(TIMER_COUNTDOWN_MS, dlg.GetTimerPeriod(TIMER_COUNTDOWN));
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_FIND_PORT));
    // A resumed run is limited by the countdown instead of the scan counter, while the port search
    // runs in both kinds of start.
    EXPECT_FALSE(dlg.IsTimerArmed(TIMER_SCAN_COUNT));
    EXPECT_EQ(2026, g_tmModeSet.wYear);
    EXPECT_EQ(16, g_tmModeSet.wDay);
}

TEST_F(Watch, FreshRunWithoutBoxCountsToTheScanLimitThenGivesUp) {
    CREATE_MAIN_OR_SKIP(dlg);
    for (int tick = 1; tick <= 10; ++tick) {
        dlg.OnTimer(TIMER_SCAN_COUNT);
        // The port search ticks on counts 3, 6 and 9 only, which mimics its slower period and
        // gives three searches within ten counts.
        if (tick % 3 == 0)
            dlg.OnTimer(TIMER_FIND_PORT);
        if (tick < 10) {
            EXPECT_EQ("Scanning for Port..." + std::to_string(tick), Status(dlg));
            EXPECT_TRUE(dlg.IsTimerArmed(TIMER_FIND_PORT));
        }
    }
    // The tenth count is not shown as a number: the tick that reaches the limit replaces the text
    // with the alert and stops the timers.
    EXPECT_EQ("Cannot found device", Status(dlg));
    EXPECT_TRUE(NoSearchTimer(dlg));
    // Without a box each search asks for both adapter kinds, so three searches make six calls, and
    // halving them gives 3.
    EXPECT_EQ(3u, libs().TextsOf("fnKVX3FindCOMPort").size() / 2);  // both adapter kinds, three ticks
}

TEST_F(Watch, ScanLimitZeroOrNegativeNeverGivesUp) {
    for (int limit : {0, -1}) {
        // The reset has to come before the setting, or it would wipe the limit under test and the
        // default would apply.
        fakes::Reset();
        libs().Ini("Setting", "ScanTime") = limit;
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        for (int tick = 0; tick < 40; ++tick)
            dlg.OnTimer(TIMER_SCAN_COUNT);
        // Forty ticks are well past the ten at which the default limit ends the search, so a limit
        // of 0 or -1 that fell back to the default would show up here.
        EXPECT_EQ("Scanning for Port...40", Status(dlg));
        EXPECT_TRUE(dlg.IsTimerArmed(TIMER_SCAN_COUNT));
        EXPECT_TRUE(dlg.IsTimerArmed(TIMER_FIND_PORT));
    }
}

TEST_F(Watch, ScanLimitThreeGivesUpAtTheThirdTick) {
    libs().Ini("Setting", "ScanTime") = 3;
    CREATE_MAIN_OR_SKIP(dlg);
    dlg.OnTimer(TIMER_SCAN_COUNT);
    dlg.OnTimer(TIMER_SCAN_COUNT);
    EXPECT_EQ("Scanning for Port...2", Status(dlg));
    dlg.OnTimer(TIMER_SCAN_COUNT);
    EXPECT_EQ("Cannot found device", Status(dlg));
    EXPECT_TRUE(NoSearchTimer(dlg));
}

TEST_F(Watch, AlertIsDrawnRedWhileItIsSetAndTheFlagIsDownAfterwards) {
    // With a limit of 1 the very first tick raises the alert, which keeps the test to a single
    // call.
    libs().Ini("Setting", "ScanTime") = 1;
    CREATE_MAIN_OR_SKIP(dlg);
    dlg.OnTimer(TIMER_SCAN_COUNT);
    EXPECT_EQ("Cannot found device", Status(dlg));
    // The text stays in the window but the flag is already 0 when OnTimer returns, so a later
    // status text is not taken for an alert.
    EXPECT_EQ(0, g_bAlertText);
}

struct CountdownCase {
    const char* name;
    SYSTEMTIME saved;
    const char* status;
    bool givesUp;
};

// The remaining time is 130 minus the seconds since the saved time. Saved at 22:59:50 with the
// clock at 23:00:00, 10 s have passed and 120 remain; at 22:57:50 exactly 130 have passed, 0
// remain and the watch gives up. Times in the future or with impossible fields are handled like a
// window that is over.
TEST_F(Watch, CountdownRunsFor130SecondsFromTheSavedTime) {
    // Now is 2026-12-16 23:00:00 (fake clock).
    const CountdownCase cases[] = {
        {"10 s ago", fakes::MakeTime(2026, 12, 16, 22, 59, 50), " Expected to be connected in 120 s", false},
        {"just now", fakes::MakeTime(2026, 12, 16, 23, 0, 0), " Expected to be connected in 130 s", false},
        {"130 s ago", fakes::MakeTime(2026, 12, 16, 22, 57, 50), " Cannot found device, please reboot system", true},
        {"131 s ago", fakes::MakeTime(2026, 12, 16, 22, 57, 49), " Cannot found device, please reboot system", true},
        {"a day ago", fakes::MakeTime(2026, 12, 15, 23, 0, 0), " Cannot found device, please reboot system", true},
        {"in the future", fakes::MakeTime(2026, 12, 16, 23, 0, 1), " Cannot found device, please reboot system", true},
        {"absent (zeros)", fakes::MakeTime(0, 0, 0, 0, 0, 0), " Cannot found device, please reboot system", true},
        {"year 1899", fakes::MakeTime(1899, 12, 16, 23, 0, 0), " Cannot found device, please reboot system", true},
        {"month 13", fakes::MakeTime(2026, 13, 16, 23, 0, 0), " Cannot found device, please reboot system", true},
        {"hour 24", fakes::MakeTime(2026, 12, 16, 24, 0, 0), " Cannot found device, please reboot system", true},
        {"second 60", fakes::MakeTime(2026, 12, 16, 22, 59, 60), " Cannot found device, please reboot system", true},
        {"year 65535", fakes::MakeTime(65535, 12, 16, 23, 0, 0), " Cannot found device, please reboot system", true},
    };
    for (const CountdownCase& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        Resumed();
        const SYSTEMTIME& t = c.saved;
        SavedTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        // No box is set up, so where the window is already over, the one search made before giving
        // up finds nothing and the tick still ends in the alert.
        dlg.OnTimer(TIMER_COUNTDOWN);
        EXPECT_EQ(c.status, Status(dlg));
        // As long as seconds remain the timers must keep running; stopping them early would leave
        // the countdown text frozen and a late box unnoticed.
        EXPECT_EQ(c.givesUp, NoSearchTimer(dlg));
    }
}

TEST_F(Watch, CountdownGoesDownWithTheClock) {
    Resumed();
    SavedTime(2026, 12, 16, 23);
    CREATE_MAIN_OR_SKIP(dlg);
    // Only the fake clock moves. The remaining time comes from the clock and not from counting
    // ticks, so one tick after 60 s shows 70, and a delayed or lost tick does no harm.
    libs().now = fakes::MakeTime(2026, 12, 16, 23, 1, 0);
    dlg.OnTimer(TIMER_COUNTDOWN);
    EXPECT_EQ(" Expected to be connected in 70 s", Status(dlg));
    libs().now = fakes::MakeTime(2026, 12, 16, 23, 2, 9);
    dlg.OnTimer(TIMER_COUNTDOWN);
    EXPECT_EQ(" Expected to be connected in 1 s", Status(dlg));
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_COUNTDOWN));
    // 23:02:10 is 130 s after the saved 23:00:00, one second after the last tick that still showed
    // time left.
    libs().now = fakes::MakeTime(2026, 12, 16, 23, 2, 10);
    dlg.OnTimer(TIMER_COUNTDOWN);
    EXPECT_EQ(" Cannot found device, please reboot system", Status(dlg));
    EXPECT_TRUE(NoSearchTimer(dlg));
}

TEST_F(Watch, PortSearchTriesTheSecondAdapterKindOnlyAfterTheFirstFails) {
    const struct {
        const char* vendor;
        const char* product;
        std::vector<std::string> calls;
        bool found;
    } cases[] = {
        {"0403", "6001", {"fnKVX3FindCOMPort(0403,6001,100,0,0)"}, true},
        {"067B", "2303", {"fnKVX3FindCOMPort(0403,6001,100,0,0)", "fnKVX3FindCOMPort(067B,2303,100,0,0)"}, true},
        {"", "", {"fnKVX3FindCOMPort(0403,6001,100,0,0)", "fnKVX3FindCOMPort(067B,2303,100,0,0)"}, false},
    };
    for (const auto& c : cases) {
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;  // asked: the fake answers IDOK without a choice
        g_nModuleType = 0;
        libs().boxVendor = c.vendor;
        libs().boxProduct = c.product;
        libs().boxPort = "COM7";
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        // Creation may log and sleep as well. Clearing the records here lets the indexes below
        // refer to this one tick.
        libs().journal.clear();
        libs().log.clear();
        libs().sleeps.clear();
        dlg.OnTimer(TIMER_FIND_PORT);
        EXPECT_EQ(c.calls, libs().TextsOf("fnKVX3FindCOMPort"));
        ASSERT_FALSE(libs().log.empty());
        EXPECT_EQ("Check lock try 0", libs().log[0].text);
        // "Check lock try 0" is 16 characters long, so the bound passed to the log is the length
        // of the text.
        EXPECT_EQ(16, libs().log[0].bound);
        // The message travels as an argument to "%s", so a percent sign inside it is not read as a
        // format instruction.
        EXPECT_EQ("%s", libs().log[0].format);
        // The status is read once when a port was found and not at all otherwise, as there is no
        // port to read it from.
        EXPECT_EQ(c.found, libs().Count("fnKVX3RoamStatus") == 1);
        if (c.found) {
            EXPECT_EQ("Find COM7", libs().log[1].text);
        }
        EXPECT_EQ(0u, libs().sleeps.back());  // yields the rest of the time slice in every case
    }
}

TEST_F(Watch, StatusReadErrorIsLoggedAndTheSearchGoesOn) {
    // 239 is treated as a failed read and not as a mode, unlike the 5 in
    // ReportedModeDecidesTextButtonsAndExit, which counts as non-roaming.
    BoxReports(239);
    CREATE_MAIN_OR_SKIP(dlg);
    dlg.OnTimer(TIMER_FIND_PORT);
    EXPECT_EQ("Read status error", libs().log.back().text);
    // A failed status read ends the tick before the version is asked for. Both timers stay armed,
    // so the next tick tries again until the scan limit.
    EXPECT_EQ(0u, libs().Count("fnKVX3ReadVersion"));
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_FIND_PORT));
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_SCAN_COUNT));
}

TEST_F(Watch, VersionReadFailureKeepsSearchingSilently) {
    BoxReports(1);
    libs().versionResult = 0x100;  // only the low byte counts: failure
    CREATE_MAIN_OR_SKIP(dlg);
    dlg.OnTimer(TIMER_FIND_PORT);
    EXPECT_EQ("Find COM3", libs().log.back().text);
    // The caption changes only when a version has been read, so after this failure it keeps its
    // starting text and the status line stays empty, although the port was found and logged.
    EXPECT_EQ("Find Port", dlg.GetItemText(IDC_FIND_PORT));
    EXPECT_EQ("", Status(dlg));
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_FIND_PORT));
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_SCAN_COUNT));
}

// A row holds the state going in (reported status, saved Run, g_bModeChanged) and what one port
// tick must leave behind. A pending change, from this run or from Run 1, arms the exit timer and
// disables both buttons. With nothing pending, the button of the other mode is enabled. Run 2
// shows the plain mode text but disables both and does not exit.
struct StatusCase {
    const char* name;
    int status;
    int run;
    unsigned char modeChanged;
    const char* text;
    bool exitArmed;
    bool roamingEnabled, nonRoamingEnabled;
    unsigned char roaming;
};

TEST_F(Watch, ReportedModeDecidesTextButtonsAndExit) {
    const StatusCase cases[] = {
        {"roaming, nothing pending", 1, 0, 0, " Roaming Mode", false, false, true, 1},
        {"non-roaming, nothing pending", 0, 0, 0, " Non Roaming Mode", false, true, false, 0},
        {"any other status is non-roaming", 5, 0, 0, " Non Roaming Mode", false, true, false, 0},
        // While the exit tick is pending no second change can start.
        {"roaming after a change in this run", 1, 0, 1, "Mode successful changed to Roaming, exiting", true, false,
         false, 1},
        {"non-roaming after a change in this run", 0, 0, 1, "Mode successful changed to Non-Roaming, exiting", true,
         false, false, 0},
        {"roaming on a resumed run", 1, 1, 0, "Mode successful changed to Roaming, exiting", true, false, false, 1},
        {"non-roaming on a resumed run", 0, 1, 0, "Mode successful changed to Non-Roaming, exiting", true, false, false,
         0},
        {"Run 2 disables both", 1, 2, 0, " Roaming Mode", false, false, false, 1},
    };
    for (const StatusCase& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        libs().Ini("Status", "Run") = c.run;
        BoxReports(c.status);
        g_bModeChanged = c.modeChanged;
        g_bRoaming = c.status == 1 ? 1 : 0;  // a change in this run asked for the mode the box reports
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        // Each button starts in the opposite of its expected state, so a handler that left one
        // alone would fail instead of passing by luck.
        dlg.EnableItem(IDC_ROAMING, !c.roamingEnabled);  // the handler must set both buttons itself
        dlg.EnableItem(IDC_NON_ROAMING, !c.nonRoamingEnabled);
        libs().sleeps.clear();
        dlg.OnTimer(TIMER_FIND_PORT);
        EXPECT_EQ(c.text, Status(dlg));
        EXPECT_EQ(c.exitArmed ? TIMER_EXIT_MS : 0u, dlg.GetTimerPeriod(TIMER_EXIT));
        EXPECT_TRUE(NoSearchTimer(dlg));
        EXPECT_EQ(c.roamingEnabled, dlg.IsItemEnabled(IDC_ROAMING));
        EXPECT_EQ(c.nonRoamingEnabled, dlg.IsItemEnabled(IDC_NON_ROAMING));
        EXPECT_EQ(c.roaming, g_bRoaming);
        // The list is compared whole: one wait of 500 and then the closing 0, so an added or lost
        // wait fails the test.
        EXPECT_EQ((std::vector<DWORD>{500, 0}), libs().sleeps);
        EXPECT_EQ("Version : 2.07     Port : COM3", dlg.GetItemText(IDC_FIND_PORT));
        // The log gets the reply with its "VER: " prefix, while the caption above shows only what
        // follows the prefix.
        EXPECT_EQ("Device Version : VER: 2.07", libs().LogTexts()[libs().log.size() - 1]);
    }
}

// Runs the same limits as the ShownVersion tests, but through the dialog. "VER: 1.2.3.4.5.6"
// reports 16 bytes: less the prefix of 5 that leaves 11, cut to the nine that fit, "1.2.3.4.5". A
// reported 1000 still ends at the terminator after "2.07", and the 50 x characters fill the reply
// buffer with no terminator left.
TEST_F(Watch, ShownVersionNeverReachesOutsideItsBuffers) {
    const struct {
        std::string reply;
        int length;
        const char* caption;
    } cases[] = {
        {"VER: ", 5, "Version :      Port : COM3"},
        {"VER:", 2, "Version :      Port : COM3"},
        {"VER: 1.2.3.4.5.6", 16, "Version : 1.2.3.4.5     Port : COM3"},
        {"VER: 2.07", 1000, "Version : 2.07     Port : COM3"},
        {std::string(50, 'x'), 50, "Version : xxxxxxxxx     Port : COM3"},
        {"VER: 2.07", -3, "Version :      Port : COM3"},
    };
    for (const auto& c : cases) {
        fakes::Reset();
        BoxReports(1);
        libs().Ini("Status", "Module") = 2;
        libs().versionReply = c.reply;
        libs().versionLength = c.length;
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        dlg.OnTimer(TIMER_FIND_PORT);
        EXPECT_EQ(c.caption, dlg.GetItemText(IDC_FIND_PORT)) << c.reply;
        // The whole reply is logged, and a reply that fills the buffer is not read beyond it.
        EXPECT_EQ("Device Version : " + c.reply.substr(0, 50), libs().log.back().text);
    }
}

TEST_F(Watch, ExitTickResetsRunAndEndsTheDialogWithOk) {
    for (int run : {1, 2}) {
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        libs().Ini("Status", "Run") = run;
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        dlg.OnTimer(TIMER_EXIT);
        EXPECT_TRUE(NoSearchTimer(dlg));
        // Run 1 marks a restart made for a mode change and is used up here, while 2 is a setting
        // that has to survive. The fallback 99 would reveal a key that is missing.
        EXPECT_EQ(run == 1 ? 0 : run, libs().IniOr("Status", "Run", 99));
        EXPECT_TRUE(dlg.HasEnded());
        EXPECT_EQ(IDOK, dlg.GetEndResult());
    }
}

TEST_F(Watch, RebootTickStopsTheWatchAndAsksForARestartAgainAndAgain) {
    CREATE_MAIN_OR_SKIP(dlg);
    // The exit timer is armed by hand so that the reboot tick has something to stop; an exit
    // during the restart would close the dialog and end the repeated requests.
    dlg.SetTimer(TIMER_EXIT, TIMER_EXIT_MS);
    dlg.SetTimer(TIMER_REBOOT, TIMER_REBOOT_MS);
    dlg.OnTimer(TIMER_REBOOT);
    dlg.OnTimer(TIMER_REBOOT);
    EXPECT_EQ((std::vector<std::string>{"fnNBOSSystemOff(1,1)", "fnNBOSSystemOff(1,1)"}),
              libs().TextsOf("fnNBOSSystemOff"));
    EXPECT_TRUE(NoSearchTimer(dlg));
    EXPECT_FALSE(dlg.IsTimerArmed(TIMER_EXIT));
    // The reboot timer is the one that stays armed, so a restart that was refused is asked for
    // again at the next tick.
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_REBOOT));
}

TEST_F(Watch, ResumedRunWithRunTwoStaysDisabledAndSurvivesExit) {
    libs().Ini("Status", "Module") = 1;
    libs().Ini("Status", "Run") = 2;
    BoxReports(0);
    CREATE_MAIN_OR_SKIP(dlg);
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_SCAN_COUNT));  // Run 2 is an ordinary start
    EXPECT_EQ(0, g_nModuleType);
    dlg.OnTimer(TIMER_FIND_PORT);
    EXPECT_EQ(" Non Roaming Mode", Status(dlg));
    EXPECT_FALSE(dlg.IsItemEnabled(IDC_ROAMING));
    EXPECT_FALSE(dlg.IsItemEnabled(IDC_NON_ROAMING));
    // Cancel resets Run only when it is 1. Resetting 2 as well would enable the mode buttons again
    // at the next start.
    dlg.OnBnClickedCancel();
    EXPECT_EQ(2, libs().IniOr("Status", "Run", 99));
}

TEST_F(Watch, RunIsReadAfreshAtEveryTestNotTakenFromTheStart) {
    BoxReports(1);
    CREATE_MAIN_OR_SKIP(dlg);
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_SCAN_COUNT));  // Run 0 when the window showed: a fresh run
    // A restart for a mode change was set up after the window showed (or by hand).
    libs().Ini("Status", "Run") = 1;
    // A value of Run kept from the start would still be 0 and give the plain " Roaming Mode"
    // without an exit. No Mode is saved here, so the reported mode counts as the confirmation.
    dlg.OnTimer(TIMER_FIND_PORT);
    EXPECT_EQ("Mode successful changed to Roaming, exiting", Status(dlg));
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_EXIT));
    EXPECT_FALSE(dlg.IsItemEnabled(IDC_NON_ROAMING));
    dlg.OnBnClickedCancel();
    EXPECT_EQ(0, libs().IniOr("Status", "Run", 99));
}

TEST_F(Watch, EveryLogCallPassesLogLevelSix) {
    BoxReports(1);
    libs().Ini("Setting", "ScanTime") = 2;
    CREATE_MAIN_OR_SKIP(dlg);
    dlg.OnTimer(TIMER_FIND_PORT);
    // Changing the status between two ticks on the same dialog adds the error path, so lines from
    // both a good and a failed read are checked.
    libs().roamStatusDefault = 239;
    dlg.OnTimer(TIMER_FIND_PORT);
    // Without this minimum the loop would pass on an empty or nearly empty log.
    ASSERT_GE(libs().log.size(), 4u);
    for (const fakes::LogLine& line : libs().log) {
        EXPECT_EQ(6, line.logLevel) << line.text;
    }
}

// A restart and a logon that outlast the 130 s window: the first countdown tick shows 0 and searches once before
// it gives up; a box found then confirms the change.
TEST_F(Watch, ResumedRunPastItsWindowSearchesOnceBeforeItGivesUp) {
    for (const bool boxPresent : {true, false}) {
        const fakes::CaseTrace trace(boxPresent ? "box present" : "box absent");
        fakes::Reset();
        Resumed();
        SavedTime(2026, 12, 16, 22, 50);  // ten minutes before the fake clock's 23:00
        if (boxPresent) {
            BoxReports(1);
        }
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        libs().journal.clear();
        dlg.OnTimer(TIMER_COUNTDOWN);
        // With a box the first adapter kind answers and one call is enough; without one both kinds
        // are asked, which gives two calls for the same single search.
        EXPECT_EQ(2u - (boxPresent ? 1u : 0u), libs().Count("fnKVX3FindCOMPort")) << "one search, both kinds if needed";
        if (boxPresent) {
            // A box that answers this late still confirms the change: the search result takes
            // precedence over the expired window, and the dialog goes on to its normal exit.
            EXPECT_EQ("Mode successful changed to Roaming, exiting", Status(dlg));
            EXPECT_TRUE(dlg.IsTimerArmed(TIMER_EXIT));
        } else {
            EXPECT_EQ(" Cannot found device, please reboot system", Status(dlg));
            EXPECT_FALSE(dlg.IsTimerArmed(TIMER_EXIT));
        }
        EXPECT_TRUE(NoSearchTimer(dlg));
    }
}

TEST_F(Watch, CountdownOverAfterASearchGivesUpAtOnce) {
    Resumed();
    SavedTime(2026, 12, 16, 23);
    CREATE_MAIN_OR_SKIP(dlg);
    // This search uses up the one that an expired window is otherwise granted, so the countdown
    // tick below must give up without asking for a port again.
    dlg.OnTimer(TIMER_FIND_PORT);  // no box
    libs().journal.clear();
    libs().now = fakes::MakeTime(2026, 12, 16, 23, 2, 10);
    dlg.OnTimer(TIMER_COUNTDOWN);
    EXPECT_EQ(" Cannot found device, please reboot system", Status(dlg));
    EXPECT_EQ(0u, libs().Count("fnKVX3FindCOMPort"));
}

TEST_F(Watch, ExitWithARestartPendingRemovesTheTaskAndTheLauncherCopy) {
    // Exit during " Reboot system..." (or after a refused restart): Run is 1 and this process removed nothing.
    CREATE_MAIN_OR_SKIP(dlg);
    // Run is set after creation, so the start was a fresh one and did not remove the task; the
    // Cancel handler has to do it.
    libs().Ini("Status", "Run") = 1;
    libs().journal.clear();
    dlg.OnBnClickedCancel();
    ASSERT_EQ(1u, libs().runs.size());
    EXPECT_EQ("/delete /TN Halvernik /F", libs().runs[0].parameters);
    const std::vector<std::string> calls = libs().Texts();
    const auto removal = std::find_if(calls.begin(), calls.end(),
                                      [](const std::string& t) { return t.find("Run schtasks.exe") != std::string::npos; });
    const auto reset = std::find(calls.begin(), calls.end(), "fnNBIniWriteInt(Status,Run,0)");
    // Both entries must exist before their positions are compared, since a missing one would be
    // the end iterator and could satisfy the order check by accident.
    ASSERT_NE(calls.end(), removal);
    ASSERT_NE(calls.end(), reset);
    // Clearing the mark first would be wrong if the removal then failed: the task would stay
    // registered with nothing left to say that it still has to go.
    EXPECT_LT(removal, reset) << "the task goes before the mark";
}

// Run may return to 0 only when the task is gone. With exits {1, 0} the removal fails at the start
// and works at the end, so there are two runs and Run becomes 0. With {1, 1} it fails twice, Run
// stays 1 and a log line says so, which leaves the next start a reason to try again.
TEST_F(Watch, ResumedRunClearsRunOnlyOnceTheTaskIsGone) {
    const struct {
        const char* name;
        std::vector<unsigned long> deleteExits;  // schtasks /delete in turn; the task stays registered until one ends 0
        std::size_t runs;
        int run;  // Run after the end
    } cases[] = {
        {"removed at the start", {0}, 1, 0},
        {"removal failed at the start, tried again at the end", {1, 0}, 2, 0},
        {"removal failed twice", {1, 1}, 2, 1},
    };
    for (const auto& c : cases) {
        // The exit tick and the Exit button are two ways to end the dialog, and both have to
        // follow the same rule.
        for (const bool exitTick : {false, true}) {
            const fakes::CaseTrace trace(std::string(c.name) + (exitTick ? ", exit tick" : ", Exit"));
            fakes::Reset();
            Resumed();
            std::size_t deletes = 0;
            bool registered = true;
            libs().runAnswer = [&](const std::string&, const std::string&) {
                // The last exit code repeats if more deletions are asked for than the row lists,
                // so an unexpected extra run shows up in the count below and not as an index out
                // of range.
                const unsigned long code = c.deleteExits[std::min(deletes++, c.deleteExits.size() - 1)];
                // Once a deletion has ended with 0 the task stays gone, whatever later calls
                // return.
                registered = registered && code != 0;
                return RunResult::Exited(code);
            };
            libs().taskAnswer = [&](const std::string&) {
                return TaskReading{registered ? TaskPresence::kThere : TaskPresence::kGone, std::string()};
            };
            CMarvessaDlg dlg;
            if (!dlg.Create())
                GTEST_SKIP() << "no windows here";
            if (exitTick) {
                dlg.OnTimer(TIMER_EXIT);
            } else {
                dlg.OnBnClickedCancel();
            }
            EXPECT_EQ(c.runs, libs().runs.size());
            EXPECT_EQ(c.run, libs().IniOr("Status", "Run", 99));
            EXPECT_EQ(c.run == 1,
                      fakes::HasLineStarting(libs().LogTexts(), "Run stays 1, not removed: the task \"Halvernik\""));
            // A task that cannot be removed does not keep the window open; the dialog ends in all
            // three cases.
            EXPECT_TRUE(dlg.HasEnded());
        }
    }
}

}  // namespace

namespace {

// The watch's events: a pending change confirmed (1000 in the run that made it, 1002 in the resumed run), the
// countdown's alert (2004: the change was not confirmed) and the scan limit's (2003: not found). A box read with
// nothing pending is no event.
TEST_F(Watch, ConfirmationsAndAlertsReportTheirEvents) {
    const struct {
        const char* name;
        int run;
        unsigned char modeChanged;
        int asked;   // the mode asked for: g_bRoaming in this run, the saved Mode in a resumed one (-1: none saved)
        int status;  // -1: no box
        // The timer that fires: the port search for a box that answers, the countdown for the row
        // whose window is over.
        UINT_PTR tick;
        std::vector<std::string> events;
    } cases[] = {
        {"change confirmed", 0, 1, 1, 1, TIMER_FIND_PORT, {"1000 information: Roaming | COM3 | 2.07 | window"}},
        {"resumed run confirmed", 1, 0, 0, 0, TIMER_FIND_PORT, {"1002 information: Non-Roaming | COM3 | 2.07"}},
        {"resumed run of an older version, mode not saved", 1, 0, -1, 0, TIMER_FIND_PORT,
         {"1002 information: Non-Roaming | COM3 | 2.07"}},
        {"nothing pending", 0, 0, 0, 1, TIMER_FIND_PORT, {}},
        {"reconnection window over", 1, 0, 1, -1, TIMER_COUNTDOWN,
         {"2004 warning: Cannot found device, please reboot system | lite version | window"}},
        {"the other mode after a change in this run", 0, 1, 0, 1, TIMER_FIND_PORT,
         {"2006 warning: Roaming | lite version | Non-Roaming | COM3 | window"}},
        {"the other mode in a resumed run", 1, 0, 1, 0, TIMER_FIND_PORT,
         {"2006 warning: Non-Roaming | lite version | Roaming | COM3 | window"}},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        libs().Ini("Status", "Run") = c.run;
        // A row with -1 leaves Mode out of the settings file, as a run mark without a saved mode
        // would. The run then cannot compare modes and reports the change as confirmed.
        if (c.run == 1 && c.asked >= 0) {
            libs().Ini("Status", "Mode") = c.asked;
        }
        SavedTime(2026, 12, 16, 22, 50);  // ten minutes before the fake clock's 23:00
        if (c.status >= 0) {
            BoxReports(c.status);
        }
        g_bModeChanged = c.modeChanged;
        // In a resumed run the global is set to 0 whatever was asked, so the asked mode can only
        // come from the saved Mode. This also keeps -1 out of the cast, as that value occurs only
        // with Run 1.
        g_bRoaming = c.run == 1 ? 0 : static_cast<unsigned char>(c.asked);
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        dlg.OnTimer(c.tick);
        // The whole list is compared, so a second or unwanted event fails too. In event 2006 the
        // reported mode comes first and the asked mode last: asked Non-Roaming with a box in
        // Roaming gives "Roaming | ... | Non-Roaming".
        EXPECT_EQ(c.events, libs().EventTexts());
    }
}

TEST_F(Watch, ScanLimitReportsTheBoxNotFoundOnce) {
    libs().Ini("Setting", "ScanTime") = 2;
    CREATE_MAIN_OR_SKIP(dlg);
    // Set after creation, so the event must take the type that holds when the alert is raised.
    g_nModuleType = 0;  // the operator chose the hinge type box
    dlg.OnTimer(TIMER_SCAN_COUNT);
    EXPECT_TRUE(libs().events.empty());
    // The limit of 2 is reached on this tick. The first one only counted and reported nothing.
    dlg.OnTimer(TIMER_SCAN_COUNT);
    EXPECT_EQ(std::vector<std::string>{"2003 warning: Cannot found device | hinge type | window"}, libs().EventTexts());
}

// A Non-Roaming change the box did not answer left the client service as it was: the watch stops and disables it
// once the box reports Non-Roaming, and leaves it when the box reports Roaming (the change did not take place).
TEST_F(Watch, AnUnconfirmedNonRoamingChangeFinishesTheServiceOnlyWhenTheBoxReportsIt) {
    // The order matters: the running service is stopped first and its start type is changed
    // afterwards.
    const std::vector<std::string> stopAndDisable = {"stop \"vhclient\"", "config \"vhclient\" start= disabled"};
    const struct {
        const char* name;
        unsigned char owed;
        int status;
        int stopExit;
        std::vector<std::string> commands;
        std::vector<std::string> boxes;
    } cases[] = {
        {"box reports Non-Roaming", 1, 0, 0, stopAndDisable, {}},
        {"box reports Roaming: nothing to follow", 1, 1, 0, {}, {}},
        {"no step owed", 0, 0, 0, {}, {}},
        {"the service does not follow", 1, 0, 5, {"stop \"vhclient\"", "config \"vhclient\" start= disabled"},
         {"The client service could not be changed. See Halvernik.Log."}},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        libs().serviceState = 4;
        // Only the stop command takes the exit code of the row. The others succeed, so the failing
        // row isolates a service that refuses to stop.
        libs().runAnswer = [&c](const std::string&, const std::string& parameters) {
            return parameters == "stop \"vhclient\"" ? RunResult::Exited(static_cast<unsigned long>(c.stopExit))
                                                     : RunResult::Exited(0);
        };
        BoxReports(c.status);
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        g_bModeChanged = 1;
        g_bRoaming = 0;  // the step is owed by a Non-Roaming change only
        g_bServiceStepOwed = c.owed;
        dlg.OnTimer(TIMER_FIND_PORT);
        std::vector<std::string> commands;
        for (const auto& run : libs().runs) {
            // rfind with position 0 matches only at the start of the text, so this skips commands
            // that begin with "query ".
            if (run.parameters.rfind("query ", 0) != 0) {  // how the state is read back is not this test's concern
                commands.push_back(run.parameters);
            }
        }
        // A refused stop does not cancel the second command: the row with exit 5 still expects the
        // service to be disabled, plus one message box for the operator.
        EXPECT_EQ(c.commands, commands);
        EXPECT_EQ(c.boxes, libs().messageBoxes);
        // The flag also drops when the box reports Roaming and when the stop fails, so a later
        // port tick cannot repeat the commands.
        EXPECT_EQ(0, g_bServiceStepOwed) << "the step runs once at most";
        // The text follows the mode of the box alone. Even when the service refuses to stop, the
        // mode change itself counts as successful.
        EXPECT_EQ(c.status == 1 ? " Roaming Mode: the change to Non-Roaming did not take place"
                                : "Mode successful changed to Non-Roaming, exiting",
                  Status(dlg));
    }
}

// The box reports the other mode than the change asked for: no "successful", no exit. The window stays with the
// mode the box is in, the log and the event say the change did not take place, and the asked mode is offered
// again; a resumed run clears its run mark first, so the offer is not blocked by Run = 1.
TEST_F(Watch, TheOtherModeAfterAChangeIsNotASuccess) {
    const struct {
        const char* name;
        int run;
        int asked;
        int status;
        const char* text;
        bool roamingEnabled, nonRoamingEnabled;
    } cases[] = {
        {"Non-Roaming asked in this run, box in Roaming", 0, 0, 1,
         " Roaming Mode: the change to Non-Roaming did not take place", false, true},
        {"Roaming asked in this run, box in Non-Roaming", 0, 1, 0,
         " Non-Roaming Mode: the change to Roaming did not take place", true, false},
        {"Roaming asked before the restart, box in Non-Roaming", 1, 1, 0,
         " Non-Roaming Mode: the change to Roaming did not take place", true, false},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        libs().Ini("Status", "Run") = c.run;
        libs().Ini("Status", "Mode") = c.asked;
        SavedTime(2026, 12, 16, 22, 50);
        BoxReports(c.status);
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        // A change made in this run is pending through g_bModeChanged, one made before the restart
        // through Run 1. Each row sets just one of the two.
        g_bModeChanged = c.run == 1 ? 0 : 1;
        g_bRoaming = static_cast<unsigned char>(c.asked);
        dlg.OnTimer(TIMER_FIND_PORT);
        EXPECT_EQ(c.text, Status(dlg));
        // An exit would close the window before the operator could read the message or use the
        // button that is offered again.
        EXPECT_FALSE(dlg.IsTimerArmed(TIMER_EXIT));
        EXPECT_TRUE(NoSearchTimer(dlg));
        // The enabled button is that of the asked mode, because the box is still in the other one.
        // With Roaming asked and Non-Roaming reported, only IDC_ROAMING is enabled.
        EXPECT_EQ(c.roamingEnabled, dlg.IsItemEnabled(IDC_ROAMING));
        EXPECT_EQ(c.nonRoamingEnabled, dlg.IsItemEnabled(IDC_NON_ROAMING));
        // The port tick has to overwrite the asked value. Left as it was, g_bRoaming would go on
        // naming a mode the box did not take.
        EXPECT_EQ(c.status == 1 ? 1 : 0, g_bRoaming) << "the globals hold the mode the box is in";
        EXPECT_EQ(0, g_bModeChanged);
        // This matters for the resumed row, which started with Run 1; the other two rows had 0
        // from the beginning.
        EXPECT_EQ(0, libs().Ini("Status", "Run"));
        const std::string reported = c.status == 1 ? "Roaming" : "Non-Roaming";
        const std::string asked = c.asked == 1 ? "Roaming" : "Non-Roaming";
        EXPECT_EQ("The box reports " + reported + " after the change to " + asked + ": the change did not take place",
                  libs().LogTexts().back());
    }
}

// The restart's run mark carries the mode asked for, so the resumed run can tell a confirmation from the other mode.
TEST_F(Watch, TheRunMarkSavesTheAskedMode) {
    for (const bool roaming : {false, true}) {
        fakes::Reset();
        ASSERT_TRUE(fnStoreRunMark(roaming));
        EXPECT_EQ(1, libs().Ini("Status", "Run"));
        EXPECT_EQ(roaming ? 1 : 0, libs().Ini("Status", "Mode"));
        // Comparing with an optional, not a plain bool, keeps a saved Non-Roaming (false) apart
        // from no answer at all.
        EXPECT_EQ(std::optional<bool>(roaming), fnAskedModeOfResumedRun());
    }
    fakes::Reset();
    // Unknown must not read as false, or a resumed run without a saved mode would treat a box in
    // Roaming as a failed change to Non-Roaming.
    EXPECT_EQ(std::nullopt, fnAskedModeOfResumedRun()) << "no saved mode: not known";
}

}  // namespace
