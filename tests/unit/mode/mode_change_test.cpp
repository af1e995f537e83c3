// Mode change: order of service commands, library call, saved time and timers; refusal; the restart path.
#include <algorithm>
#include <fstream>

#include "AppState.h"
#include "MarvessaDlg.h"
#include "ModeChange.h"
#include "ModeTestRig.h"
#include "resource.h"

namespace {

using modetest::ModeTest;

const std::vector<std::string> kTimeSaveAndReadBack = {
    "fnNBIniWriteInt(Time,Year,2026)", "fnNBIniWriteInt(Time,Month,12)", "fnNBIniWriteInt(Time,Day,16)",
    "fnNBIniWriteInt(Time,Hour,23)",   "fnNBIniWriteInt(Time,Minute,5)", "fnNBIniWriteInt(Time,Second,42)",
    "fnNBIniReadInt(Time,Year,0)",     "fnNBIniReadInt(Time,Month,0)",   "fnNBIniReadInt(Time,Day,0)",
    "fnNBIniReadInt(Time,Hour,0)",     "fnNBIniReadInt(Time,Minute,0)",  "fnNBIniReadInt(Time,Second,0)",
    "fnNBOSGetCurPath(1024,0)",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ModeChangeTest : public ModeTest {
protected:
    void SetUp() override {
        ModeTest::SetUp();
        g_bRoaming = 0;
        g_bModeChanged = 0;
        g_bRebootAfterSet = 0;
        g_bAlertText = 0;
        g_tmModeSet = {};
        libs().now = fakes::MakeTime(2026, 12, 16, 23, 5, 42);
        ASSERT_TRUE(dlg.Create());
        // The dialog's own start armed the watch; a change begins from "Mode known", where no timer runs.
        for (UINT_PTR id = TIMER_FIND_PORT; id <= TIMER_EXIT; ++id) {
            dlg.KillTimer(id);
        }
        dlg.SetItemText(IDC_STATUS, " Non Roaming Mode");
        libs().journal.clear();
        libs().log.clear();
        libs().sleeps.clear();
        libs().ini.clear();
        runs.clear();
    }
    void TearDown() override {
        dlg.DestroyWindow();
        ModeTest::TearDown();
    }

    std::vector<UINT_PTR> ArmedTimers() const {
        std::vector<UINT_PTR> armed;
        for (UINT_PTR id = TIMER_FIND_PORT; id <= TIMER_EXIT; ++id) {
            if (dlg.IsTimerArmed(id)) {
                armed.push_back(id);
            }
        }
        return armed;
    }

    void SetMode(unsigned char roaming) {
        g_bRoaming = roaming;
        fnSetMode(dlg);
    }

    CMarvessaDlg dlg;
};

TEST_F(ModeChangeTest, RoamingRunsTheServiceCommandsBeforeTheLibraryThenSavesTheTime) {
    SetMode(1);
    EXPECT_EQ(libs().Texts(), Concat({"run(sc.exe,config \"vhclient\" start= auto)", "run(sc.exe,start \"vhclient\")",
                                      "fnKVX3RoamSet(1)"},
                                     kTimeSaveAndReadBack));
    EXPECT_EQ(g_bModeChanged, 1);
    EXPECT_TRUE(libs().messageBoxes.empty());
}

TEST_F(ModeChangeTest, NonRoamingStopsThenDisablesTheServiceAfterTheLibrary) {
    SetMode(0);
    EXPECT_EQ(libs().Texts(), Concat({"fnKVX3RoamSet(0)", "run(sc.exe,stop \"vhclient\")",
                                      "run(sc.exe,config \"vhclient\" start= disabled)"},
                                     kTimeSaveAndReadBack));
    EXPECT_EQ(g_bModeChanged, 1);
}

TEST_F(ModeChangeTest, ServiceCommandsRunTheSystemFoldersScHiddenInTheCurrentFolder) {
    SetMode(1);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_EQ(runs.size(), 2u);
    for (const modetest::CommandRun& run : runs) {
        EXPECT_EQ(run.program, std::string(system) + "\\sc.exe");
        EXPECT_EQ(run.workingFolder, "");
    }
}

TEST_F(ModeChangeTest, WithoutRestartTheCountdownThenThePortSearchStart) {
    SetMode(0);
    EXPECT_EQ(ArmedTimers(), (std::vector<UINT_PTR>{TIMER_FIND_PORT, TIMER_COUNTDOWN}));
    EXPECT_EQ(dlg.GetTimerPeriod(TIMER_COUNTDOWN), 1000u);
    EXPECT_EQ(dlg.GetTimerPeriod(TIMER_FIND_PORT), 3000u);
    EXPECT_EQ(g_tmModeSet.wYear, 2026);
    EXPECT_EQ(g_tmModeSet.wMonth, 12);
    EXPECT_EQ(g_tmModeSet.wDay, 16);
    EXPECT_EQ(g_tmModeSet.wHour, 23);
    EXPECT_EQ(g_tmModeSet.wMinute, 5);
    EXPECT_EQ(g_tmModeSet.wSecond, 42);
    EXPECT_FALSE(libs().HasIni("Status", "Run"));
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), " Non Roaming Mode");
}

struct RefusalCase {
    const char* name;
    unsigned char roaming;
    int result;
    std::vector<std::string> calls;
};

// Test names in ctest read as the case, not as bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ModeRefused : public ModeChangeTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ModeRefused, ShowsTheErrorAndSavesNothing) {
    libs().roamSetResult = GetParam().result;
    SetMode(GetParam().roaming);
    EXPECT_EQ(libs().Texts(), GetParam().calls);
    EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{"Set Mode error!"});
    EXPECT_EQ(g_bModeChanged, 0);
    EXPECT_TRUE(libs().ini.empty());
    EXPECT_TRUE(ArmedTimers().empty());
    EXPECT_EQ(g_tmModeSet.wYear, 0);
}

const RefusalCase kRefusals[] = {
    // The service was already set to start and started; it stays so.
    {"RoamingAfterTheServiceCommands", 1, 0,
     {"run(sc.exe,config \"vhclient\" start= auto)", "run(sc.exe,start \"vhclient\")", "fnKVX3RoamSet(1)"}},
    {"NonRoamingLeavesTheServiceAlone", 0, 0, {"fnKVX3RoamSet(0)"}},
    {"OnlyTheLowByteCounts", 0, 0x100, {"fnKVX3RoamSet(0)"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModeRefused, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(ModeChangeTest, LowByteOfTheResultDecidesAcceptance) {
    libs().roamSetResult = 0x201;
    SetMode(0);
    EXPECT_TRUE(libs().messageBoxes.empty());
    EXPECT_EQ(g_bModeChanged, 1);
}

class RestartPathTest : public ModeChangeTest {
protected:
    void SetUp() override {
        ModeChangeTest::SetUp();
        folder = MakeScratchFolder("halvernik-restart-");
        std::ofstream(folder + "Halvernik.xml", std::ios::binary) << "<Task>\r\n  <Arguments>x</Arguments>\r\n</Task>\r\n";
        libs().curPath = folder;
        g_bRebootAfterSet = 1;
    }
    void TearDown() override {
        DeleteFileA((folder + "Halvernik.xml").c_str());
        RemoveDirectoryA(folder.c_str());
        ModeChangeTest::TearDown();
    }
    std::string folder;
};

TEST_F(RestartPathTest, MarksTheRunRegistersTheTaskShowsTheRebootTextAndArmsOnlyTheRestart) {
    SetMode(1);
    EXPECT_EQ(libs().IniOr("Status", "Run", 0), 1);
    EXPECT_EQ(ArmedTimers(), std::vector<UINT_PTR>{TIMER_REBOOT});
    EXPECT_EQ(dlg.GetTimerPeriod(TIMER_REBOOT), 4000u);
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), " Reboot system...");
    EXPECT_EQ(g_bAlertText, 0);
    EXPECT_EQ(g_bModeChanged, 1);

    // Run = 1 is on file before the task is registered, from the folder the utility library gave.
    const auto runMark = std::find_if(libs().journal.begin(), libs().journal.end(), [](const fakes::Call& c) {
        return c.Text() == "fnNBIniWriteInt(Status,Run,1)";
    });
    const auto registration = std::find_if(libs().journal.begin(), libs().journal.end(), [](const fakes::Call& c) {
        return c.name == "run" && c.args[0] == "schtasks.exe";
    });
    ASSERT_NE(runMark, libs().journal.end());
    ASSERT_NE(registration, libs().journal.end());
    EXPECT_LT(runMark, registration);
    EXPECT_EQ(registration->args[1], "/Create /TN Halvernik /XML \"" + folder + "Halvernik.xml\" /F");
}

TEST_F(RestartPathTest, TheRebootTextAndTheRestartTimerComeOnlyAfterTheRegistration) {
    std::string statusAtRegistration;
    std::vector<UINT_PTR> timersAtRegistration;
    fnSetRunAndWaitHook([&](const std::string& program, const std::string&, const std::string&) {
        if (program.find("schtasks") != std::string::npos) {
            statusAtRegistration = dlg.GetItemText(IDC_STATUS);
            timersAtRegistration = ArmedTimers();
        }
    });
    SetMode(1);
    EXPECT_EQ(statusAtRegistration, " Non Roaming Mode");
    EXPECT_TRUE(timersAtRegistration.empty());
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), " Reboot system...");
}

}  // namespace
