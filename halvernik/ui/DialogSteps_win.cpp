// The window's side of the shared steps: message boxes, buttons and the status line around them.
#include "DialogSteps.h"

#include <cstring>
#include <string>

#include "AdminRights.h"
#include "AppState.h"
#include "EventReport.h"
#include "MarvessaDlg.h"
#include "ModeChange.h"
#include "Network.h"
#include "Nimbrel.h"
#include "SchTask.h"
#include "resource.h"
#include "SettingKeys.h"

namespace {

void ShowBox(const std::string& text) {
    AfxMessageBox(text.c_str());
}

// A text into one of the window's zero-filled fixed buffers, cut to fit.
template <std::size_t N>
void CopyInto(char (&buffer)[N], const std::string& text) {
    std::memset(buffer, 0, N);
    text.copy(buffer, N - 1);
}

}  // namespace

bool fnCheckAdminRights() {
    if (fnModeChangeAllowed()) {
        return true;
    }
    AfxMessageBox(kAdminRightsNeeded);
    return false;
}

void fnLoadNetworkInfo(CMarvessaDlg& dlg, char (&macText)[200]) {
    const NetworkReading network = fnReadNetworkInfo();
    CopyInto(g_szIpAddress, network.adapter.ip);
    CopyInto(macText, network.adapter.mac);
    CopyInto(g_szHubIniPath, network.hubIniPath);
    if (network.hubOffered) dlg.EnableItem(IDC_SET_DHCP, true);
}

std::string fnSetManualHub(CMarvessaDlg& dlg) {
    const std::string written = fnWriteManualHub(g_szIpAddress, g_szHubIniPath);
    // The entry now holds an address of ours: "Set to DHCP" is offered again only at the next start.
    if (!written.empty()) dlg.EnableItem(IDC_SET_DHCP, false);
    return written;
}

void fnSetDhcp(CMarvessaDlg& dlg) {
    dlg.EnableItem(IDC_SET_DHCP, false);
    fnClearHubEntry(g_szHubIniPath);
}

void fnSetMode(CMarvessaDlg& dlg, const std::string& hubWritten) {
    const bool roaming = g_bRoaming == 1;
    dlg.BeginChange(roaming);
    const ModeChangeOutcome outcome = fnChangeMode(roaming, {g_nModuleType, g_szPortName}, hubWritten);
    // A Non-Roaming change the box did not answer owes its service step until the watch sees the box in that mode.
    g_bServiceStepOwed = outcome == ModeChangeOutcome::kNotConfirmed && !roaming ? 1 : 0;
    if (outcome == ModeChangeOutcome::kServiceNotStarted || outcome == ModeChangeOutcome::kRefused) {
        dlg.EndChange();
        AfxMessageBox("Set Mode error!");
        return;
    }
    if (outcome == ModeChangeOutcome::kServiceNotStopped) {
        // The box has switched and the watch confirms it; the operator must know the service did not follow.
        AfxMessageBox("The client service could not be changed. See Halvernik.Log.");
    }
    fnMarkModeChanged();
    if (outcome == ModeChangeOutcome::kNotConfirmed) {
        // The box may be in either mode: the watch finds out, as it does for a confirmation. A restart would
        // leave a box that refused after all for the next logon to find.
        if (g_bRebootAfterSet) {
            fnNBLog(g_nLogLevel, 1, 100, "%s",
                    "No restart: the box did not confirm the mode, it is watched in this run");
        }
        dlg.StartReconnectionWatch();
        return;
    }

    char folder[1024] = {};
    int reserved = 0;
    fnNBOSGetCurPath(folder, sizeof(folder), &reserved);
    folder[sizeof(folder) - 1] = '\0';

    if (g_bRebootAfterSet) {
        if (!fnStoreRunMark(roaming)) {
            AfxMessageBox(
                "The computer was not restarted: Halvernik.ini could not be written. Restart the computer yourself "
                "once the box reports the new mode.");
        } else if (fnSetSchTask(folder, roaming, ShowBox)) {
            // The run mark and the task carry the change across the end of the session now: the restart asked
            // for below ends it, and must not be kept waiting by this window.
            dlg.EndChange();
            fnReportEvent(EventId::kRestartRequested, {fnModeName(roaming), folder});
            g_bAlertText = 1;
            dlg.SetItemText(IDC_STATUS, " Reboot system...");
            g_bAlertText = 0;
            dlg.SetTimer(TIMER_REBOOT, TIMER_REBOOT_MS);
            return;
        }
        // Nothing would finish the change after a restart: finish it in this run instead.
        fnWriteSetting(setting::kRun, 0);
        // A refusal may have been read for minutes: the box's reconnection is counted from now on.
        fnMarkModeChanged();
    }
    dlg.StartReconnectionWatch();
}
