// Application object, process entry point and the framework's message box.
#include "Framework.h"

#include <utility>

CWinApp* CWinApp::s_pApp = nullptr;

namespace {

MessageBoxHook& MessageBoxHookSlot() {
    static MessageBoxHook hook;
    return hook;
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
    std::string name(path, length < MAX_PATH ? length : MAX_PATH);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

int AfxMessageBox(const char* text) {
    const std::string caption = CWinApp::GetAppName();
    const char* shown = text ? text : "";
    if (MessageBoxHookSlot()) {
        return MessageBoxHookSlot()(shown, caption);
    }
    return MessageBoxA(GetActiveWindow(), shown, caption.c_str(), MB_OK);
}

void AfxSetMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHookSlot() = std::move(hook);
}

// The entry point lives in this file on purpose: the application object's constructor pulls this object file
// into the program, so the linker finds WinMain when the C runtime asks for it after our libraries were scanned.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    CWinApp* app = CWinApp::GetApp();
    if (!app) {
        return 1;
    }
    try {
        if (app->InitInstance()) {
            return app->Run();
        }
        return app->ExitInstance();
    } catch (...) {
        return 1;
    }
}
