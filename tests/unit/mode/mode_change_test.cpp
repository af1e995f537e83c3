// Mode change: order of service commands, library call, saved time and timers; refusal; the restart path.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "AppState.h"
#include "CaseTrace.h"
#include "KVX3Link.h"
#include "MarvessaDlg.h"
#include "DialogSteps.h"
#include "ModeChange.h"
#include "ModeTestRig.h"
#include "ProgramFolder.h"
#include "RestartGuard.h"
#include "SchTask.h"
#include "TestFiles.h"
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

// The journal without log lines: the order of library calls and outside programs.
std::vector<std::string> CallsWithoutLog() {
    std::vector<std::string> calls;
    for (const fakes::Call& call : fakes::Libs().journal) {
        if (call.name != "fnNBLog") {
            calls.push_back(call.Text());
        }
    }
    return calls;
}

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
    // The start type and the state are read back from the service manager before the box is asked.
    EXPECT_EQ(CallsWithoutLog(), Concat({"run(sc.exe,config \"vhclient\" start= auto)", "readService(vhclient)",
                                         "readService(vhclient)", "run(sc.exe,start \"vhclient\")",
                                         "readService(vhclient)", "fnKVX3RoamSet(1)"},
                                        kTimeSaveAndReadBack));
    EXPECT_EQ(g_bModeChanged, 1);
    EXPECT_TRUE(libs().messageBoxes.empty());
}

TEST_F(ModeChangeTest, NonRoamingStopsThenDisablesTheServiceAfterTheLibrary) {
    SetMode(0);
    EXPECT_EQ(CallsWithoutLog(), Concat({"fnKVX3RoamSet(0)", "readService(vhclient)", "run(sc.exe,stop \"vhclient\")",
                                         "readService(vhclient)",
                                         "run(sc.exe,config \"vhclient\" start= disabled)", "readService(vhclient)"},
                                        kTimeSaveAndReadBack));
    EXPECT_EQ(g_bModeChanged, 1);
}

TEST_F(ModeChangeTest, ServiceCommandsRunTheSystemFoldersScHiddenInTheCurrentFolder) {
    SetMode(1);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    // Only the two commands start a program: the state is read from the service manager.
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
    std::optional<int> outcome = std::nullopt;  // the library's KVX3RoamSetOutcome (none: the maker's library)
};

// Test names in ctest read as the case, not as bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ModeRefused : public ModeChangeTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ModeRefused, ShowsTheErrorAndSavesNothing) {
    libs().roamSetResult = GetParam().result;
    libs().roamSetOutcome = GetParam().outcome;
    SetMode(GetParam().roaming);
    EXPECT_EQ(CallsWithoutLog(), GetParam().calls);
    EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{"Set Mode error!"});
    EXPECT_EQ(g_bModeChanged, 0);
    EXPECT_TRUE(libs().ini.empty());
    EXPECT_TRUE(ArmedTimers().empty());
    EXPECT_EQ(g_tmModeSet.wYear, 0);
}

const RefusalCase kRefusals[] = {
    // The service was already set to start and started; it stays so.
    {"RoamingAfterTheServiceCommands", 1, 0,
     {"run(sc.exe,config \"vhclient\" start= auto)", "readService(vhclient)", "readService(vhclient)",
      "run(sc.exe,start \"vhclient\")", "readService(vhclient)", "fnKVX3RoamSet(1)"}},
    {"NonRoamingLeavesTheServiceAlone", 0, 0, {"fnKVX3RoamSet(0)"}},
    {"OnlyTheLowByteCounts", 0, 0x100, {"fnKVX3RoamSet(0)"}},
    // Only "not confirmed" changes what a zero means; an outcome that contradicts the result changes nothing.
    {"OurLibrarySaysRefused", 0, 0, {"fnKVX3RoamSet(0)"}, KVX3_ROAMSET_REFUSED},
    {"AZeroStaysAZeroWhateverElseTheLibrarySays", 0, 0x100, {"fnKVX3RoamSet(0)"}, KVX3_ROAMSET_ACCEPTED},
    {"AnOutcomeOutsideTheListIsARefusal", 0, 0, {"fnKVX3RoamSet(0)"}, 7},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModeRefused, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(ModeChangeTest, LowByteOfTheResultDecidesAcceptance) {
    libs().roamSetResult = 0x201;
    libs().roamSetOutcome = KVX3_ROAMSET_NOT_CONFIRMED;  // not asked: a nonzero low byte is an acceptance
    SetMode(0);
    EXPECT_TRUE(libs().messageBoxes.empty());
    EXPECT_EQ(g_bModeChanged, 1);
}

// The box took the command and nothing settled what it did: no error box, the time saved and the watch started as
// for an accepted change; Non-Roaming's service step is owed until the box reports that mode (the watch's part).
TEST_F(ModeChangeTest, NotConfirmedIsWatchedAsAConfirmationIs) {
    const struct {
        unsigned char roaming;
        std::vector<std::string> calls;
        unsigned char owed;
    } cases[] = {
        {1,
         {"run(sc.exe,config \"vhclient\" start= auto)", "readService(vhclient)", "readService(vhclient)",
          "run(sc.exe,start \"vhclient\")", "readService(vhclient)", "fnKVX3RoamSet(1)"},
         0},
        {0, {"fnKVX3RoamSet(0)"}, 1},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.roaming ? "Roaming" : "Non-Roaming");
        libs().journal.clear();
        libs().roamSetResult = 0;
        libs().roamSetOutcome = KVX3_ROAMSET_NOT_CONFIRMED;
        SetMode(c.roaming);
        // The time saved and read back; no program folder asked for, since no restart can follow.
        const std::vector<std::string> timeSaved(kTimeSaveAndReadBack.begin(), kTimeSaveAndReadBack.end() - 1);
        EXPECT_EQ(CallsWithoutLog(), Concat(c.calls, timeSaved));
        EXPECT_TRUE(libs().messageBoxes.empty());
        EXPECT_EQ(g_bModeChanged, 1);
        EXPECT_EQ(g_bServiceStepOwed, c.owed);
        EXPECT_EQ(ArmedTimers(), (std::vector<UINT_PTR>{TIMER_FIND_PORT, TIMER_COUNTDOWN}));
        for (UINT_PTR id = TIMER_FIND_PORT; id <= TIMER_EXIT; ++id) {
            dlg.KillTimer(id);
        }
    }
}

class RestartPathTest : public ModeChangeTest {
protected:
    void SetUp() override {
        ModeChangeTest::SetUp();
        scratch.Put("Halvernik.xml", "<Task>\r\n  <Arguments>x</Arguments>\r\n</Task>\r\n");
        scratch.Put("Pendrill.exe", "launcher");
        libs().curPath = folder;
        g_bRebootAfterSet = 1;
    }
    const fakes::ProgramFolder scratch{"halvernik-restart-"};
    const std::string folder = scratch.Path();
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
    const ScopedFake statusSeen(seams::runAndWait, [&](const std::string& program, const std::string& parameters,
                                                       const std::string&) {
        if (program.find("schtasks") != std::string::npos) {
            statusAtRegistration = dlg.GetItemText(IDC_STATUS);
            timersAtRegistration = ArmedTimers();
        }
        return libs().AnswerRun(program, parameters);
    });
    SetMode(1);
    EXPECT_EQ(statusAtRegistration, " Non Roaming Mode");
    EXPECT_TRUE(timersAtRegistration.empty());
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), " Reboot system...");
}

TEST_F(RestartPathTest, RegistrationThatFailsTakesNoRestartAndFinishesTheChangeInThisRun) {
    const struct {
        const char* name;
        std::function<RunResult(const std::string&, const std::string&)> schtasks;
        std::string folder;  // empty: the scratch folder
        const char* why;
        bool launcher = true;       // Pendrill.exe is in the program folder
        unsigned char roaming = 0;  // the mode changed to
    } cases[] = {
        {"schtasks refuses", [](const std::string&, const std::string&) { return RunResult::Exited(1); }, "",
         "schtasks exit code 1"},
        {"schtasks cannot start", [](const std::string&, const std::string&) { return RunResult::NotStarted(2); },
         "", "schtasks could not be started (error 2)"},
        {"folder without backslash", nullptr, "C:\\Halvernik", "does not end in a backslash"},
        {"folder unknown", nullptr, "-", "the program folder is unknown"},
        {"launcher missing", nullptr, "", "the launcher could not be copied", false, 1},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        libs().journal.clear();
        libs().log.clear();
        libs().ini.clear();
        runs.clear();
        for (UINT_PTR id = TIMER_FIND_PORT; id <= TIMER_EXIT; ++id) {
            dlg.KillTimer(id);
        }
        dlg.SetItemText(IDC_STATUS, " Non Roaming Mode");
        if (c.launcher) {
            scratch.Put("Pendrill.exe", "launcher");
        } else {
            DeleteFileA((folder + "Pendrill.exe").c_str());
        }
        libs().curPath = c.folder.empty() ? folder : c.folder == "-" ? std::string() : c.folder;
        libs().runAnswer = [&c](const std::string& program, const std::string& parameters) {
            return program.find("schtasks") != std::string::npos && c.schtasks ? c.schtasks(program, parameters)
                                                                               : RunResult::Exited(0);
        };
        SetMode(c.roaming);

        EXPECT_EQ(libs().IniOr("Status", "Run", 99), 0);
        EXPECT_EQ(ArmedTimers(), (std::vector<UINT_PTR>{TIMER_FIND_PORT, TIMER_COUNTDOWN}));
        EXPECT_EQ(dlg.GetItemText(IDC_STATUS), " Non Roaming Mode");
        EXPECT_EQ(g_bModeChanged, 1);
        EXPECT_EQ(GetFileAttributesA(kLauncherCopyPath), INVALID_FILE_ATTRIBUTES) << "no launcher copy is left";
        std::vector<std::string> failures;
        bool createLogged = false;
        for (const fakes::LogLine& line : libs().log) {
            if (line.text.rfind("Schedule create failed, no restart: ", 0) == 0) {
                failures.push_back(line.text);
                EXPECT_EQ(line.messageLevel, 1);
            }
            createLogged = createLogged || line.text.rfind("Schedule create : schtasks", 0) == 0;
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find(c.why), std::string::npos) << failures[0];
        // The command line is logged only where it ran.
        EXPECT_EQ(createLogged, c.folder.empty() && c.launcher);
        if (!c.launcher) {
            for (const modetest::CommandRun& run : runs) {
                EXPECT_EQ(run.program.find("schtasks"), std::string::npos) << "nothing is registered";
            }
        }
    }
}

TEST_F(RestartPathTest, RunMarkThatWasNotStoredTakesNoRestart) {
    // IT made the settings file read-only; it still holds the time of an earlier change.
    libs().Ini("Time", "Year") = 2025;
    libs().iniTakesNoWrite = true;
    SetMode(1);
    EXPECT_EQ(libs().messageBoxes,
              std::vector<std::string>{"The computer was not restarted: Halvernik.ini could not be written. Restart "
                                       "the computer yourself once the box reports the new mode."});
    for (const modetest::CommandRun& run : runs) {
        EXPECT_EQ(run.program.find("schtasks"), std::string::npos) << "nothing is registered";
        EXPECT_EQ(run.program.find("Ostivar"), std::string::npos);
    }
    EXPECT_EQ(GetFileAttributesA(kLauncherCopyPath), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(dlg.IsTimerArmed(TIMER_REBOOT));
    EXPECT_EQ(ArmedTimers(), (std::vector<UINT_PTR>{TIMER_FIND_PORT, TIMER_COUNTDOWN}));
    const std::vector<std::string> log = libs().LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Schedule create failed, no restart: Halvernik.ini could not be written (Run reads 0)"),
              log.end());
    // The countdown counts from the change, not from the time the file still holds.
    EXPECT_EQ(g_tmModeSet.wYear, 2026);
    EXPECT_EQ(g_tmModeSet.wSecond, 42);
}

TEST_F(RestartPathTest, RefusalReadForMinutesStillGivesTheBoxItsWholeReconnectionWindow) {
    // The restart would belong to another account: the operator reads that message for 200 s.
    const ScopedFake otherAccount(seams::taskAccounts, [] {
        return std::optional<TaskAccounts>(TaskAccounts{"PC7\\admin", "S-1-5-21-7", "PC7\\op"});
    });
    const ScopedFake slowReader(seams::messageBox, [&](const std::string& text, const std::string&) {
        libs().messageBoxes.push_back(text);
        libs().now = fakes::MakeTime(2026, 12, 16, 23, 9, 2);
        return IDOK;
    });
    libs().boxVendor = "0403";
    libs().boxProduct = "6001";
    libs().roamStatusDefault = 1;
    SetMode(1);
    ASSERT_EQ(libs().messageBoxes.size(), 1u);
    EXPECT_EQ(libs().IniOr("Status", "Run", 99), 0);

    dlg.OnTimer(TIMER_COUNTDOWN);
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), " Expected to be connected in 130 s");
    // The window runs out without a port-search tick: the box is looked for before any alert, and confirms.
    libs().now = fakes::MakeTime(2026, 12, 16, 23, 11, 12);
    dlg.OnTimer(TIMER_COUNTDOWN);
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), "Mode successful changed to Roaming, exiting");
    EXPECT_TRUE(dlg.IsTimerArmed(TIMER_EXIT));
}

struct ServiceCase {
    const char* name;
    unsigned char roaming;
    std::map<std::string, RunResult> answers;  // by sc parameters; the rest end with 0
    std::vector<ServiceReading> reads;         // what successive readings give, the last repeated; empty: the fake
                                               // service's own state and start type
    bool boxSwitched;
    std::vector<std::string> boxes;
    std::vector<std::string> steps;  // sc parameters, and kRead for each reading of the service, in order
};

void PrintTo(const ServiceCase& c, std::ostream* os) {
    *os << c.name;
}

const char kAuto[] = "config \"vhclient\" start= auto";
const char kStart[] = "start \"vhclient\"";
const char kStop[] = "stop \"vhclient\"";
const char kDisable[] = "config \"vhclient\" start= disabled";
const char kRead[] = "(read)";

ServiceReading Auto(unsigned long state) {
    return ServiceReading::Read(state, kServiceAutoStart);
}
ServiceReading OnDemand(unsigned long state) {
    return ServiceReading::Read(state, kServiceDemandStart);
}
ServiceReading Disabled(unsigned long state) {
    return ServiceReading::Read(state, kServiceDisabled);
}
// Starting or stopping, at a checkpoint, with no wait hint of its own (the least one counts: 2 s).
ServiceReading Pending(unsigned long state, unsigned long checkPoint) {
    return ServiceReading::Read(state, kServiceAutoStart, checkPoint, 0);
}

class ServiceOutcome : public ModeChangeTest, public testing::WithParamInterface<ServiceCase> {
protected:
    // sc answers from the case by its parameters, the service manager with the case's readings in turn.
    void Answer(const ServiceCase& c) {
        libs().runAnswer = [&c](const std::string&, const std::string& parameters) {
            const auto it = c.answers.find(parameters);
            return it != c.answers.end() ? it->second : RunResult::Exited(0);
        };
        if (!c.reads.empty()) {
            libs().serviceAnswer = [this, &c](const std::string&) {
                return c.reads[std::min(reads++, c.reads.size() - 1)];
            };
        }
    }
    std::size_t reads = 0;
};

TEST_P(ServiceOutcome, DecidesWhetherTheBoxIsSwitchedAndWhatTheOperatorIsTold) {
    const ServiceCase& c = GetParam();
    Answer(c);
    SetMode(c.roaming);
    std::vector<std::string> steps;
    for (const fakes::Call& call : libs().journal) {
        if (call.name == "run") {
            steps.push_back(call.args[1]);
        } else if (call.name == "readService") {
            EXPECT_EQ(call.args, std::vector<std::string>{"vhclient"});
            steps.push_back(kRead);
        }
    }
    EXPECT_EQ(steps, c.steps);
    // Roaming asks the box only once the service is ready; Non-Roaming asks it first.
    EXPECT_EQ(libs().Count("fnKVX3RoamSet"), c.roaming == 0 || c.boxSwitched ? 1u : 0u);
    EXPECT_EQ(libs().messageBoxes, c.boxes);
    EXPECT_EQ(g_bModeChanged, c.boxSwitched ? 1 : 0);
    EXPECT_EQ(libs().HasIni("Time", "Year"), c.boxSwitched);
    EXPECT_EQ(dlg.IsTimerArmed(TIMER_FIND_PORT), c.boxSwitched);
    // Each command's outcome is logged with its parameters.
    const std::vector<std::string> log = libs().LogTexts();
    for (const std::string& parameters : c.steps) {
        if (parameters == kRead) {
            continue;
        }
        const auto it = c.answers.find(parameters);
        const std::string outcome = fnDescribeRun(it == c.answers.end() ? RunResult::Exited(0) : it->second);
        EXPECT_NE(std::find(log.begin(), log.end(), "Run sc.exe " + parameters + " : " + outcome), log.end())
            << parameters;
    }
    // Between two readings of one wait: a pause of 500 ms that keeps the window painted.
    for (DWORD pause : libs().sleeps) {
        EXPECT_EQ(pause, 500u);
    }
}

// Before start and stop the service is read (kRead), and a start or stop still in progress is waited out.
const ServiceCase kServiceCases[] = {
    {"RoamingConfigDeniedSwitchesNothing", 1, {{kAuto, RunResult::Exited(5)}}, {}, false, {"Set Mode error!"}, {kAuto}},
    {"RoamingServiceMissing", 1, {{kStart, RunResult::Exited(1060)}}, {}, false, {"Set Mode error!"},
     {kAuto, kRead, kRead, kStart}},
    {"RoamingScCannotStart", 1, {{kAuto, RunResult::NotStarted(2)}}, {}, false, {"Set Mode error!"}, {kAuto}},
    {"RoamingAlreadyRunningIsFine", 1, {{kStart, RunResult::Exited(1056)}}, {}, true, {},
     {kAuto, kRead, kRead, kStart, kRead}},
    {"RoamingWaitsWhileTheServiceStarts", 1, {}, {Auto(1), Auto(1), Pending(2, 1), Pending(2, 2), Auto(4)}, true, {},
     {kAuto, kRead, kRead, kStart, kRead, kRead, kRead}},
    // Right after Non-Roaming: the service is still stopping. It is started once it has stopped.
    {"RoamingWhileStillStoppingWaitsThenStarts", 1, {},
     {Auto(3), Pending(3, 1), Pending(3, 2), Auto(1), Auto(4)}, true, {},
     {kAuto, kRead, kRead, kRead, kRead, kStart, kRead}},
    // It began to stop after it was read: "already running", and once stopped it is started again.
    {"RoamingStoppingAfterTheReadingStartsItOnceStopped", 1, {{kStart, RunResult::Exited(1056)}},
     {Auto(1), Auto(4), Pending(3, 1), Auto(1), Auto(4)}, true, {},
     {kAuto, kRead, kRead, kStart, kRead, kRead, kStart, kRead}},
    {"RoamingServiceThatStopsByItselfSwitchesNothing", 1, {}, {Auto(1), Auto(1), Pending(2, 1), Auto(1)}, false,
     {"Set Mode error!"}, {kAuto, kRead, kRead, kStart, kRead, kRead}},
    // sc config ended with 0, but the service manager still has it on demand.
    {"RoamingStartTypeNotTakenSwitchesNothing", 1, {}, {OnDemand(1)}, false, {"Set Mode error!"}, {kAuto, kRead}},
    {"RoamingServiceNotInstalledSwitchesNothing", 1, {}, {ServiceReading::NotInstalled()}, false, {"Set Mode error!"},
     {kAuto, kRead}},
    // A state that cannot be read is never taken for running; before the start it is no reason not to start.
    {"RoamingStateAccessDeniedSwitchesNothing", 1, {}, {Auto(1), ServiceReading::Unknown("OpenService", 5)}, false,
     {"Set Mode error!"}, {kAuto, kRead, kRead, kStart, kRead}},
    {"RoamingStateReadOnlyAfterTheStartIsFine", 1, {},
     {Auto(1), ServiceReading::Unknown("QueryServiceStatusEx", 1722), Auto(4)}, true, {},
     {kAuto, kRead, kRead, kStart, kRead}},
    {"RoamingManagerNotAnsweringSwitchesNothing", 1, {}, {ServiceReading::Unknown("OpenSCManager", 1722)}, false,
     {"Set Mode error!"}, {kAuto, kRead}},
    {"NonRoamingNotStartedIsFine", 0, {{kStop, RunResult::Exited(1062)}}, {}, true, {},
     {kRead, kStop, kRead, kDisable, kRead}},
    {"NonRoamingWaitsWhileTheServiceStops", 0, {}, {OnDemand(4), OnDemand(3), OnDemand(3), OnDemand(1), Disabled(1)},
     true, {}, {kRead, kStop, kRead, kRead, kRead, kDisable, kRead}},
    // Right after Roaming or a boot: sc stop would answer 1061 to a service that is starting. It is stopped once it
    // runs.
    {"NonRoamingRightAfterTheStartWaitsForItThenStops", 0, {},
     {Pending(2, 1), Pending(2, 2), Pending(2, 3), Auto(4), Pending(3, 1), Auto(1), Disabled(1)}, true, {},
     {kRead, kRead, kRead, kRead, kStop, kRead, kRead, kDisable, kRead}},
    // Still stopping from before: once stopped, sc stop answers "not started", which is done.
    {"NonRoamingWhileStillStoppingWaitsThenStops", 0, {{kStop, RunResult::Exited(1062)}},
     {Pending(3, 1), Pending(3, 2), OnDemand(1), OnDemand(1), Disabled(1)}, true, {},
     {kRead, kRead, kRead, kStop, kRead, kDisable, kRead}},
    // A start that never gets on: sc stop would be refused and is not run; the start type is still set.
    {"NonRoamingStartThatHangsIsNotStoppedAndTells", 0, {},
     {Pending(2, 1), Pending(2, 1), Pending(2, 1), Pending(2, 1), Pending(2, 1), Disabled(2)}, true,
     {"The client service could not be changed. See Halvernik.Log."},
     {kRead, kRead, kRead, kRead, kRead, kDisable, kRead}},
    {"NonRoamingStopDeniedStillDisablesAndTells", 0, {{kStop, RunResult::Exited(5)}}, {}, true,
     {"The client service could not be changed. See Halvernik.Log."}, {kRead, kStop, kDisable, kRead}},
    {"NonRoamingStateUnknownStillDisablesAndTells", 0, {},
     {ServiceReading::Unknown("QueryServiceStatusEx", 5), ServiceReading::Unknown("QueryServiceStatusEx", 5),
      Disabled(1)},
     true, {"The client service could not be changed. See Halvernik.Log."}, {kRead, kStop, kRead, kDisable, kRead}},
    {"NonRoamingNotDisabledTells", 0, {}, {OnDemand(1)}, true,
     {"The client service could not be changed. See Halvernik.Log."}, {kRead, kStop, kRead, kDisable, kRead}},
    {"NonRoamingDisableFailsTellsOnce", 0, {{kStop, RunResult::Exited(1060)}, {kDisable, RunResult::Exited(1060)}}, {},
     true, {"The client service could not be changed. See Halvernik.Log."}, {kRead, kStop, kDisable}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServiceOutcome, testing::ValuesIn(kServiceCases),
                         [](const testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

// After its start or stop, a service that stays pending is given up once its checkpoint stands still for its wait
// hint, or, while the checkpoint goes on, at the ceiling of one minute; the clock is the fakes' own.
TEST_F(ModeChangeTest, ServiceThatNeverReachesItsStateIsGivenUpAtItsHintOrAtTheCeiling) {
    const struct {
        const char* name;
        unsigned char roaming;
        bool advancing;
        std::size_t pauses;
        std::string gaveUp;
    } cases[] = {
        {"Roaming, stuck", 1, false, 6,
         "Client service did not reach state 4: state 2 (checkpoint 1, wait hint 3000 ms), no progress for 3 s"},
        {"Non-Roaming, stuck", 0, false, 6,
         "Client service did not reach state 1: state 3 (checkpoint 1, wait hint 3000 ms), no progress for 3 s"},
        {"Roaming, on and on", 1, true, 120,
         "Client service did not reach state 4: state 2 (checkpoint 121, wait hint 3000 ms), still so after 1 minute"},
        {"Non-Roaming, on and on", 0, true, 120,
         "Client service did not reach state 1: state 3 (checkpoint 121, wait hint 3000 ms), still so after 1 "
         "minute"},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        libs().log.clear();
        libs().sleeps.clear();
        libs().messageBoxes.clear();
        libs().journal.clear();
        runs.clear();
        // Settled until sc start or stop has run; then starting, or stopping, for ever.
        bool commanded = false;
        unsigned long checkPoint = 0;
        libs().runAnswer = [&](const std::string&, const std::string& parameters) {
            commanded = commanded || parameters == kStart || parameters == kStop;
            return RunResult::Exited(0);
        };
        libs().serviceAnswer = [&](const std::string&) {
            const auto startType = static_cast<unsigned long>(fakes::Libs().serviceStartType);
            if (!commanded) {
                return ServiceReading::Read(c.roaming ? kServiceStopped : kServiceRunning, startType);
            }
            checkPoint = c.advancing ? checkPoint + 1 : 1;
            return ServiceReading::Read(c.roaming ? kServiceStartPending : kServiceStopPending, startType, checkPoint,
                                        3000);
        };
        const ULONGLONG before = libs().ticks;
        SetMode(c.roaming);
        EXPECT_EQ(runs.size(), 2u) << "no program started for a reading";
        EXPECT_EQ(libs().sleeps, std::vector<DWORD>(c.pauses, 500));
        EXPECT_EQ(libs().ticks - before, c.pauses * 500);
        const std::vector<std::string> log = libs().LogTexts();
        EXPECT_NE(std::find(log.begin(), log.end(), c.gaveUp), log.end());
        EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{c.roaming ? "Set Mode error!"
                                                                          : "The client service could not be changed. "
                                                                            "See Halvernik.Log."});
        EXPECT_EQ(libs().Count("fnKVX3RoamSet"), c.roaming ? 0u : 1u);
    }
}

TEST_F(ModeChangeTest, NonRoamingServiceFailureIsToldBeforeTheWatchStarts) {
    libs().runAnswer = [](const std::string&, const std::string& parameters) {
        return parameters == kStop ? RunResult::Exited(5) : RunResult::Exited(0);
    };
    std::vector<UINT_PTR> timersAtTheBox;
    libs().messageBoxes.clear();
    const ScopedFake timersSeen(seams::messageBox, [&](const std::string& text, const std::string&) {
        libs().messageBoxes.push_back(text);
        timersAtTheBox = ArmedTimers();
        return IDOK;
    });
    SetMode(0);
    EXPECT_EQ(libs().messageBoxes.size(), 1u);
    EXPECT_TRUE(timersAtTheBox.empty());
    EXPECT_EQ(ArmedTimers(), (std::vector<UINT_PTR>{TIMER_FIND_PORT, TIMER_COUNTDOWN}));
}

}  // namespace

namespace {

// What IT sees of a change in the Application log: one event for each outcome that is not a success in waiting
// (the box's confirmation, 1000, comes from the watch), the first failing service command named with its outcome.
TEST_F(ModeChangeTest, EachOutcomeOfTheChangeReportsItsEvent) {
    const struct {
        const char* name;
        unsigned char roaming;
        int roamSet;
        std::map<std::string, RunResult> answers;  // by sc parameters; others end with 0
        std::vector<ServiceReading> reads;         // what successive readings give (empty: the fake service's own)
        std::vector<std::string> events;
        std::optional<int> outcome = std::nullopt;  // the library's KVX3RoamSetOutcome
    } cases[] = {
        {"box accepts", 1, 1, {}, {}, {}},
        {"box refuses", 0, 0, {}, {}, {"2000 warning: Non-Roaming | COM7 | nothing | window"}},
        {"box refuses Roaming, the service already started", 1, 0, {}, {},
         {"2000 warning: Roaming | COM7 | the client service was set to start automatically and started; they stay "
          "so | window"}},
        {"box does not confirm", 1, 0, {}, {},
         {"2004 warning: it did not answer the command for Roaming mode on COM7; changed before: the client service "
          "was set to start automatically and started; they stay so | lite version | window"},
         KVX3_ROAMSET_NOT_CONFIRMED},
        {"start denied", 1, 1, {{kStart, RunResult::Exited(5)}}, {},
         {"2001 warning: Roaming | sc start \"vhclient\" | exit code 5 | window"}},
        {"stop and disable both fail: the first is named", 0, 1,
         {{kStop, RunResult::Exited(5)}, {kDisable, RunResult::Exited(1060)}}, {},
         {"2001 warning: Non-Roaming | sc stop \"vhclient\" | exit code 5 | window"}},
        {"state cannot be read", 1, 1, {}, {ServiceReading::Unknown("OpenService", 5)},
         {"2001 warning: Roaming | sc config \"vhclient\" start= auto | service not read: OpenService failed (error 5) | "
          "window"}},
        {"start type not taken", 0, 1, {}, {Disabled(1), OnDemand(1)},
         {"2001 warning: Non-Roaming | sc config \"vhclient\" start= disabled | start type 3 (on demand) instead of 4 "
          "(disabled) | window"}},
        {"never running", 1, 1, {}, {Auto(1), Auto(1), Auto(2)},
         {"2001 warning: Roaming | sc start \"vhclient\" | state 2 instead of 4, no progress for 2 s | window"}},
        {"a start that never ends before the stop", 0, 1, {}, {Pending(2, 1), Pending(2, 1), Disabled(2)},
         {"2001 warning: Non-Roaming | sc stop \"vhclient\" | not run: state 2 (start pending), no progress for 2 s | "
          "window"}},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        libs().events.clear();
        libs().roamSetResult = c.roamSet;
        libs().roamSetOutcome = c.outcome;
        std::strcpy(g_szPortName, "COM7");
        std::size_t read = 0;
        libs().runAnswer = [&](const std::string&, const std::string& parameters) {
            const auto answer = c.answers.find(parameters);
            return answer != c.answers.end() ? answer->second : RunResult::Exited(0);
        };
        libs().serviceAnswer = nullptr;
        if (!c.reads.empty()) {
            libs().serviceAnswer = [&](const std::string&) { return c.reads[std::min(read++, c.reads.size() - 1)]; };
        }
        SetMode(c.roaming);
        EXPECT_EQ(libs().EventTexts(), c.events);
    }
}

// The shared change names the box and the hub entry it is given: the command line has no window state to lend it.
TEST_F(ModeChangeTest, TheChangeNamesTheBoxAndTheHubEntryItIsGiven) {
    std::strcpy(g_szPortName, "COM7");  // the window's copy: not the box this change is about
    g_nModuleType = 1;
    const std::string roamingBefore =
        "the client service was set to start automatically and started, and its hub entry set to "
        "192.168.10.5:7575; they stay so";
    const struct {
        const char* name;
        bool roaming;
        std::optional<int> outcome;  // the library's KVX3RoamSetOutcome after a zero
        std::string hub;
        ModeChangeOutcome expected;
        std::string event;
    } cases[] = {
        {"Roaming refused after the hub entry was written", true, std::nullopt, "192.168.10.5:7575",
         ModeChangeOutcome::kRefused, "2000 warning: Roaming | COM9 | " + roamingBefore + " | window"},
        {"Roaming not confirmed", true, KVX3_ROAMSET_NOT_CONFIRMED, "192.168.10.5:7575",
         ModeChangeOutcome::kNotConfirmed,
         "2004 warning: it did not answer the command for Roaming mode on COM9; changed before: " + roamingBefore +
             " | hinge type | window"},
        {"a hub entry is no part of a Non-Roaming change", false, std::nullopt, "192.168.10.5:7575",
         ModeChangeOutcome::kRefused, "2000 warning: Non-Roaming | COM9 | nothing | window"},
        {"Non-Roaming not confirmed", false, KVX3_ROAMSET_NOT_CONFIRMED, "", ModeChangeOutcome::kNotConfirmed,
         "2004 warning: it did not answer the command for Non-Roaming mode on COM9; changed before: nothing | hinge "
         "type | window"},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        libs().events.clear();
        libs().roamSetResult = 0;
        libs().roamSetOutcome = c.outcome;
        EXPECT_EQ(c.expected, fnChangeMode(c.roaming, {0, "COM9"}, c.hub));
        EXPECT_EQ(std::vector<std::string>{c.event}, libs().EventTexts());
    }
    EXPECT_EQ(0, g_bServiceStepOwed) << "what a change owes is the window's to keep";
}

TEST_F(RestartPathTest, NotConfirmedTakesNoRestartAndWatchesInThisRun) {
    libs().roamSetResult = 0;
    libs().roamSetOutcome = KVX3_ROAMSET_NOT_CONFIRMED;
    SetMode(1);
    EXPECT_FALSE(libs().HasIni("Status", "Run"));
    for (const modetest::CommandRun& run : runs) {
        EXPECT_EQ(run.program.find("schtasks"), std::string::npos) << run.parameters;
    }
    EXPECT_EQ(GetFileAttributesA(kLauncherCopyPath), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ArmedTimers(), (std::vector<UINT_PTR>{TIMER_FIND_PORT, TIMER_COUNTDOWN}));
    EXPECT_EQ(dlg.GetItemText(IDC_STATUS), " Non Roaming Mode");
}

TEST_F(RestartPathTest, TheRestartTakenOrNotReportsItsEvent) {
    SetMode(1);
    EXPECT_EQ(libs().EventTexts(), std::vector<std::string>{"1001 information: Roaming | " + folder});

    libs().events.clear();
    DeleteFileA(kLauncherCopyPath);
    libs().runAnswer = [](const std::string& program, const std::string&) {
        return RunResult::Exited(program.find("schtasks") != std::string::npos ? 1 : 0);
    };
    SetMode(0);
    EXPECT_EQ(libs().EventTexts(), std::vector<std::string>{"2002 warning: Non-Roaming | schtasks exit code 1"});

    libs().events.clear();
    libs().iniTakesNoWrite = true;
    SetMode(1);
    EXPECT_EQ(libs().EventTexts(),
              std::vector<std::string>{"2002 warning: Roaming | Halvernik.ini could not be written"});
}

}  // namespace
