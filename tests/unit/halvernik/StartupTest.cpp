// Start-up of Halvernik: version, settings paths beside the executable, library order, single instance.
#include <string>

#include "AppState.h"
#include "FakeTest.h"
#include "MarvessaApp.h"
#include "resource.h"
#include "version.h"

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
    EXPECT_EQ(
        (std::vector<std::string>{"fnNBInitial", "fnNBIniSetFile", "fnNBLogSetLogFile", "fnKVX3Initial", "fnNBLog"}),
        libs().Names());
    EXPECT_EQ("fnKVX3Initial(Halvernik,9,20,0)", libs().Texts()[3]);
    ASSERT_EQ(1u, libs().log.size());
    EXPECT_EQ(6, libs().log[0].logLevel);
    EXPECT_EQ(1, libs().log[0].messageLevel);
    EXPECT_EQ(100, libs().log[0].bound);
    EXPECT_EQ("Dll Version : 3.1.4", libs().log[0].text);
    EXPECT_EQ((std::vector<UINT>{IDD_MAIN}), libs().modals);
    EXPECT_EQ(nullptr, app.m_pMainWnd);
}

TEST_F(Startup, LibraryVersionThatFillsItsBufferIsLoggedCutNotOverrun) {
    CMarvessaApp app;
    libs().kvx3Version = std::string(40, '7');
    app.InitInstance();
    ASSERT_EQ(1u, libs().log.size());
    EXPECT_EQ("Dll Version : " + std::string(19, '7'), libs().log[0].text);
}

TEST_F(Startup, SecondCopyHandsOverToTheRunningOneAndTouchesNothing) {
    CMarvessaApp app;
    fnGetFileVersion();
    const std::string caption = "Halvernik v" + g_strVersion;
    HWND running = CreateWindowExA(0, "STATIC", caption.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!running) {
        GTEST_SKIP() << "no windows here (run the tests with a display, e.g. under Xvfb)";
    }
    ShowWindow(running, SW_MINIMIZE);
    g_strVersion.clear();

    EXPECT_FALSE(app.InitInstance());

    EXPECT_TRUE(libs().journal.empty());
    EXPECT_TRUE(libs().modals.empty());
    EXPECT_FALSE(IsIconic(running));  // restored
    DestroyWindow(running);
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
