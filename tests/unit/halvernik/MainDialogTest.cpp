// The main window's initialisation, module choice, About box, status colour and Exit.
#include "mode/NetworkCalls.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AboutDlg.h"
#include "AdminRights.h"
#include "CaseTrace.h"
#include "DialogSteps.h"
#include "DialogFixture.h"
#include "Module.h"
#include "Policy.h"

namespace {

// Drives the main window, the module question and the About box against faked libraries, and reads
// the outcome from recorded calls, from the g_ variables and from the real windows. A typical case
// puts values into the fake settings, creates the window, clears the journal so that start-up
// calls do not count, then calls a handler directly or sends the window its message. The fakes and
// the g_ variables outlive a single window, so loops that create one window per row call
// fakes::Reset() first. Where no window can be created, a test that needs one skips itself.
class MainDialog : public DialogTest {};

// The two has flags keep a missing key apart from a stored 0. A row without the flag leaves the
// key out of the fake file, and its number then only repeats the default.
struct InitCase {
    const char* name;
    bool hasModule, hasRun;
    int module, run;
    bool asked;
    int moduleType;  // g_nModuleType after start-up (no answer given: the start value 1)
};

// The question is skipped only when Module and Run are both nonzero. Module 1 with Run 1 gives
// type 0 without asking, and Module 7 with Run 1 gives type 1, because anything but 1 counts as
// lite. Module 2 with Run 0 asks again, although a kind is stored.
TEST_F(MainDialog, ModuleAndRunDecideWhetherTheOperatorIsAsked) {
    const InitCase cases[] = {
        {"fresh settings", false, false, 0, 0, true, 1},
        {"hinge chosen before, no restart pending", true, true, 1, 0, true, 1},
        {"lite chosen before, no restart pending", true, true, 2, 0, true, 1},
        {"restart pending without a box kind", true, true, 0, 1, true, 1},
        {"resumed hinge", true, true, 1, 1, false, 0},
        {"resumed lite", true, true, 2, 1, false, 1},
        {"resumed with an unknown kind counts as lite", true, true, 7, 1, false, 1},
        {"Run 2 also skips the question", true, true, 1, 2, false, 0},
    };
    for (const InitCase& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        // A key is stored only when its flag says so, otherwise the read falls back to its own
        // default.
        if (c.hasModule)
            libs().Ini("Status", "Module") = c.module;
        if (c.hasRun)
            libs().Ini("Status", "Run") = c.run;
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        // The whole list is compared, so a second question or some other dialog would fail the row
        // as well.
        EXPECT_EQ(c.asked ? std::vector<UINT>{IDD_MODULE} : std::vector<UINT>{}, libs().modals);
        EXPECT_EQ(c.moduleType, g_nModuleType);
        EXPECT_FALSE(dlg.HasEnded());
        // Run is read only when Module is set, Module a second time only when Run is set too.
        libs().journal.clear();
        libs().modals.clear();
        // The handler runs a second time on the finished window, so the journal holds its own
        // reads and none of the calls made by Create().
        dlg.OnInitDialog();
        // Neither setting is in the file: a second read of each with another default tells it from a written default.
        std::vector<std::string> reads = {"fnNBIniReadInt(Setting,Reboot,0)", "fnNBIniReadInt(Setting,Reboot,1)",
                                          "fnNBIniReadInt(Setting,ScanTime,10)", "fnNBIniReadInt(Setting,ScanTime,11)",
                                          "fnNBIniReadInt(Status,Module,0)"};
        // A missing key and a stored 0 both read as 0, so the value alone predicts the next read.
        // Fresh settings stop after five reads, Module 1 with Run 0 makes six, and Module 2 with
        // Run 1 makes seven.
        if (c.module != 0)
            reads.push_back("fnNBIniReadInt(Status,Run,0)");
        if (c.module != 0 && c.run != 0)
            reads.push_back("fnNBIniReadInt(Status,Module,0)");
        EXPECT_EQ(reads, libs().TextsOf("fnNBIniReadInt"));
    }
}

// A setting is read again only if the first read returned its default. A stored Reboot 0 answers 0
// to both defaults and is logged as coming from the file. A missing one answers 0 and then 1,
// which shows that it is a default.
TEST_F(MainDialog, RebootAndScanTimeAreReadFirstAndTakenAsTheyAre) {
    const struct {
        bool hasReboot;
        int reboot;
        bool hasScan;
        int scan;
        int policyScan;  // -1: no policy value
        // Only a stored 1 raises the flag: Reboot 2 is logged as 2 but leaves g_bRebootAfterSet at
        // 0.
        int rebootFlag;
        // Taken over without a range check, so 0 and -4 arrive unchanged.
        int scanTime;
        std::vector<std::string> reads;  // of the settings file, before "Module"
        const char* logged;
    } cases[] = {
        {false, 0, false, 0, -1, 0, 10,
         {"fnNBIniReadInt(Setting,Reboot,0)", "fnNBIniReadInt(Setting,Reboot,1)",
          "fnNBIniReadInt(Setting,ScanTime,10)", "fnNBIniReadInt(Setting,ScanTime,11)"},
         "Settings: Reboot 0 (default), ScanTime 10 (default)"},
        {true, 1, true, 3, -1, 1, 3, {"fnNBIniReadInt(Setting,Reboot,0)", "fnNBIniReadInt(Setting,ScanTime,10)"},
         "Settings: Reboot 1 (Halvernik.ini), ScanTime 3 (Halvernik.ini)"},
        {true, 2, true, 0, -1, 0, 0, {"fnNBIniReadInt(Setting,Reboot,0)", "fnNBIniReadInt(Setting,ScanTime,10)"},
         "Settings: Reboot 2 (Halvernik.ini), ScanTime 0 (Halvernik.ini)"},
        {true, 0, true, -4, -1, 0, -4,
         {"fnNBIniReadInt(Setting,Reboot,0)", "fnNBIniReadInt(Setting,Reboot,1)",
          "fnNBIniReadInt(Setting,ScanTime,10)"},
         "Settings: Reboot 0 (Halvernik.ini), ScanTime -4 (Halvernik.ini)"},
        // A policy value wins; the file is not read for that key.
        {true, 1, true, 3, 7, 1, 7, {"fnNBIniReadInt(Setting,Reboot,0)"},
         "Settings: Reboot 1 (Halvernik.ini), ScanTime 7 (policy)"},
    };
    for (const auto& c : cases) {
        fakes::Reset();
        if (c.hasReboot)
            libs().Ini("Setting", "Reboot") = c.reboot;
        if (c.hasScan)
            libs().Ini("Setting", "ScanTime") = c.scan;
        // The policy value is unsigned, so the table uses a negative number for no policy and the
        // cast is reached only from 0 upwards.
        if (c.policyScan >= 0) {
            libs().policy["ScanTime"].state = PolicyState::kSet;
            libs().policy["ScanTime"].value = static_cast<unsigned long>(c.policyScan);
        }
        Resumed();
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        EXPECT_EQ(c.rebootFlag, g_bRebootAfterSet);
        EXPECT_EQ(c.scanTime, g_nScanTime);
        std::vector<std::string> reads = libs().TextsOf("fnNBIniReadInt");
        // Guards the index in the next check: at least one read must follow the expected ones.
        ASSERT_GT(reads.size(), c.reads.size());
        // The read straight after the expected ones must be that of Module, which proves that both
        // settings come first. In the policy row this is index 1, in the first row index 4.
        EXPECT_EQ("fnNBIniReadInt(Status,Module,0)", reads[c.reads.size()]);
        // What is read after Module depends on the resumed run and is not the subject here, so the
        // list is cut to the expected length.
        reads.resize(c.reads.size());
        EXPECT_EQ(c.reads, reads);
        const std::vector<std::string> log = libs().LogTexts();
        EXPECT_NE(log.end(), std::find(log.begin(), log.end(), std::string(c.logged))) << c.logged;
    }
}

// Cancel in the question becomes the end result of the main window. Because no Module is stored,
// the next start finds fresh settings and asks again.
TEST_F(MainDialog, CancelledModuleQuestionEndsTheProgramWithoutWritingAKind) {
    // The answer has to be in place before the window is created, because the question is asked
    // during start-up.
    libs().modalResult = IDCANCEL;
    CREATE_MAIN_OR_SKIP(dlg);
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(IDCANCEL, dlg.GetEndResult());
    EXPECT_FALSE(libs().HasIni("Status", "Module"));
}

// A result of -1 means that the dialog could not be shown, which is not the same as a refusal by
// the operator. The program keeps type 1 and stores nothing, so the next start asks again.
TEST_F(MainDialog, ModuleQuestionThatCannotBeShownLeavesTheLiteKindAndGoesOn) {
    libs().modalResult = -1;
    CREATE_MAIN_OR_SKIP(dlg);
    EXPECT_FALSE(dlg.HasEnded());
    EXPECT_EQ(1, g_nModuleType);
    EXPECT_FALSE(libs().HasIni("Status", "Module"));
    // The armed port timer shows that start-up went on past the failed question.
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_FIND_PORT));
}

// The stored number is one higher than the type in memory: hinge is 0 and stored as 1, lite is 1
// and stored as 2. A stored 0 therefore stays free to mean that no choice was made.
TEST_F(MainDialog, ModuleButtonsWriteTheKindAndEndTheQuestion) {
    const struct {
        void (CModule::*click)();
        int moduleType;
        int written;
    } cases[] = {{&CModule::OnBnClickedHingeBox, 0, 1}, {&CModule::OnBnClickedLiteBox, 1, 2}};
    for (const auto& c : cases) {
        fakes::Reset();
        // 7 is neither of the two results, so a handler that leaves the type alone is noticed.
        g_nModuleType = 7;
        // No window is created here: the handlers must work on the bare object, and the end result
        // is readable without a window.
        CModule module;
        (module.*c.click)();
        EXPECT_EQ(c.moduleType, g_nModuleType);
        EXPECT_EQ(c.written, libs().IniOr("Status", "Module", -1));
        EXPECT_TRUE(module.HasEnded());
        EXPECT_EQ(IDOK, module.GetEndResult());
    }
}

// The dialog manager turns the Escape key into an IDCANCEL command, so the test sends that command
// itself.
TEST_F(MainDialog, EscapeInTheModuleQuestionEndsItWithCancel) {
    CModule module;
    if (!module.Create())
        GTEST_SKIP() << "no windows here";
    SendMessageA(module.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(module.HasEnded());
    EXPECT_EQ(IDCANCEL, module.GetEndResult());
    EXPECT_FALSE(libs().HasIni("Status", "Module"));
    // A click on a button arrives through the message map.
    SendMessageA(module.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_LITE_BOX, BN_CLICKED), 0);
    // The ended dialog still has its window and still takes messages. The -1 is returned if
    // nothing was stored, so it cannot be confused with the 2 of the lite box.
    EXPECT_EQ(2, libs().IniOr("Status", "Module", -1));
}

TEST_F(MainDialog, CaptionIconsAndAboutEntryAreSetUp) {
    // Set before creation, because start-up copies the title into the caption.
    g_strTitle = "Halvernik v9.8.7.6";
    Resumed();
    CREATE_MAIN_OR_SKIP(dlg);
    char caption[64] = {};
    GetWindowTextA(dlg.GetSafeHwnd(), caption, sizeof(caption));
    EXPECT_STREQ("Halvernik v9.8.7.6", caption);
    EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.GetIcon()), SendMessageA(dlg.GetSafeHwnd(), WM_GETICON, ICON_BIG, 0));
    EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.GetIcon()), SendMessageA(dlg.GetSafeHwnd(), WM_GETICON, ICON_SMALL, 0));
    // Without this check the two comparisons above would also hold if there were no icon at all
    // and both sides were null.
    EXPECT_NE(nullptr, dlg.GetIcon());

    // FALSE asks for the window's own copy of the menu with the added entries, while TRUE would
    // reset it to the standard one.
    HMENU menu = GetSystemMenu(dlg.GetSafeHwnd(), FALSE);
    ASSERT_NE(nullptr, menu);
    const int count = GetMenuItemCount(menu);
    // The checks below look at the last entry and the one before it, so there must be at least
    // two.
    ASSERT_GE(count, 2);
    EXPECT_EQ(static_cast<UINT>(IDM_ABOUTBOX), GetMenuItemID(menu, count - 1));
    char text[64] = {};
    GetMenuStringA(menu, count - 1, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ("&About Marvessa...", text);
    EXPECT_TRUE(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
}

// Windows keeps the low four bits of a system command for itself, so the handler must ignore them.
// All sixteen values from 0x0010 to 0x001F therefore mean the same entry.
TEST_F(MainDialog, SystemCommandsOfTheAboutRangeOpenTheAboutBox) {
    Resumed();
    CREATE_MAIN_OR_SKIP(dlg);
    libs().modals.clear();
    for (UINT command = 0x0010; command <= 0x001F; ++command) {
        dlg.OnSysCommand(command, 0);
    }
    EXPECT_EQ(std::vector<UINT>(16, IDD_ABOUTBOX), libs().modals);
    // The system-menu entry reaches the handler through the message map.
    SendMessageA(dlg.GetSafeHwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    // Sixteen from the loop and one from the message: the list was not cleared in between.
    EXPECT_EQ(17u, libs().modals.size());
}

// The template carries a different fixed text in this control, so the expected line proves that it
// is replaced when the box opens. The caption stays as the template has it.
TEST_F(MainDialog, AboutBoxShowsProgramWordAndVersion) {
    g_strVersion = "1.6.0.0";
    CAboutDlg about;
    if (!about.Create())
        GTEST_SKIP() << "no windows here";
    EXPECT_EQ("Halvernik, Version 1.6.0.0", about.GetItemText(IDC_ABOUT_VERSION));
    char caption[64] = {};
    GetWindowTextA(about.GetSafeHwnd(), caption, sizeof(caption));
    EXPECT_STREQ("About Marvessa", caption);
}

TEST_F(MainDialog, StatusTextIsRedOnlyWhileTheAlertFlagIsRaised) {
    Resumed();
    CREATE_MAIN_OR_SKIP(dlg);
    const struct {
        int control;
        unsigned char alert;
        COLORREF colour;
    } cases[] = {
        {IDC_STATUS, 1, RGB(255, 0, 0)},
        {IDC_STATUS, 0, RGB(0, 0, 0)},
    };
    for (const auto& c : cases) {
        HWND control = dlg.GetItem(c.control);
        HDC dc = GetDC(control);
        // A colour that is neither red nor black, so a handler that does not touch the device
        // context fails both rows.
        SetTextColor(dc, RGB(1, 2, 3));
        g_bAlertText = c.alert;
        // Called directly with the prepared device context, so the colour can be read back without
        // waiting for a paint.
        dlg.OnCtlColor(dc, control, CTLCOLOR_STATIC);
        EXPECT_EQ(c.colour, GetTextColor(dc));
        ReleaseDC(control, dc);
    }
    // No other control turns red.
    HWND ip = dlg.GetItem(IDC_IP);
    HDC dc = GetDC(ip);
    g_bAlertText = 1;
    dlg.OnCtlColor(dc, ip, CTLCOLOR_STATIC);
    // Only red is ruled out for the other control, its usual colour is left open.
    EXPECT_NE(RGB(255, 0, 0), GetTextColor(dc));
    ReleaseDC(ip, dc);
    // The flag is global and would otherwise stay raised for later tests.
    g_bAlertText = 0;
}

TEST_F(MainDialog, DragIconIsTheProgramIcon) {
    Resumed();
    CREATE_MAIN_OR_SKIP(dlg);
    EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.GetIcon()), SendMessageA(dlg.GetSafeHwnd(), WM_QUERYDRAGICON, 0, 0));
}

// The expected values follow (extent - icon + 1) / 2. A width of 100 with a 32 pixel icon gives 69
// / 2 = 34, and 101 gives 70 / 2 = 35. An empty area gives -31 / 2 = -15, so the icon may start
// outside the client area.
TEST(MinimisedIcon, SitsCentredWithHalvesTruncatedTowardZero) {
    const struct {
        RECT client;
        int cx, cy;
        LONG x, y;
    } cases[] = {
        {{0, 0, 100, 100}, 32, 32, 34, 34},
        {{0, 0, 101, 40}, 32, 33, 35, 4},    // odd leftovers: the extra pixel goes before the icon
        {{10, 20, 110, 70}, 32, 32, 34, 9},  // only the extent counts, not where the rectangle starts
        {{0, 0, 160, 28}, 32, 32, 64, -1},   // -3 / 2 is -1 (toward zero), not -2
        {{0, 0, 0, 0}, 32, 32, -15, -15},    // a minimised window may have no client area at all
        {{0, 0, 0, 0}, 48, 16, -23, -7},
    };
    for (const auto& c : cases) {
        const POINT origin = fnCentredIconOrigin(c.client, c.cx, c.cy);
        EXPECT_EQ(c.x, origin.x) << c.client.right << "x" << c.client.bottom << " icon " << c.cx;
        EXPECT_EQ(c.y, origin.y) << c.client.right << "x" << c.client.bottom << " icon " << c.cy;
    }
}

// Run must be back at 0 after Exit, since a nonzero Run beside a stored Module would make the next
// start skip the question.
TEST_F(MainDialog, ExitStopsTheWatchClosesThePortResetsRunAndEnds) {
    Resumed();
    CREATE_MAIN_OR_SKIP(dlg);
    // Armed by hand, so that one timer that Exit must kill and two that it must leave alone are
    // running before the click.
    dlg.SetTimer(TIMER_EXIT, TIMER_EXIT_MS);
    dlg.SetTimer(TIMER_SCAN_COUNT, TIMER_SCAN_COUNT_MS);
    dlg.SetTimer(TIMER_REBOOT, TIMER_REBOOT_MS);
    libs().journal.clear();
    libs().sleeps.clear();

    dlg.OnBnClickedCancel();

    for (UINT_PTR killed : {TIMER_FIND_PORT, TIMER_COUNTDOWN, TIMER_EXIT}) {
        EXPECT_FALSE(dlg.IsTimerArmed(killed)) << killed;
    }
    // The other two end with the window.
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_SCAN_COUNT));
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_REBOOT));
    // The journal was empty before the click, so this is the complete list and its order: first
    // the port is closed, then Run is read and reset.
    EXPECT_EQ((std::vector<std::string>{"fnNBSPClosePort()", "fnNBIniReadInt(Status,Run,0)",
                                        "fnNBIniWriteInt(Status,Run,0)"}),
              libs().Texts());
    EXPECT_EQ(std::vector<DWORD>{100}, libs().sleeps);
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(IDCANCEL, dlg.GetEndResult());
}

// Exit compares Run with 1 and not with zero. A Run of 2 counts as pending at start-up, yet it is
// left alone here, and so is -1.
TEST_F(MainDialog, ExitLeavesRunAloneUnlessItIsOne) {
    for (int run : {0, 2, -1}) {
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;
        libs().Ini("Status", "Run") = run;
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        dlg.OnBnClickedCancel();
        EXPECT_EQ(0u, libs().Count("fnNBIniWriteInt")) << run;
        // 99 is none of the tried values, so a key that got lost would show up.
        EXPECT_EQ(run, libs().IniOr("Status", "Run", 99));
    }
}

TEST_F(MainDialog, EscapeAndTheCloseCommandRunExit) {
    Resumed();
    CREATE_MAIN_OR_SKIP(dlg);
    SendMessageA(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(1u, libs().Count("fnNBSPClosePort"));

    SendMessageA(dlg.GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // The default dialog handling answers a close request by posting the IDCANCEL command, so it
    // arrives only once the queue is pumped.
    Pump();
    // The journal is not cleared between the two ways out, so the count goes from 1 to 2.
    EXPECT_EQ(2u, libs().Count("fnNBSPClosePort"));
}

TEST_F(MainDialog, ModeButtonsDisableThemselvesAndStartTheChange) {
    Resumed();
    CREATE_MAIN_OR_SKIP(dlg);
    // Both buttons are enabled by hand, otherwise a button that was already off would pass the
    // check for having been disabled.
    dlg.EnableItem(IDC_ROAMING, true);
    dlg.EnableItem(IDC_NON_ROAMING, true);
    libs().journal.clear();
    dlg.OnBnClickedRoaming();
    EXPECT_EQ(1, g_bRoaming);
    EXPECT_FALSE(dlg.IsItemEnabled(IDC_ROAMING));
    // Only calls of this name are compared: there must be exactly one with the right argument,
    // whatever else the click calls.
    EXPECT_EQ(std::vector<std::string>{"fnKVX3RoamSet(1)"}, libs().TextsOf("fnKVX3RoamSet"));

    libs().journal.clear();
    dlg.OnBnClickedNonRoaming();
    EXPECT_EQ(0, g_bRoaming);
    EXPECT_FALSE(dlg.IsItemEnabled(IDC_NON_ROAMING));
    EXPECT_EQ(std::vector<std::string>{"fnKVX3RoamSet(0)"}, libs().TextsOf("fnKVX3RoamSet"));
}

// The hub entry's profile calls, counted: a refused click must not reach them.
int g_profileWrites = 0;
// Reports success, so a caller would carry on as after a real write and only the counter gives it
// away.
BOOL WINAPI CountProfileWrite(LPCSTR, LPCSTR, LPCSTR, LPCSTR) {
    ++g_profileWrites;
    return TRUE;
}
// Answers like an entry without a value: length 0 and an empty text. The terminator is written
// only if the buffer has room for it.
DWORD WINAPI EmptyProfileRead(LPCSTR, LPCSTR, LPCSTR, LPSTR value, DWORD size, LPCSTR) {
    if (size > 0)
        value[0] = '\0';
    return 0;
}

// A refused click may leave one message and one log line behind. Settings, buttons, timers,
// started programs and the roaming flags must be exactly as before.
TEST_F(MainDialog, ModeButtonsWithoutAdministratorRightsChangeNothingAndSaySoOnce) {
    const struct {
        const char* name;
        void (CMarvessaDlg::*click)();
    } cases[] = {
        {"Roaming", &CMarvessaDlg::OnBnClickedRoaming},
        {"Non-Roaming", &CMarvessaDlg::OnBnClickedNonRoaming},
        {"Set to DHCP", &CMarvessaDlg::OnBnClickedSetDhcp},
    };
    for (const auto& c : cases) {
        fakes::Reset();
        Resumed();
        CMarvessaDlg dlg;
        if (!dlg.Create())
            GTEST_SKIP() << "no windows here";
        for (int button : {IDC_ROAMING, IDC_NON_ROAMING, IDC_SET_DHCP})
            dlg.EnableItem(button, true);
        // An adapter with an empty hub entry: a "Roaming" click with rights would write it.
        std::strcpy(g_szIpAddress, "192.168.7.2");
        std::strcpy(g_szHubIniPath, "C:\\vhui.ini");
        // The handlers write 0 or 1, so a 7 that survives proves that the flag was not touched.
        g_bRoaming = 7;
        const ScopedFake emptyHub(seams::profileRead, EmptyProfileRead);
        const ScopedFake countedWrites(seams::profileWrite, CountProfileWrite);
        g_profileWrites = 0;
        // Rights are taken away only now, so that start-up runs as usual and the refusal comes
        // from the click alone.
        libs().adminRights = false;
        libs().journal.clear();
        libs().runs.clear();  // the resumed run's show removed its task
        // Start-up decides which timers run, so their state is noted before the click and compared
        // afterwards instead of being written down here.
        const UINT_PTR timers[] = {TIMER_FIND_PORT, TIMER_COUNTDOWN, TIMER_REBOOT, TIMER_SCAN_COUNT, TIMER_EXIT};
        std::vector<bool> armedBefore;
        for (UINT_PTR timer : timers)
            armedBefore.push_back(dlg.IsTimerArmed(timer));

        (dlg.*c.click)();

        EXPECT_EQ(std::vector<std::string>{kAdminRightsNeeded}, libs().messageBoxes) << c.name;
        EXPECT_EQ(std::vector<std::string>{"fnNBLog"}, libs().Names()) << c.name << ": a log line, nothing else";
        EXPECT_EQ(0, g_profileWrites) << c.name;
        EXPECT_TRUE(libs().runs.empty()) << c.name;
        EXPECT_EQ(7, g_bRoaming) << c.name;
        EXPECT_EQ(0, g_bModeChanged) << c.name;
        for (int button : {IDC_ROAMING, IDC_NON_ROAMING, IDC_SET_DHCP})
            EXPECT_TRUE(dlg.IsItemEnabled(button)) << c.name << ": button " << button << " stays as it was";
        for (std::size_t i = 0; i < armedBefore.size(); ++i)
            EXPECT_EQ(armedBefore[i], dlg.IsTimerArmed(timers[i])) << c.name << ": timer " << timers[i];
    }
}

TEST_F(MainDialog, RightsComeFromTheProcessTokenWhenNoTestAnswers) {
    // With null in the seam the real check answers in place of the fake one.
    const ScopedFake realRights(seams::adminRights, nullptr);
    // Wine gives every process a fully elevated token, so the real check says yes here; the refusal above is
    // reached only through the seam.
    EXPECT_TRUE(fnHasAdminRights());
    EXPECT_TRUE(fnCheckAdminRights());
    // With rights, neither of the two calls may show the message.
    EXPECT_TRUE(libs().messageBoxes.empty());
}

}  // namespace
