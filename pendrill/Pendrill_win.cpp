// Pendrill: the windowless launcher that the resume task runs after a restart.
#include "Pendrill.h"

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "FileArgument.h"

namespace {

const CWinApp::CommandMapEntry kCommands[] = {
    {ID_HELP, &CWinApp::OnHelp},
};

}  // namespace

CPendrillApp theApp;

CPendrillApp::CPendrillApp() {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

CWinApp::CommandMap CPendrillApp::GetCommandMap() const {
    return {kCommands, sizeof(kCommands) / sizeof(kCommands[0])};
}

BOOL CPendrillApp::InitInstance() {
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    std::unique_ptr<CShellManager> shellManager(new CShellManager);
    SetRegistryKey("Local AppWizard-Generated Applications");

    // The task scheduler shows the exit code as the task's last result: a resume that never happened must not read
    // as "The operation completed successfully".
    m_nExitCode = fnRunFileArguments();
    // No main window: the framework ends the program here with that code.
    return FALSE;
}

int fnRunFileArguments() {
    std::string file;
    switch (fnScanFileArgument(GetCommandLineA(), AfxIsLeadByte, &file)) {
        case FileScan::Found:
            break;
        case FileScan::NoArgument:
            return kExitNoFileArgument;
        case FileScan::TooLong:
            return ERROR_FILENAME_EXCED_RANGE;
    }
    char buffer[kFileBufferSize] = {};
    file.copy(buffer, sizeof(buffer) - 1);

    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    // The process ends right after the call: the start must be complete by then, and nobody would see an error.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = nullptr;
    info.lpFile = buffer;
    info.lpParameters = "";
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOW;
    if (ShellExecuteExA(&info)) {
        return 0;
    }
    const DWORD error = GetLastError();
    // A failure must never end with 0; should the shell set no error code, its own result is the nearest one (its
    // SE_ERR_ values up to 32 share their numbers with the system's error codes for the same causes).
    if (error != ERROR_SUCCESS) {
        return static_cast<int>(error);
    }
    const INT_PTR shellResult = reinterpret_cast<INT_PTR>(info.hInstApp);
    return shellResult > 0 && shellResult <= 32 ? static_cast<int>(shellResult) : ERROR_GEN_FAILURE;
}
