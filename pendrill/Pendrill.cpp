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

    fnRunFileArguments();
    // No main window: the framework ends the program here.
    return FALSE;
}

void fnRunFileArguments() {
    std::string file;
    if (!fnScanFileArgument(GetCommandLineA(), AfxIsLeadByte, &file)) {
        return;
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
    ShellExecuteExA(&info);
}
