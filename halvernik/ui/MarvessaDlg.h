// Halvernik's main window: box status, adapter address, the mode buttons and Exit.
#pragma once

#include "Framework.h"
#include "SessionEnd.h"

class CMarvessaDlg : public CDialogEx {
public:
    CMarvessaDlg();
    ~CMarvessaDlg() override;

    HICON GetIcon() const { return m_hIcon; }

    // Message handlers; public so that the mode change and the tests can drive the dialog directly.
    void OnSysCommand(UINT command, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedCancel();
    void OnTimer(UINT_PTR id);
    void OnBnClickedRoaming();
    void OnBnClickedNonRoaming();
    void OnShowWindow(BOOL show, UINT status);
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind);
    void OnBnClickedSetDhcp();
    BOOL OnQueryEndSession(LPARAM reasons);
    void OnEndSession(BOOL ending, LPARAM reasons);

    BOOL OnInitDialog() override;

    // After a change without restart: the reconnection countdown, then the port search. The countdown gives up
    // only after a search ran from here on.
    void StartReconnectionWatch();

    // A mode change from its first step until the box has confirmed it or it ended otherwise (refused, not taken,
    // given up, Exit, or handed to the restart that resumes it): meanwhile the window asks Windows to wait with the
    // end of the session and gives its reason (ChangeGuard_win.cpp). EndChange outside a change does nothing.
    void BeginChange(bool roaming);
    void EndChange();
    ChangeStage GetChangeStage() const { return m_changeStage; }

protected:
    MessageMap GetMessageMap() const override;

private:
    void OnPortSearchTick();
    void OnCountdownTick();
    void OnRebootTick();
    void OnScanCountTick();
    void OnExitTick();

    HICON m_hIcon;
    // A port search ran since the window was shown: the countdown gives up only after one did.
    bool m_bSearchedSinceShown = false;
    ChangeStage m_changeStage = ChangeStage::kNone;
    bool m_bChangeRoaming = false;
};

// Top left corner at which an icon of cx by cy pixels sits centred in a client area: (extent - size + 1) / 2 on
// each axis, truncated toward zero, so a client area smaller than the icon gives a negative corner.
POINT fnCentredIconOrigin(const RECT& client, int cx, int cy);

// Device watch (DeviceWatch_win.cpp).
// Reads the box's mode after a successful port search and updates the window.
void fnCheckDeviceStatus(CMarvessaDlg& dlg);
// Reads and shows the box's version; false when the library reports a failed read.
bool fnShowDeviceVersion(CMarvessaDlg& dlg);
// Stops the search timers and shows text as an alert (red while it is being set).
void fnShowAlert(CMarvessaDlg& dlg, const char* text);
