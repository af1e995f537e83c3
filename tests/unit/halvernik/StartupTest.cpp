// Start-up of Halvernik: version, settings paths beside the executable, library order, single instance.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "AppState.h"
#include "CaseTrace.h"
#include "CommandRun.h"
#include "FakeTest.h"
#include "AdminRights.h"
#include "CommandLine.h"
#include "MarvessaApp.h"
#include "MarvessaDlg.h"
#include "OtherAccountMarks.h"
#include "TestFiles.h"
#include "resource.h"
#include "version.h"
#include "framework/OwnedHandle.h"

namespace {

std::string ExeFolder() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\') + 1);
}

class Startup : public fakes::FakeTest {};

TEST_F(Startup, VersionComesFromTheExecutablesVersionBlock) {
    fnGetFileVersion();
    EXPECT_EQ(HALVERNIK_VERSION_TEXT, g_strVersion);
}

TEST_F(Startup, SettingsAndLogLieBesideTheExecutableWhateverTheCurrentFolder) {
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA("C:\\");
    EXPECT_TRUE(fnInitSettingFiles());
    SetCurrentDirectoryA(previous);

    const std::string folder = ExeFolder();
    EXPECT_EQ((std::vector<std::string>{
                  "fnNBInitial()",
                  "fnNBIniSetFile(" + folder + "Halvernik.ini)",
                  "fnNBLogSetLogFile(" + folder + "Halvernik.Log,0,Halvernik,0)",
              }),
              libs().Texts());
    EXPECT_TRUE(libs().messageBoxes.empty());
}

TEST_F(Startup, RefusedLogFileIsReportedAndStartUpGoesOn) {
    libs().logSetLogFileResult = 5;
    EXPECT_TRUE(fnInitSettingFiles());
    ASSERT_EQ(1u, libs().messageBoxes.size());
    EXPECT_EQ("Set log file name fail!", libs().messageBoxes[0]);
    EXPECT_EQ(CWinApp::GetAppName(), libs().messageCaptions[0]);
}

TEST_F(Startup, FirstCopyInitialisesLibrariesInOrderAndRunsTheMainDialog) {
    CMarvessaApp app;
    libs().onModal = [](CDialogEx& dialog) -> INT_PTR {
        // The main dialog is the application's main window while it runs.
        EXPECT_EQ(&dialog, AfxGetApp()->m_pMainWnd);
        return IDCANCEL;
    };
    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ("Halvernik v" HALVERNIK_VERSION_TEXT, g_strTitle);
    EXPECT_EQ("Local AppWizard-Generated Applications", app.GetRegistryKey());
    EXPECT_EQ((std::vector<std::string>{"fnNBInitial", "fnNBIniSetFile", "fnNBLogSetLogFile", "fnNBLog",
                                        "fnKVX3Initial", "fnNBLog"}),
              libs().Names());
    EXPECT_EQ("fnKVX3Initial(Halvernik,9,20,0)", libs().Texts()[4]);
    ASSERT_EQ(2u, libs().log.size());
    // The run's first line: who and what runs, at level 1 like every start-up line.
    EXPECT_EQ(6, libs().log[0].logLevel);
    EXPECT_EQ(1, libs().log[0].messageLevel);
    EXPECT_EQ(0u, libs().log[0].text.find("Start: Halvernik " + g_strVersion + " (" +
                                                 (sizeof(void*) == 8 ? "64" : "32") + "-bit), Windows "))
        << libs().log[0].text;
    EXPECT_NE(std::string::npos, libs().log[0].text.find("), window, UTC")) << libs().log[0].text;
    EXPECT_EQ(6, libs().log[1].logLevel);
    EXPECT_EQ(1, libs().log[1].messageLevel);
    EXPECT_EQ(100, libs().log[1].bound);
    EXPECT_EQ("Dll Version : 3.1.4", libs().log[1].text);
    EXPECT_EQ((std::vector<UINT>{IDD_MAIN}), libs().modals);
    EXPECT_EQ(nullptr, app.m_pMainWnd);
}

TEST_F(Startup, LibraryVersionThatFillsItsBufferIsLoggedCutNotOverrun) {
    CMarvessaApp app;
    libs().kvx3Version = std::string(40, '7');
    app.InitInstance();
    ASSERT_EQ(2u, libs().log.size());
    EXPECT_EQ("Dll Version : " + std::string(19, '7'), libs().log[1].text);
}

// A second start, with or without administrator rights, brings the running window forward and asks nothing.
TEST_F(Startup, SecondCopyHandsOverToTheRunningOneAndTouchesNothing) {
    const struct {
        const char* name;
        bool rights;
    } cases[] = {{"with rights", true}, {"without rights", false}};
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().adminRights = c.rights;
        CMarvessaApp app;
        fnGetFileVersion();
        const std::string caption = "Halvernik v" + g_strVersion;
        HWND running = CreateWindowExA(0, "STATIC", caption.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                       100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!running) {
            GTEST_SKIP() << "no windows here (run the tests with a display, e.g. under Xvfb)";
        }
        ShowWindow(running, SW_MINIMIZE);
        g_strVersion.clear();

        EXPECT_FALSE(app.InitInstance());

        EXPECT_TRUE(libs().journal.empty());
        EXPECT_TRUE(libs().modals.empty());
        EXPECT_TRUE(libs().elevatedStarts.empty());
        EXPECT_FALSE(IsIconic(running));  // restored
        DestroyWindow(running);
    }
}

TEST_F(Startup, CopiesOfAnotherAccountStopTheWindowOnlyWhenTheyAreCommandLines) {
    using fakes::OtherMark;
    const struct {
        const char* name;
        std::map<std::string, OtherMark> marks;
        bool starts;
    } cases[] = {
        {"a window of another account", {{fakes::kInstanceMark, OtherMark::kThisVersion}}, true},
        {"an older window of another account", {{fakes::kInstanceMark, OtherMark::kOlderCopy}}, true},
        {"a command line of another account",
         {{fakes::kInstanceMark, OtherMark::kThisVersion}, {fakes::kCommandMark, OtherMark::kThisVersion}},
         false},
        {"an older command line of another account",
         {{fakes::kInstanceMark, OtherMark::kOlderCopy}, {fakes::kCommandMark, OtherMark::kOlderCopy}},
         false},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        std::vector<std::string> calls;
        const ScopedFake scripted(seams::instanceMark, fakes::ScriptedMarks(c.marks, &calls));
        CMarvessaApp app;
        EXPECT_FALSE(app.InitInstance());
        if (c.starts) {
            EXPECT_EQ((std::vector<UINT>{IDD_MAIN}), libs().modals);
            EXPECT_TRUE(libs().messageBoxes.empty());
        } else {
            EXPECT_EQ(std::vector<std::string>{kAnotherCopyWorking}, libs().messageBoxes);
            EXPECT_TRUE(libs().modals.empty());
            EXPECT_TRUE(libs().journal.empty());
        }
        // The window marks itself before it looks for a command line's mark: a command line starting in between
        // then sees the window.
        const auto marked = std::find(calls.begin(), calls.end(), std::string("create ") + fakes::kInstanceMark);
        const auto looked = std::find(calls.begin(), calls.end(), std::string("open ") + fakes::kCommandMark);
        EXPECT_TRUE(marked < looked);
        EXPECT_NE(calls.end(), looked);
    }
}

TEST_F(Startup, EveryAccountMayOpenTheMarkToLookAndNoMore) {
    fnMarkRunningCopy();
    OwnedHandle mark(OpenMutexA(READ_CONTROL, FALSE, fakes::kInstanceMark));
    ASSERT_TRUE(mark);
    PACL dacl = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    ASSERT_EQ(ERROR_SUCCESS, GetSecurityInfo(mark.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                             &dacl, nullptr, descriptor.put()));
    mark.close();
    ASSERT_NE(nullptr, dacl);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    std::vector<ACCESS_MASK> everyonesRights;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(const_cast<DWORD*>(&allowed->SidStart), everyone)) {
            everyonesRights.push_back(allowed->Mask);
        }
    }
    FreeSid(everyone);
    EXPECT_EQ(std::vector<ACCESS_MASK>{SYNCHRONIZE}, everyonesRights);
}

// Without administrator rights the window asks for them once, by starting a marked copy of itself with "runas";
// a resumed run too (the task gives it the rights: one without them was started by hand). A refusal is an event,
// since the log beside the program may not take the window's lines.
TEST_F(Startup, WindowWithoutRightsStartsAMarkedCopyWithRightsOnce) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool rights;
        int run;                  // Status/Run in the settings
        unsigned long answer;     // how the "runas" start ends
        bool asks;                // a "runas" start is asked for
        bool window;              // this copy shows the window
    } cases[] = {
        {"no rights: the copy with rights takes over", {}, false, 0, 0, true, false},
        {"the prompt declined: this window goes on", {}, false, 0, ERROR_CANCELLED, true, true},
        {"the start failed: this window goes on", {}, false, 0, ERROR_FILE_NOT_FOUND, true, true},
        {"the marked copy never asks again", {"/elevated-copy"}, false, 0, 0, false, true},
        {"with rights nothing is asked", {}, true, 0, 0, false, true},
        {"a resumed run without rights asks as well", {}, false, 1, 0, true, false},
        {"a resumed run: the prompt declined", {}, false, 1, ERROR_CANCELLED, true, true},
        {"a resumed run with rights (the task's) asks nothing", {}, true, 1, 0, false, true},
        {"the marked copy of a resumed run never asks again", {"/elevated-copy"}, false, 1, 0, false, true},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        std::vector<std::string> marks;
        const ScopedFake scripted(seams::instanceMark, fakes::ScriptedMarks({}, &marks));
        libs().adminRights = c.rights;
        libs().elevatedStartAnswer = c.answer;
        libs().Ini("Status", "Run") = c.run;
        libs().Ini("Status", "Module") = c.run ? 2 : 0;
        static std::vector<std::string> arguments;
        arguments = c.arguments;
        CMarvessaApp app([] { return arguments; });
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(0, app.m_nExitCode);

        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        EXPECT_EQ(c.asks ? std::vector<std::string>{std::string(exe) + " /elevated-copy"} : std::vector<std::string>{},
                  libs().elevatedStarts);
        EXPECT_EQ(c.window ? std::vector<UINT>{IDD_MAIN} : std::vector<UINT>{}, libs().modals);
        const std::vector<std::string> names = libs().Names();
        const bool logSet = std::find(names.begin(), names.end(), "fnNBLogSetLogFile") != names.end();
        EXPECT_EQ(c.window, logSet) << "the copy that hands over sets up no log (it could not write it)";
        if (!c.window) {
            // It held no mark when the copy started, so the copy is not taken for another one.
            EXPECT_EQ(marks.end(), std::find(marks.begin(), marks.end(), std::string("create ") + fakes::kInstanceMark));
        }
        const std::vector<std::string> log = libs().LogTexts();
        EXPECT_EQ(c.asks && c.window, fakes::HasLineStarting(log, "Administrator rights not given (error "));
        const std::vector<std::string> events = libs().EventTexts();
        if (c.asks && c.window) {
            ASSERT_EQ(1u, events.size());
            EXPECT_EQ(0u, events[0].rfind("2005 warning: " + std::to_string(c.answer) + " | ", 0)) << events[0];
        } else {
            EXPECT_TRUE(events.empty());
        }
        if (c.window) {
            // Every run that writes a log opens it with its start line, the elevated copy saying what it is.
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(0u, log[0].rfind("Start: Halvernik ", 0)) << log[0];
            const std::string origin = c.arguments.empty() ? "), window, UTC" : "), window (elevated copy), UTC";
            EXPECT_NE(std::string::npos, log[0].find(origin)) << log[0];
        }
    }
}

TEST_F(Startup, DeclinedPromptLeavesAWindowWhoseButtonsSayRightsAreNeeded) {
    libs().adminRights = false;
    libs().elevatedStartAnswer = ERROR_CANCELLED;
    libs().onModal = [](CDialogEx& dialog) -> INT_PTR {
        auto& main = static_cast<CMarvessaDlg&>(dialog);
        main.OnBnClickedRoaming();
        main.OnBnClickedNonRoaming();
        return IDCANCEL;
    };
    CMarvessaApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(1u, libs().elevatedStarts.size());
    EXPECT_EQ((std::vector<std::string>{kAdminRightsNeeded, kAdminRightsNeeded}), libs().messageBoxes);
    EXPECT_EQ(0u, libs().Count("fnKVX3RoamSet"));
}

TEST_F(Startup, CommandLineWithoutRightsNeverAsks) {
    libs().adminRights = false;
    libs().Ini("Status", "Module") = 2;
    CMarvessaApp app([] { return std::vector<std::string>{"/mode:roaming"}; });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(kExitNoAdminRights, app.m_nExitCode);
    EXPECT_TRUE(libs().elevatedStarts.empty());
}

TEST_F(Startup, ApplicationRoutesTheHelpCommandAndRegistersForRestart) {
    CMarvessaApp app;
    EXPECT_EQ(AFX_RESTART_MANAGER_SUPPORT_RESTART, app.m_dwRestartManagerSupportFlags);
    EXPECT_TRUE(app.OnCmdMsg(ID_HELP));
    EXPECT_FALSE(app.OnCmdMsg(12345));
    libs().onModal = [](CDialogEx&) -> INT_PTR { return IDCANCEL; };
    app.InitInstance();
    EXPECT_TRUE(app.m_bRegisteredForRestart);
}

}  // namespace
