// Application object, process entry point and the framework's message box.
#include "Framework.h"

#include <utility>

CWinApp* CWinApp::s_pApp = nullptr;

namespace {

FaultHook& FaultHookSlot() {
    static FaultHook hook;
    return hook;
}

bool g_bFaulted = false;

std::string DescribeFault(const std::exception_ptr& fault) {
    try {
        if (fault) {
            std::rethrow_exception(fault);
        }
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "an exception without a text";
}

}  // namespace

CWinApp::CWinApp() {
    s_pApp = this;
}

CWinApp::~CWinApp() {
    if (s_pApp == this) {
        s_pApp = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
        // No command line of our own: a restarted copy starts like one the operator started.
        m_bRegisteredForRestart = SUCCEEDED(RegisterApplicationRestart(nullptr, 0));
    }
    return TRUE;
}

int CWinApp::Run() {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    return m_nExitCode;
}

void CWinApp::SetRegistryKey(const char* key) {
    m_strRegistryKey = key ? key : "";
}

bool CWinApp::OnCmdMsg(UINT id) {
    const CommandMap map = GetCommandMap();
    for (std::size_t i = 0; i < map.count; ++i) {
        if (map.entries[i].id == id) {
            (this->*map.entries[i].handler)();
            return true;
        }
    }
    return false;
}

std::string CWinApp::GetAppName() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return fnFileTitle(std::string_view(path, length < MAX_PATH ? length : MAX_PATH), AfxIsLeadByte);
}

bool AfxIsLeadByte(unsigned char byte) {
    return fnIsLeadByte(byte);
}

namespace {

int ShowMessageBox(const std::string& text, const std::string& caption) {
    return MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK);
}

}  // namespace

Seam<int(const std::string& text, const std::string& caption)> seams::messageBox{&ShowMessageBox};

int AfxMessageBox(const char* text) {
    return seams::messageBox(text ? text : "", CWinApp::GetAppName());
}

void AfxSetFaultHook(FaultHook hook) {
    FaultHookSlot() = std::move(hook);
}

bool AfxFaultOccurred() {
    return g_bFaulted;
}

void AfxResetFault() {
    g_bFaulted = false;
}

void AfxReportFault(const std::string& where, const std::exception_ptr& fault) {
    g_bFaulted = true;
    if (CWinApp* app = CWinApp::GetApp()) {
        app->m_nExitCode = app->m_nFaultExitCode;
    }
    try {
        if (FaultHookSlot()) {
            FaultHookSlot()("Fault in " + where + ": " + DescribeFault(fault));
        }
    } catch (...) {
        // The log itself failed: the program ends all the same.
    }
}

// The entry point lives in this file on purpose: the application object's constructor pulls this object file
// into the program, so the linker finds WinMain when the C runtime asks for it after our libraries were scanned.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    AfxLoadSystemLibraries();
    CWinApp* app = CWinApp::GetApp();
    if (!app) {
        return 1;
    }
    try {
        const int code = app->InitInstance() ? app->Run() : app->ExitInstance();
        return AfxFaultOccurred() ? app->m_nFaultExitCode : code;
    } catch (...) {
        // A fault that a dialog procedure caught was reported there; this one escaped start-up itself.
        AfxReportFault("start-up", std::current_exception());
        return app->m_nFaultExitCode;
    }
}
