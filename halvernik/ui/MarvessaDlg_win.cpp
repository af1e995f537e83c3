// Halvernik's main window: initialisation, system menu, painting, status colour, Exit and the mode buttons.
#include "MarvessaDlg.h"

#include "AboutDlg.h"
#include "AdminRights.h"
#include "DialogSteps.h"
#include "AppState.h"
#include "Clock.h"
#include "ModeChange.h"
#include "Module.h"
#include "Network.h"
#include "Nimbrel.h"
#include "SchTask.h"
#include "resource.h"
#include "RunSettings.h"
#include "SettingKeys.h"

CMarvessaDlg::CMarvessaDlg()
    : CDialogEx(IDD_MAIN), m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

CMarvessaDlg::~CMarvessaDlg() = default;  // icons loaded by LoadIcon are shared and never destroyed

MessageMap CMarvessaDlg::GetMessageMap() const {
    static const MessageMapEntry kMap[] = {
        msgmap::SysCommand<&CMarvessaDlg::OnSysCommand>(),
        msgmap::Paint<&CMarvessaDlg::OnPaint>(),
        msgmap::QueryDragIcon<&CMarvessaDlg::OnQueryDragIcon>(),
        msgmap::Clicked<IDCANCEL, &CMarvessaDlg::OnBnClickedCancel>(),
        msgmap::Timer<&CMarvessaDlg::OnTimer>(),
        msgmap::Clicked<IDC_ROAMING, &CMarvessaDlg::OnBnClickedRoaming>(),
        msgmap::Clicked<IDC_NON_ROAMING, &CMarvessaDlg::OnBnClickedNonRoaming>(),
        msgmap::ShowWindow<&CMarvessaDlg::OnShowWindow>(),
        msgmap::CtlColor<&CMarvessaDlg::OnCtlColor>(),
        msgmap::Clicked<IDC_SET_DHCP, &CMarvessaDlg::OnBnClickedSetDhcp>(),
        msgmap::QueryEndSession<&CMarvessaDlg::OnQueryEndSession>(),
        msgmap::EndSession<&CMarvessaDlg::OnEndSession>(),
    };
    return MakeMessageMap(kMap);
}

BOOL CMarvessaDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    if (HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE)) {
        char aboutText[256] = {};
        if (LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, aboutText, sizeof(aboutText)) > 0 && aboutText[0]) {
            AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutText);
        }
    }

    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    SetWindowTextA(m_hWnd, g_strTitle.c_str());

    fnLoadRunSettings();

    // A run resumed after the restart of a mode change takes the box kind from the settings and asks nothing.
    if (fnReadSetting(setting::kModule) != 0 && fnReadSetting(setting::kRun) != 0) {
        g_nModuleType = fnReadSetting(setting::kModule) == 1 ? 0 : 1;
        return TRUE;
    }

    CModule module;
    if (module.DoModal() == IDCANCEL) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    return TRUE;
}

void CMarvessaDlg::OnSysCommand(UINT command, LPARAM lParam) {
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    CDialogEx::OnSysCommand(command, lParam);
}

void CMarvessaDlg::OnPaint() {
    if (!m_hWnd || !IsIconic(m_hWnd)) {
        CDialogEx::OnPaint();
        return;
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const POINT origin = fnCentredIconOrigin(client, cx, cy);
    DrawIcon(dc, origin.x, origin.y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

POINT fnCentredIconOrigin(const RECT& client, int cx, int cy) {
    const int width = static_cast<int>(client.right - client.left);
    const int height = static_cast<int>(client.bottom - client.top);
    return {(width - cx + 1) / 2, (height - cy + 1) / 2};
}

HCURSOR CMarvessaDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

HBRUSH CMarvessaDlg::OnCtlColor(HDC dc, HWND control, UINT kind) {
    HBRUSH brush = CDialogEx::OnCtlColor(dc, control, kind);
    if (control && GetDlgCtrlID(control) == IDC_STATUS) {
        SetTextColor(dc, g_bAlertText == 1 ? RGB(255, 0, 0) : RGB(0, 0, 0));
    }
    return brush;
}

void CMarvessaDlg::OnBnClickedCancel() {
    EndChange();
    KillTimer(TIMER_FIND_PORT);
    KillTimer(TIMER_COUNTDOWN);
    KillTimer(TIMER_EXIT);
    fnNBSPClosePort();
    // Left now, a registered task would start Halvernik with the highest rights at every later logon.
    fnClearRunMark();
    fnSleep(100);
    CDialogEx::OnCancel();
}

void CMarvessaDlg::OnBnClickedRoaming() {
    if (!fnCheckAdminRights()) {
        return;
    }
    g_bRoaming = 1;
    const std::string hubWritten = fnSetManualHub(*this);
    EnableItem(IDC_ROAMING, false);
    fnSetMode(*this, hubWritten);
}

void CMarvessaDlg::OnBnClickedNonRoaming() {
    if (!fnCheckAdminRights()) {
        return;
    }
    g_bRoaming = 0;
    EnableItem(IDC_NON_ROAMING, false);
    fnSetMode(*this);
}

void CMarvessaDlg::OnBnClickedSetDhcp() {
    if (!fnCheckAdminRights()) {
        return;
    }
    fnSetDhcp(*this);
}
