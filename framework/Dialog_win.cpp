// Dialogs from resource templates: the static dialog procedure, message-map dispatch and control helpers.
#include "Framework.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Which handler a message went to, in the words of the message map, for the fault line in the log.
std::string DescribeMessage(UINT templateId, UINT message, WPARAM wParam) {
    char text[96] = {};
    const int id = static_cast<int>(LOWORD(wParam));
    switch (message) {
        case WM_INITDIALOG:
            std::snprintf(text, sizeof(text), "dialog %u, WM_INITDIALOG", templateId);
            break;
        case WM_COMMAND:
            std::snprintf(text, sizeof(text), "dialog %u, BN_CLICKED of control %d", templateId, id);
            break;
        case WM_TIMER:
            std::snprintf(text, sizeof(text), "dialog %u, WM_TIMER %u", templateId, static_cast<unsigned>(wParam));
            break;
        case WM_SYSCOMMAND:
            std::snprintf(text, sizeof(text), "dialog %u, WM_SYSCOMMAND 0x%04X", templateId,
                          static_cast<unsigned>(wParam));
            break;
        case WM_SHOWWINDOW:
            std::snprintf(text, sizeof(text), "dialog %u, WM_SHOWWINDOW", templateId);
            break;
        case WM_PAINT:
            std::snprintf(text, sizeof(text), "dialog %u, WM_PAINT", templateId);
            break;
        case WM_QUERYENDSESSION:
            std::snprintf(text, sizeof(text), "dialog %u, WM_QUERYENDSESSION", templateId);
            break;
        case WM_ENDSESSION:
            std::snprintf(text, sizeof(text), "dialog %u, WM_ENDSESSION", templateId);
            break;
        default:
            if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
                std::snprintf(text, sizeof(text), "dialog %u, WM_CTLCOLOR", templateId);
            } else {
                std::snprintf(text, sizeof(text), "dialog %u, message 0x%04X", templateId, message);
            }
            break;
    }
    return text;
}

}  // namespace

CDialogEx::CDialogEx(UINT templateId, HWND parent) : m_nTemplateId(templateId), m_hParent(parent) {}

CDialogEx::~CDialogEx() {
    DestroyWindow();
}

HWND CDialogEx::OwnerWindow() const {
    if (m_hParent) {
        return m_hParent;
    }
    // Dialogs without a parent belong to the application's main window: they stay above it and disable it meanwhile.
    CWinApp* app = CWinApp::GetApp();
    if (app && app->m_pMainWnd && app->m_pMainWnd != this) {
        return app->m_pMainWnd->GetSafeHwnd();
    }
    return nullptr;
}

INT_PTR CDialogEx::DoModal() {
    // After a fault the program is ending: a handler that goes on after its nested dialog ended opens no other.
    if (AfxFaultOccurred()) {
        return IDABORT;
    }
    return seams::modalLoop(*this);
}

INT_PTR RunModalLoop(CDialogEx& dialog) {
    dialog.m_bEnded = false;
    dialog.m_bModal = true;
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(dialog.m_nTemplateId), dialog.OwnerWindow(),
                        &CDialogEx::DialogProc, reinterpret_cast<LPARAM>(&dialog));
    dialog.m_bModal = false;
    return result;
}

Seam<INT_PTR(CDialogEx& dialog)> seams::modalLoop{&RunModalLoop};

bool CDialogEx::Create() {
    m_bEnded = false;
    m_bModal = false;
    HWND hwnd = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nTemplateId), OwnerWindow(),
                                   &CDialogEx::DialogProc, reinterpret_cast<LPARAM>(this));
    return hwnd != nullptr;
}

void CDialogEx::DestroyWindow() {
    if (m_hWnd) {
        ::DestroyWindow(m_hWnd);  // WM_NCDESTROY clears m_hWnd
        m_hWnd = nullptr;
    }
    m_armedTimers.clear();
}

void CDialogEx::EndDialog(int result) {
    m_bEnded = true;
    m_nEndResult = result;
    if (m_bModal && m_hWnd) {
        ::EndDialog(m_hWnd, result);
    }
}

void CDialogEx::SetTimer(UINT_PTR id, UINT milliseconds) {
    if (m_hWnd) {
        ::SetTimer(m_hWnd, id, milliseconds, nullptr);
    }
    m_armedTimers[id] = milliseconds;
}

void CDialogEx::KillTimer(UINT_PTR id) {
    if (m_hWnd) {
        ::KillTimer(m_hWnd, id);
    }
    m_armedTimers.erase(id);
}

UINT CDialogEx::GetTimerPeriod(UINT_PTR id) const {
    const auto it = m_armedTimers.find(id);
    return it == m_armedTimers.end() ? 0 : it->second;
}

HWND CDialogEx::GetItem(int id) const {
    return m_hWnd ? GetDlgItem(m_hWnd, id) : nullptr;
}

void CDialogEx::SetItemText(int id, const char* text) {
    if (HWND item = GetItem(id)) {
        SetWindowTextA(item, text ? text : "");
    }
}

std::string CDialogEx::GetItemText(int id) const {
    HWND item = GetItem(id);
    if (!item) {
        return std::string();
    }
    const int length = GetWindowTextLengthA(item);
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    const int copied = GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
    return std::string(text.data(), copied > 0 ? static_cast<std::size_t>(copied) : 0);
}

void CDialogEx::EnableItem(int id, bool enable) {
    if (HWND item = GetItem(id)) {
        EnableWindow(item, enable ? TRUE : FALSE);
    }
}

bool CDialogEx::IsItemEnabled(int id) const {
    HWND item = GetItem(id);
    return item && IsWindowEnabled(item);
}

// The default handlers hand the message to the default window processing, which is what the dialog manager
// would have done had the dialog not handled it.
void CDialogEx::OnTimer(UINT_PTR id) {
    if (m_hWnd) {
        DefWindowProcA(m_hWnd, WM_TIMER, id, 0);
    }
}

void CDialogEx::OnShowWindow(BOOL show, UINT status) {
    if (m_hWnd) {
        DefWindowProcA(m_hWnd, WM_SHOWWINDOW, static_cast<WPARAM>(show), static_cast<LPARAM>(status));
    }
}

HBRUSH CDialogEx::OnCtlColor(HDC dc, HWND control, UINT kind) {
    if (!m_hWnd) {
        return nullptr;
    }
    return reinterpret_cast<HBRUSH>(DefWindowProcA(m_hWnd, WM_CTLCOLORMSGBOX + kind, reinterpret_cast<WPARAM>(dc),
                                                   reinterpret_cast<LPARAM>(control)));
}

void CDialogEx::OnSysCommand(UINT command, LPARAM lParam) {
    if (m_hWnd) {
        DefWindowProcA(m_hWnd, WM_SYSCOMMAND, command, lParam);
    }
}

void CDialogEx::OnPaint() {
    if (m_hWnd) {
        DefWindowProcA(m_hWnd, WM_PAINT, 0, 0);
    }
}

HCURSOR CDialogEx::OnQueryDragIcon() {
    if (!m_hWnd) {
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(DefWindowProcA(m_hWnd, WM_QUERYDRAGICON, 0, 0));
}

INT_PTR CDialogEx::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        return OnInitDialog();
    }
    int controlId = 0;
    UINT key = message;
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        key = WM_CTLCOLORMSGBOX;
    } else if (message == WM_COMMAND) {
        if (HIWORD(wParam) != BN_CLICKED) {
            return FALSE;
        }
        controlId = LOWORD(wParam);
    }
    const MessageMap map = GetMessageMap();
    for (std::size_t i = 0; i < map.count; ++i) {
        const MessageMapEntry& entry = map.entries[i];
        if (entry.message == key && (key != WM_COMMAND || entry.controlId == controlId)) {
            INT_PTR result = TRUE;
            entry.invoke(*this, message, wParam, lParam, result);
            return result;
        }
    }
    if (message == WM_COMMAND) {
        switch (controlId) {
            case IDOK:
                OnOK();
                return TRUE;
            case IDCANCEL:
                OnCancel();
                return TRUE;
            default:
                if (CWinApp* app = CWinApp::GetApp()) {
                    return app->OnCmdMsg(static_cast<UINT>(controlId)) ? TRUE : FALSE;
                }
                return FALSE;
        }
    }
    return FALSE;
}

INT_PTR CALLBACK CDialogEx::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialogEx* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialogEx*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->m_hWnd = hwnd;
    } else {
        self = reinterpret_cast<CDialogEx*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    if (!self) {
        return FALSE;  // messages before WM_INITDIALOG: the dialog manager's defaults
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
        self->m_armedTimers.clear();  // the system ends a window's timers with the window
        return FALSE;
    }
    // A modal dialog that has ended is not shown again. Windows destroys a dialog ended during WM_INITDIALOG "before
    // it is shown and before the input focus is set" (EndDialog's reference page); Wine shows it all the same when
    // its template is visible by style (the main window's is), and the show handler would then arm timers, read
    // the adapter or remove the task for a window that is already going. The show is kept from happening at all.
    if (self->m_bModal && self->m_bEnded) {
        if (message == WM_SHOWWINDOW && wParam) {
            return TRUE;
        }
        if (message == WM_WINDOWPOSCHANGING && lParam) {
            reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
            return FALSE;
        }
    }
    // An exception must not unwind through the system's code that called us. A fault leaves the program in a
    // state nobody planned for: it is logged and every dialog ends, the one it happened in first, then each one
    // whose nested modal run it was, as their handlers return.
    INT_PTR result = FALSE;
    try {
        result = self->Dispatch(message, wParam, lParam);
    } catch (...) {
        AfxReportFault(DescribeMessage(self->m_nTemplateId, message, wParam), std::current_exception());
        result = FALSE;
    }
    if (AfxFaultOccurred() && !self->m_bEnded) {
        self->EndDialog(IDABORT);
    }
    return result;
}
