// Start-up of Halvernik: version and caption, single instance, settings file and log, libraries, main dialog.
#include "MarvessaApp.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AdminRights.h"
#include "AppState.h"
#include "CommandRun.h"
#include "ErrorText.h"
#include "EventReport.h"
#include "FileVersion.h"
#include "KVX3Link.h"
#include "MarvessaDlg.h"
#include "Nimbrel.h"
#include "ProcessToken.h"
#include "RunFacts.h"

namespace {

// Path buffers handed to the utility library hold 255 characters and the terminator.
constexpr std::size_t kSettingsPathSize = 256;
constexpr DWORD kModulePathSize = 260;

}  // namespace

CMarvessaApp::CMarvessaApp(ArgumentSource arguments) : m_arguments(arguments) {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

CWinApp::CommandMap CMarvessaApp::GetCommandMap() const {
    static const CommandMapEntry kMap[] = {
        {ID_HELP, &CWinApp::OnHelp},
    };
    return {kMap, sizeof(kMap) / sizeof(kMap[0])};
}

void fnGetFileVersion() {
    char path[kModulePathSize + 1] = {};
    GetModuleFileNameA(nullptr, path, kModulePathSize);
    const SystemReading version = fnReadFileVersion(path);
    g_strVersion = version.ok ? version.text : "0.0.0.0";
}

namespace {

using SettingsFilePaths = std::optional<std::pair<std::string, std::string>>;

// Halvernik.ini and Halvernik.Log beside the executable; no value when the folder's path is too long for them.
SettingsFilePaths FindSettingsPaths() {
    char modulePath[kModulePathSize + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, modulePath, kModulePathSize);
    // A path that filled the buffer was cut: the folder taken from it would be wrong.
    const bool moduleCut = length >= kModulePathSize;
    const std::string_view path(modulePath, moduleCut ? kModulePathSize : length);
    const std::string folder(path.substr(0, fnFolderLength(path, "\\", AfxIsLeadByte)));
    std::string iniPath = folder + kProgramWord + ".ini";
    std::string logPath = folder + kProgramWord + ".Log";
    if (moduleCut || iniPath.size() >= kSettingsPathSize || logPath.size() >= kSettingsPathSize) {
        return std::nullopt;
    }
    return std::make_pair(std::move(iniPath), std::move(logPath));
}

// The program's file does not move while it runs: its folder is looked up once, for the settings file and the log.
const SettingsFilePaths& SettingsPaths() {
    static const SettingsFilePaths paths = FindSettingsPaths();
    return paths;
}

}  // namespace

bool fnInitSettingsFile() {
    fnNBInitial();
    const auto& paths = SettingsPaths();
    if (!paths) {
        AfxMessageBox(
            "The program folder's path is too long for the settings file and the log.\n"
            "Move the program to a folder with a shorter path.");
        return false;
    }
    char iniBuffer[kSettingsPathSize] = {};
    std::memcpy(iniBuffer, paths->first.c_str(), paths->first.size());
    fnNBIniSetFile(iniBuffer);
    return true;
}

void fnInitLogFile() {
    const auto& paths = SettingsPaths();
    if (!paths) {
        return;
    }
    char logBuffer[kSettingsPathSize] = {};
    std::memcpy(logBuffer, paths->second.c_str(), paths->second.size());
    if (fnNBLogSetLogFile(logBuffer, 0, kProgramWord, 0) != 0) {
        AfxMessageBox("Set log file name fail!");
    }
}

bool fnInitSettingFiles() {
    if (!fnInitSettingsFile()) {
        return false;
    }
    fnInitLogFile();
    return true;
}

void fnInitBoxLibrary() {
    // One byte beyond the size the library is told keeps the text terminated whatever the library writes.
    char dllVersion[21] = {};
    int reserved = 0;
    fnKVX3Initial(kProgramWord, 9, dllVersion, 20, &reserved);
    fnNBLog(g_nLogLevel, 1, 100, "Dll Version : %s", dllVersion);
}

void fnLogFault(const std::string& text) {
    fnNBLog(g_nLogLevel, 1, 512, "%s", text.c_str());
    fnReportEvent(EventId::kFault, {text});
}

namespace {

// A command line answers through its exit code and its lines, never as the window program.
void PrepareForCommandLine(CWinApp& app) {
    // The restart manager would bring a command back without its arguments, as the window program.
    app.m_dwRestartManagerSupportFlags = 0;
    // A caller acts on the exit code: a fault of ours must not read as its own usage mistake.
    app.m_nFaultExitCode = kExitInternalFault;
}

void InitCommonControlClasses() {
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
}

// g_strVersion from the program's file and the window's caption from it ("Halvernik v1.6.0.0").
void SetVersionAndTitle() {
    fnGetFileVersion();
    char title[128] = {};
    std::snprintf(title, sizeof(title), "%s v%s", kProgramWord, g_strVersion.c_str());
    g_strTitle = title;
}

// Another copy's window on this desktop comes to the front (or the pop-up it shows); true when there is one.
bool BringOtherWindowForward() {
    HWND other = FindWindowA(nullptr, g_strTitle.c_str());
    if (!other) {
        return false;
    }
    HWND popup = GetLastActivePopup(other);
    if (IsIconic(other)) {
        ShowWindow(other, SW_RESTORE);
    }
    SetForegroundWindow(popup ? popup : other);
    return true;
}

// Without administrator rights the window can show the box but change nothing: it asks for them once, by starting
// itself again with the "runas" verb (the system's elevation prompt), before it marks itself or sets up its log
// (which it could not write in Program Files). A resumed run asks too: the task gives it the highest rights, so one
// without them was started by hand, and could neither remove the task nor clear Run. The marked copy never asks:
// where the prompt gives no rights (UAC off for a standard user) it would otherwise start copies for ever.
// False when this copy ends here; otherwise *refused is why the rights were not given (0: not asked), and the
// settings file is set when they were asked for.
bool AskForRights(const CommandRequest& request, unsigned long* refused) {
    *refused = 0;
    if (request.elevatedCopy || fnHasAdminRights()) {
        return true;
    }
    if (fnCommandLineRunning()) {
        AfxMessageBox(kAnotherCopyWorking);
        return false;
    }
    if (!fnInitSettingsFile()) {
        return false;
    }
    *refused = fnStartElevatedCopy();
    if (*refused == 0) {
        return false;  // the copy with the rights is the window now; this one ends with 0
    }
    // Without the rights the log beside the program may not be writable: the Application log takes a standard
    // user's event (Microsoft's "Event Logging Security" page: the interactive user may write to the Application
    // log), with its description once the installer registered the source.
    const AccountReading account = fnReadTokenUser().account;
    fnReportEvent(EventId::kRightsNotGiven, {std::to_string(*refused), account.name.empty()
                                                                           ? "an account that could not be read"
                                                                           : account.name});
    return true;
}

// A command line started while this window runs must see it, from any session and account. The mark comes before
// the look for a command line's, which marks itself in the opposite order: started together, one of the two always
// sees the other. Another copy's mark alone does not stop the window: windows of other versions (and of other
// sessions, out of FindWindow's sight) run side by side, as they always have. False when a command line works with
// the box (both would use its port).
bool MarkWindow() {
    fnMarkRunningCopy();
    if (fnCommandLineRunning()) {
        AfxMessageBox(kAnotherCopyWorking);
        return false;
    }
    return true;
}

// The log (and the settings file, unless the rights were asked for and it is set already), the run's first line and
// the I/O-box library.
bool StartWindowLog(const CommandRequest& request, unsigned long refused) {
    if (refused != 0) {
        fnInitLogFile();
    } else if (!fnInitSettingFiles()) {
        return false;
    }
    fnLogRunStart(request.elevatedCopy ? RunOrigin::kElevatedCopy : RunOrigin::kWindow, {});
    if (refused != 0) {
        const std::string line =
            fnWithError("Administrator rights not given", refused) + ": the mode cannot be changed in this window";
        fnNBLog(g_nLogLevel, 1, static_cast<int>(line.size()), "%s", line.c_str());
    }
    fnInitBoxLibrary();
    return true;
}

}  // namespace

BOOL CMarvessaApp::InitInstance() {
    // Lines before the log file is set are dropped by the library; from then on a fault leaves its trace.
    AfxSetFaultHook(fnLogFault);
    const std::vector<std::string> arguments = m_arguments ? m_arguments() : std::vector<std::string>();
    const CommandRequest request = fnParseCommandLine(arguments);
    const bool commandLine = request.action != CommandAction::kWindow;
    if (commandLine) {
        PrepareForCommandLine(*this);
    }
    InitCommonControlClasses();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    auto shellManager = std::make_unique<CShellManager>();
    SetRegistryKey("Local AppWizard-Generated Applications");
    SetVersionAndTitle();

    if (commandLine) {
        m_nExitCode = fnRunCommandLine(request, arguments);
        return FALSE;
    }
    unsigned long refused = 0;
    if (BringOtherWindowForward() || !AskForRights(request, &refused) || !MarkWindow() ||
        !StartWindowLog(request, refused)) {
        return FALSE;
    }
    RunMainDialog(std::move(shellManager));
    return FALSE;
}

void CMarvessaApp::RunMainDialog(std::unique_ptr<CShellManager> shellManager) {
    CMarvessaDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The shell manager goes first, then the dialog object.
    shellManager.reset();
}
