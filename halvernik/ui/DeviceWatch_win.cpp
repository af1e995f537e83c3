// Device watch of the main window: the show-window start, the five timers, status and version of the box.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "AppState.h"
#include "BoxQuery.h"
#include "Clock.h"
#include "DialogSteps.h"
#include "EventReport.h"
#include "MarvessaDlg.h"
#include "ModeChange.h"
#include "Network.h"
#include "Nimbrel.h"
#include "SchTask.h"
#include "Settings.h"
#include "WatchLogic.h"
#include "resource.h"
#include "SettingKeys.h"

namespace {

// The version last shown in the caption: a confirmation's event names it without asking the box again.
std::string& ShownVersion() {
    static std::string shown;
    return shown;
}

bool RunIsOne() {
    return fnReadSetting(setting::kRun) == 1;
}

void RedrawNow(HWND hwnd) {
    if (hwnd) {
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

LocalCalendarTime CalendarOf(const SYSTEMTIME& time) {
    return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

void KillSearchTimers(CMarvessaDlg& dlg) {
    dlg.KillTimer(TIMER_SCAN_COUNT);
    dlg.KillTimer(TIMER_COUNTDOWN);
    dlg.KillTimer(TIMER_FIND_PORT);
}

}  // namespace

void CMarvessaDlg::OnShowWindow(BOOL show, UINT status) {
    CDialogEx::OnShowWindow(show, status);
    m_bSearchedSinceShown = false;
    if (RunIsOne()) {
        fnLoadModeTime();
        SetTimer(TIMER_COUNTDOWN, TIMER_COUNTDOWN_MS);
        fnDelSchTask();
    } else {
        SetTimer(TIMER_SCAN_COUNT, TIMER_SCAN_COUNT_MS);
    }
    char macText[200] = {};
    fnLoadNetworkInfo(*this, macText);
    macText[sizeof(macText) - 1] = '\0';
    SetItemText(IDC_IP, g_szIpAddress);
    SetItemText(IDC_MAC, macText);
    std::memset(g_szPortName, 0, sizeof(g_szPortName));
    EnableItem(IDC_ROAMING, false);
    EnableItem(IDC_NON_ROAMING, false);
    SetTimer(TIMER_FIND_PORT, TIMER_FIND_PORT_MS);
}

void CMarvessaDlg::StartReconnectionWatch() {
    if (m_changeStage == ChangeStage::kSwitching) {
        m_changeStage = ChangeStage::kWatching;
    }
    m_bSearchedSinceShown = false;
    SetTimer(TIMER_COUNTDOWN, TIMER_COUNTDOWN_MS);
    SetTimer(TIMER_FIND_PORT, TIMER_FIND_PORT_MS);
}

void CMarvessaDlg::OnTimer(UINT_PTR id) {
    switch (id) {
        case TIMER_FIND_PORT:
            OnPortSearchTick();
            break;
        case TIMER_COUNTDOWN:
            OnCountdownTick();
            break;
        case TIMER_REBOOT:
            OnRebootTick();
            break;
        case TIMER_SCAN_COUNT:
            OnScanCountTick();
            break;
        case TIMER_EXIT:
            OnExitTick();
            break;
        default:
            break;
    }
    CDialogEx::OnTimer(id);
}

void CMarvessaDlg::OnPortSearchTick() {
    m_bSearchedSinceShown = true;
    std::memset(g_szPortName, 0, sizeof(g_szPortName));
    if (const std::optional<std::string> port = fnFindBoxPort(g_nModuleType)) {
        port->copy(g_szPortName, sizeof(g_szPortName) - 1);
        fnCheckDeviceStatus(*this);
    }
    fnSleep(0);
}

void CMarvessaDlg::OnCountdownTick() {
    SYSTEMTIME now = {};
    fnGetLocalTime(&now);
    const int remaining = fnRemainingSeconds(CalendarOf(now), CalendarOf(g_tmModeSet));
    char text[100] = {};
    std::snprintf(text, sizeof(text), " Expected to be connected in %d s", remaining);
    SetItemText(IDC_STATUS, text);
    RedrawNow(m_hWnd);
    if (remaining == 0) {
        // A restart and a logon can outlast the whole window: the box is looked for once before giving up, and
        // a box found then confirms the change as usual.
        if (!m_bSearchedSinceShown) {
            OnPortSearchTick();
            if (!IsTimerArmed(TIMER_COUNTDOWN)) {
                return;
            }
        }
        // The countdown runs only with a change pending: the box did not confirm it, and the watch gives up.
        EndChange();
        fnReportBoxNotConfirmed("Cannot found device, please reboot system", g_nModuleType);
        fnShowAlert(*this, " Cannot found device, please reboot system");
    }
}

void CMarvessaDlg::OnRebootTick() {
    // The restart is the change's own next step: the window never asks Windows to wait for itself.
    EndChange();
    KillSearchTimers(*this);
    KillTimer(TIMER_EXIT);
    // TIMER_REBOOT stays armed: the request repeats until the system goes down.
    fnNBOSSystemOff(1, 1);
}

void CMarvessaDlg::OnScanCountTick() {
    ++g_nScanCount;
    char text[100] = {};
    std::snprintf(text, sizeof(text), "Scanning for Port...%d", g_nScanCount);
    SetItemText(IDC_STATUS, text);
    RedrawNow(m_hWnd);
    if (g_nScanCount == g_nScanTime) {
        fnReportBoxNotFound("Cannot found device", g_nModuleType);
        fnShowAlert(*this, "Cannot found device");
    }
    RedrawNow(m_hWnd);
}

void CMarvessaDlg::OnExitTick() {
    EndChange();
    KillSearchTimers(*this);
    fnClearRunMark();
    EndDialog(IDOK);
}

void fnShowAlert(CMarvessaDlg& dlg, const char* text) {
    KillSearchTimers(dlg);
    // The status line is drawn red only by the paint that setting the text causes.
    g_bAlertText = 1;
    dlg.SetItemText(IDC_STATUS, text);
    g_bAlertText = 0;
}

bool fnShowDeviceVersion(CMarvessaDlg& dlg) {
    char shown[kShownVersionSize];
    if (!fnReadDeviceVersion(shown)) {
        return false;
    }
    char caption[200] = {};
    std::snprintf(caption, sizeof(caption), "Version : %s     Port : %s", shown, g_szPortName);
    dlg.SetItemText(IDC_FIND_PORT, caption);
    ShownVersion() = shown;
    return true;
}

namespace {

void ShowModeNotTaken(CMarvessaDlg& dlg, bool reportedRoaming, bool askedRoaming, bool resumed) {
    // The box is in the other mode: saying "successful" and closing would leave the operator believing the change
    // was made. The window stays, shows the mode the box is in and offers the asked mode again.
    const std::string reported = fnModeName(reportedRoaming);
    const std::string line = "The box reports " + reported + " after the change to " +
                             fnModeName(askedRoaming) + ": the change did not take place";
    fnNBLog(g_nLogLevel, 1, static_cast<int>(line.size()), "%s", line.c_str());
    fnReportModeNotTaken(reportedRoaming, askedRoaming, g_szPortName, g_nModuleType);
    g_bModeChanged = 0;
    if (resumed) {
        fnClearRunMark();
    }
    g_bRoaming = reportedRoaming ? 1 : 0;
    g_bAlertText = 1;
    dlg.SetItemText(IDC_STATUS, (" " + reported + " Mode: the change to " + fnModeName(askedRoaming) +
                                 " did not take place").c_str());
    g_bAlertText = 0;
    const bool offered = fnReadSetting(setting::kRun) == 0;
    dlg.EnableItem(IDC_ROAMING, offered && !reportedRoaming);
    dlg.EnableItem(IDC_NON_ROAMING, offered && reportedRoaming);
}

}  // namespace

void fnCheckDeviceStatus(CMarvessaDlg& dlg) {
    const std::optional<int> reported = fnReadBoxStatus();
    if (!reported) {
        return;
    }
    const int status = *reported;
    if (!fnShowDeviceVersion(dlg)) {
        return;
    }
    dlg.KillTimer(TIMER_SCAN_COUNT);
    dlg.KillTimer(TIMER_COUNTDOWN);
    dlg.KillTimer(TIMER_FIND_PORT);
    dlg.KillTimer(TIMER_EXIT);
    fnSleep(500);

    const bool resumed = RunIsOne();
    bool pending = g_bModeChanged == 1 || resumed;
    if (pending) {
        // A Non-Roaming change the box did not answer is accepted now that the box reports the mode.
        if (g_bServiceStepOwed == 1) {
            g_bServiceStepOwed = 0;
            const bool followed = fnFinishOwedServiceStep(status == 1);
            dlg.EndChange();
            if (!followed) {
                AfxMessageBox("The client service could not be changed. See Halvernik.Log.");
            }
        }
        // The box has answered: the change is over, whichever mode it reports.
        dlg.EndChange();
        const std::optional<bool> asked = resumed ? fnAskedModeOfResumedRun() : std::optional<bool>(g_bRoaming == 1);
        if (asked && *asked != (status == 1)) {
            ShowModeNotTaken(dlg, status == 1, *asked, resumed);
            return;
        }
        fnReportModeConfirmed(status == 1, g_szPortName, ShownVersion(), resumed);
    }
    // While the exit tick is pending no second change may start: it would be cut off unconfirmed.
    const bool otherModeOffered = !pending && fnReadSetting(setting::kRun) == 0;
    if (status == 1) {
        if (pending) {
            dlg.SetItemText(IDC_STATUS, "Mode successful changed to Roaming, exiting");
            dlg.SetTimer(TIMER_EXIT, TIMER_EXIT_MS);
        } else {
            dlg.SetItemText(IDC_STATUS, " Roaming Mode");
        }
        g_bRoaming = 1;
        dlg.EnableItem(IDC_ROAMING, false);
        dlg.EnableItem(IDC_NON_ROAMING, otherModeOffered);
    } else {
        if (pending) {
            dlg.SetItemText(IDC_STATUS, "Mode successful changed to Non-Roaming, exiting");
            dlg.SetTimer(TIMER_EXIT, TIMER_EXIT_MS);
        } else {
            dlg.SetItemText(IDC_STATUS, " Non Roaming Mode");
        }
        g_bRoaming = 0;
        dlg.EnableItem(IDC_ROAMING, otherModeOffered);
        dlg.EnableItem(IDC_NON_ROAMING, false);
    }
}
