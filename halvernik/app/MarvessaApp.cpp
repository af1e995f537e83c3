// Start-up of Halvernik: version and caption, single instance, settings file and log, libraries, main dialog.
#include "MarvessaApp.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AppState.h"
#include "CommandRun.h"
#include "KVX3Link.h"
#include "MarvessaDlg.h"
#include "Nimbrel.h"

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
    g_strVersion = "0.0.0.0";
    char path[kModulePathSize + 1] = {};
    GetModuleFileNameA(nullptr, path, kModulePathSize);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) {
        return;
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) {
        return;
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) || !info ||
        infoSize < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != VS_FFI_SIGNATURE) {
        return;
    }
    char text[64] = {};
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>(info->dwFileVersionMS >> 16),
                  static_cast<int>(info->dwFileVersionMS & 0xFFFF), static_cast<int>(info->dwFileVersionLS >> 16),
                  static_cast<int>(info->dwFileVersionLS & 0xFFFF));
    g_strVersion = text;
}

bool fnInitSettingFiles() {
    fnNBInitial();

    char modulePath[kModulePathSize + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, modulePath, kModulePathSize);
    // A path that filled the buffer was cut: the folder taken from it would be wrong.
    const bool moduleCut = length >= kModulePathSize;
    const std::string_view path(modulePath, moduleCut ? kModulePathSize : length);
    const std::string folder(path.substr(0, fnFolderLength(path, "\\", AfxIsLeadByte)));

    const std::string iniPath = folder + kProgramWord + ".ini";
    const std::string logPath = folder + kProgramWord + ".Log";
    if (moduleCut || iniPath.size() >= kSettingsPathSize || logPath.size() >= kSettingsPathSize) {
        AfxMessageBox(
            "The program folder's path is too long for the settings file and the log.\n"
            "Move the program to a folder with a shorter path.");
        return false;
    }
    char iniBuffer[kSettingsPathSize] = {};
    char logBuffer[kSettingsPathSize] = {};
    std::memcpy(iniBuffer, iniPath.c_str(), iniPath.size());
    std::memcpy(logBuffer, logPath.c_str(), logPath.size());

    fnNBIniSetFile(iniBuffer);
    if (fnNBLogSetLogFile(logBuffer, 0, kProgramWord, 0) != 0) {
        AfxMessageBox("Set log file name fail!");
    }
    return true;
}

void fnLogFault(const std::string& text) {
    fnNBLog(g_nLogLevel, 1, 512, "%s", text.c_str());
}

BOOL CMarvessaApp::InitInstance() {
    // Lines before the log file is set are dropped by the library; from then on a fault leaves its trace.
    AfxSetFaultHook(fnLogFault);

    const std::vector<std::string> arguments = m_arguments ? m_arguments() : std::vector<std::string>();
    const CommandRequest request = fnParseCommandLine(arguments);
    const bool commandLine = request.action != CommandAction::kWindow;
    if (commandLine) {
        // The restart manager would bring a command back without its arguments, as the window program.
        m_dwRestartManagerSupportFlags = 0;
        // A caller acts on the exit code: a fault of ours must not read as its own usage mistake.
        m_nFaultExitCode = kExitInternalFault;
    }

    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    auto shellManager = std::make_unique<CShellManager>();
    SetRegistryKey("Local AppWizard-Generated Applications");

    fnGetFileVersion();
    char title[128] = {};
    std::snprintf(title, sizeof(title), "%s v%s", kProgramWord, g_strVersion.c_str());
    g_strTitle = title;

    if (commandLine) {
        m_nExitCode = fnRunCommandLine(request, arguments);
        shellManager.reset();
        return FALSE;
    }
    // Another copy is running: bring its window (or the pop-up it shows) to the front and leave.
    if (HWND other = FindWindowA(nullptr, g_strTitle.c_str())) {
        HWND popup = GetLastActivePopup(other);
        if (IsIconic(other)) {
            ShowWindow(other, SW_RESTORE);
        }
        SetForegroundWindow(popup ? popup : other);
        return FALSE;
    }

    // A command line started while this window runs must see it, from any session and account. The mark comes
    // before the look for a command line's, which marks itself in the opposite order: started together, one of
    // the two always sees the other. Another copy's mark alone does not stop the window: windows of other
    // versions (and of other sessions, out of FindWindow's sight) run side by side, as they always have.
    fnMarkRunningCopy();
    // A window must not start while a command line works with the box: both would use its port.
    if (fnCommandLineRunning()) {
        AfxMessageBox(kAnotherCopyWorking);
        return FALSE;
    }
    if (!fnInitSettingFiles()) {
        return FALSE;
    }

    // One byte beyond the size the library is told keeps the text terminated whatever the library writes.
    char dllVersion[21] = {};
    int reserved = 0;
    fnKVX3Initial(kProgramWord, 9, dllVersion, 20, &reserved);
    fnNBLog(g_nLogLevel, 1, 100, "Dll Version : %s", dllVersion);

    CMarvessaDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The shell manager goes first, then the dialog object (at return).
    shellManager.reset();
    return FALSE;
}
