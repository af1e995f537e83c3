// A small dialog framework over plain Win32: application object, modal dialogs from .rc templates, message maps.
#pragma once

#include <windows.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <string>

#include "PathText.h"
#include "Seam.h"

#ifndef ID_HELP
#define ID_HELP 0xE146  // 57670, the conventional help command
#endif

// Restart-manager support flag: re-register the process so that a restart after an update brings it back.
constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

class CDialogEx;

// ---------------------------------------------------------------------------------------------------------------
// Application object. Exactly one derived object lives for the whole process; WinMain (in WinApp_win.cpp) runs its
// InitInstance and ends the process with ExitInstance's code.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Base initialisation: registers with the restart manager when m_dwRestartManagerSupportFlags asks for it.
    // Returning FALSE from an override ends the process without a message loop.
    virtual BOOL InitInstance();
    // Message loop for applications whose InitInstance returned TRUE.
    virtual int Run();
    virtual int ExitInstance();

    void SetRegistryKey(const char* key);
    const std::string& GetRegistryKey() const { return m_strRegistryKey; }

    // Application commands (a per-class table like the dialogs' message maps).
    struct CommandMapEntry {
        UINT id;
        void (CWinApp::*handler)();
    };
    struct CommandMap {
        const CommandMapEntry* entries;
        std::size_t count;
    };
    virtual CommandMap GetCommandMap() const { return {nullptr, 0}; }
    // Runs the handler mapped to the command; false when the command is not in the map.
    bool OnCmdMsg(UINT id);
    // Default help handler: no help file ships, so there is nothing to open.
    void OnHelp() {}

    // The single application object, or null in programs without one (unit tests).
    static CWinApp* GetApp() { return s_pApp; }
    // The executable's file name without folder and extension.
    static std::string GetAppName();

    DWORD m_dwRestartManagerSupportFlags = 0;
    CDialogEx* m_pMainWnd = nullptr;
    int m_nExitCode = 0;
    // What the process ends with after a fault, whatever m_nExitCode says.
    int m_nFaultExitCode = 1;
    bool m_bRegisteredForRestart = false;

private:
    std::string m_strRegistryKey;
    static CWinApp* s_pApp;
};

inline CWinApp* AfxGetApp() {
    return CWinApp::GetApp();
}

// The shell manager of the framework; the programs create one at start-up and use nothing of it.
class CShellManager {
public:
    CShellManager() = default;
    CShellManager(const CShellManager&) = delete;
    CShellManager& operator=(const CShellManager&) = delete;
};

// Hosting of ActiveX controls in dialogs; no dialog of ours holds one.
inline void AfxEnableControlContainer() {}

// A message box with one OK button, owned by this thread's active window, captioned with GetAppName().
int AfxMessageBox(const char* text);
namespace seams {
// What AfxMessageBox shows, and the button it returns: MessageBoxA owned by the active window.
extern Seam<int(const std::string& text, const std::string& caption)> messageBox;
}  // namespace seams

// The dialog framework's name for fnIsLeadByte (PathText.h), for the code that shows something.
bool AfxIsLeadByte(unsigned char byte);

// A fault is an exception that reached the framework from a handler or from start-up. The framework keeps it out
// of the system's code, hands one line saying where it happened and what it was to the fault hook (the
// application's log; the framework has none of its own), ends every dialog of the program with IDABORT and
// makes the entry point return the application's m_nFaultExitCode. Nothing is shown to the operator.
using FaultHook = std::function<void(const std::string& text)>;
void AfxSetFaultHook(FaultHook hook);
// Whether a fault has happened in this process. Tests start from a clean state with AfxResetFault().
bool AfxFaultOccurred();
void AfxResetFault();
// Records a fault: where is what was running ("start-up", "dialog 102, BN_CLICKED of control 1002").
void AfxReportFault(const std::string& where, const std::exception_ptr& fault);

// The entry point's first step: later loads by bare name look in the system folder only where Windows can be told
// so, and each system library the programs delay-load then loads at its first call; where it cannot, every one of
// them is loaded from the system folder now, before anything else could ask for it by name (SystemLibraries_win.cpp).
void AfxLoadSystemLibraries();
// What a structured exception was, for the fault line: a system library or function that the delay-load hook could
// not give ("the system library wtsapi32.dll could not be loaded from the system folder (error 126)"), else its
// code and address.
std::string AfxDescribeStructuredException(const EXCEPTION_RECORD& record);

// ---------------------------------------------------------------------------------------------------------------
// Message maps. Each dialog class lists, in a static table, which message (or which button's click) goes to which
// member handler; anything not listed gets the dialog manager's default processing.
struct MessageMapEntry {
    UINT message;   // WM_..., WM_CTLCOLORMSGBOX for every WM_CTLCOLOR*, WM_COMMAND for a BN_CLICKED entry
    int controlId;  // WM_COMMAND entries only
    // Calls the handler; result is the dialog procedure's return value.
    void (*invoke)(CDialogEx& dlg, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
};

struct MessageMap {
    const MessageMapEntry* entries;
    std::size_t count;
};

template <std::size_t N>
MessageMap MakeMessageMap(const MessageMapEntry (&entries)[N]) {
    return {entries, N};
}

namespace msgmap {

template <class M>
struct ClassOf;
template <class T, class R, class... A>
struct ClassOf<R (T::*)(A...)> {
    using type = T;
};

// void OnTimer(UINT_PTR id)
template <auto Handler>
MessageMapEntry Timer() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_TIMER, 0, [](CDialogEx& d, UINT, WPARAM wp, LPARAM, INT_PTR&) {
                (static_cast<T&>(d).*Handler)(static_cast<UINT_PTR>(wp));
            }};
}

// void OnShowWindow(BOOL show, UINT status)
template <auto Handler>
MessageMapEntry ShowWindow() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_SHOWWINDOW, 0, [](CDialogEx& d, UINT, WPARAM wp, LPARAM lp, INT_PTR&) {
                (static_cast<T&>(d).*Handler)(static_cast<BOOL>(wp), static_cast<UINT>(lp));
            }};
}

// HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind), kind one of CTLCOLOR_MSGBOX .. CTLCOLOR_STATIC
template <auto Handler>
MessageMapEntry CtlColor() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_CTLCOLORMSGBOX, 0, [](CDialogEx& d, UINT message, WPARAM wp, LPARAM lp, INT_PTR& result) {
                const UINT kind = message - WM_CTLCOLORMSGBOX;
                result = reinterpret_cast<INT_PTR>(
                    (static_cast<T&>(d).*Handler)(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp), kind));
            }};
}

// void OnSysCommand(UINT command, LPARAM lParam)
template <auto Handler>
MessageMapEntry SysCommand() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_SYSCOMMAND, 0, [](CDialogEx& d, UINT, WPARAM wp, LPARAM lp, INT_PTR&) {
                (static_cast<T&>(d).*Handler)(static_cast<UINT>(wp), lp);
            }};
}

// void OnPaint()
template <auto Handler>
MessageMapEntry Paint() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_PAINT, 0, [](CDialogEx& d, UINT, WPARAM, LPARAM, INT_PTR&) { (static_cast<T&>(d).*Handler)(); }};
}

// HCURSOR OnQueryDragIcon()
template <auto Handler>
MessageMapEntry QueryDragIcon() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_QUERYDRAGICON, 0, [](CDialogEx& d, UINT, WPARAM, LPARAM, INT_PTR& result) {
                result = reinterpret_cast<INT_PTR>((static_cast<T&>(d).*Handler)());
            }};
}

// BOOL OnQueryEndSession(LPARAM reasons): TRUE lets the session end. A dialog procedure hands a message's own
// result back through DWLP_MSGRESULT; returning FALSE would leave the message to the default processing, which
// answers TRUE.
template <auto Handler>
MessageMapEntry QueryEndSession() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_QUERYENDSESSION, 0, [](CDialogEx& d, UINT, WPARAM, LPARAM lp, INT_PTR& result) {
                const BOOL mayEnd = (static_cast<T&>(d).*Handler)(lp);
                SetWindowLongPtrA(static_cast<T&>(d).GetSafeHwnd(), DWLP_MSGRESULT, mayEnd);
                result = TRUE;
            }};
}

// void OnEndSession(BOOL ending, LPARAM reasons)
template <auto Handler>
MessageMapEntry EndSession() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_ENDSESSION, 0, [](CDialogEx& d, UINT, WPARAM wp, LPARAM lp, INT_PTR&) {
                (static_cast<T&>(d).*Handler)(static_cast<BOOL>(wp), lp);
            }};
}

// void OnBnClickedX(), for BN_CLICKED of control Id
template <int Id, auto Handler>
MessageMapEntry Clicked() {
    using T = typename ClassOf<decltype(Handler)>::type;
    return {WM_COMMAND, Id, [](CDialogEx& d, UINT, WPARAM, LPARAM, INT_PTR&) { (static_cast<T&>(d).*Handler)(); }};
}

}  // namespace msgmap

// ---------------------------------------------------------------------------------------------------------------
// A dialog from a template in the executable's resources.
class CDialogEx {
public:
    explicit CDialogEx(UINT templateId, HWND parent = nullptr);
    virtual ~CDialogEx();
    CDialogEx(const CDialogEx&) = delete;
    CDialogEx& operator=(const CDialogEx&) = delete;

    // Runs the dialog modally; the result of EndDialog, or -1 when the dialog cannot be created.
    INT_PTR DoModal();
    // Creates the dialog modeless (unit tests drive it by calling its handlers); false on failure.
    bool Create();
    void DestroyWindow();
    void EndDialog(int result);

    HWND GetSafeHwnd() const { return m_hWnd; }
    UINT GetTemplateId() const { return m_nTemplateId; }
    // Whether EndDialog was called, and with which result (modeless dialogs stay open; tests read these).
    bool HasEnded() const { return m_bEnded; }
    int GetEndResult() const { return m_nEndResult; }

    // Window timers, tracked so that tests can see which are armed.
    void SetTimer(UINT_PTR id, UINT milliseconds);
    void KillTimer(UINT_PTR id);
    bool IsTimerArmed(UINT_PTR id) const { return m_armedTimers.count(id) != 0; }
    UINT GetTimerPeriod(UINT_PTR id) const;

    // Controls by id.
    void SetItemText(int id, const char* text);
    std::string GetItemText(int id) const;
    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;
    HWND GetItem(int id) const;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual MessageMap GetMessageMap() const { return {nullptr, 0}; }

    // Default handlers: the processing that the dialog manager gives the message. Derived handlers call them for
    // "the base class's" behaviour.
    void OnTimer(UINT_PTR id);
    void OnShowWindow(BOOL show, UINT status);
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind);
    void OnSysCommand(UINT command, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();

    HWND m_hWnd = nullptr;

private:
    friend INT_PTR RunModalLoop(CDialogEx& dialog);
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    HWND OwnerWindow() const;

    UINT m_nTemplateId;
    HWND m_hParent;
    bool m_bModal = false;
    bool m_bEnded = false;
    int m_nEndResult = 0;
    std::map<UINT_PTR, UINT> m_armedTimers;
};

namespace seams {
// The modal loop of DoModal (DialogBoxParamA from the dialog's template), and the dialog's result.
extern Seam<INT_PTR(CDialogEx& dialog)> modalLoop;
}  // namespace seams
