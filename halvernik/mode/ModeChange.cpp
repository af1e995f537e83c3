// Mode change: service commands, the box's new mode, the saved time and the hand-over to the watch timers.
#include "ModeChange.h"

#include <windows.h>

#include <string>

#include "AppState.h"
#include "KVX3Link.h"
#include "MarvessaDlg.h"
#include "Nimbrel.h"
#include "RunAndWait.h"
#include "SchTask.h"
#include "Settings.h"
#include "resource.h"

namespace {

struct ServiceCommand {
    const char* parameters;
    unsigned long alsoSuccess;  // an sc exit code that leaves the service as wanted all the same (0: none)
};
// sc ends with the system's error code: 1056 "already running", 1062 "not started". Older sc versions (Windows 7,
// Server 2008 R2, early Windows 10) refuse "start=auto": the value must follow the equal sign after a blank.
const ServiceCommand kRoamingCommands[] = {{"config \"vhclient\" start= auto", 0}, {"start \"vhclient\"", 1056}};
const ServiceCommand kNonRoamingCommands[] = {{"stop \"vhclient\"", 1062},
                                              {"config \"vhclient\" start= disabled", 0}};

bool ServiceCommandDone(const ServiceCommand& command) {
    const RunResult result = fnRunAndWait(fnSystemProgram("sc.exe").c_str(), command.parameters);
    return result.Succeeded() || (result.started && command.alsoSuccess != 0 && result.exitCode == command.alsoSuccess);
}

// Roaming needs the client service running before the box leaves the local link: the first failure ends the
// change, so the box is never switched to a mode the computer cannot follow.
bool RoamingServiceReady() {
    for (const ServiceCommand& command : kRoamingCommands) {
        if (!ServiceCommandDone(command)) {
            return false;
        }
    }
    return true;
}

// Non-Roaming comes after the box switched: both commands run whatever the first one did.
bool NonRoamingServiceStopped() {
    bool all = true;
    for (const ServiceCommand& command : kNonRoamingCommands) {
        all = ServiceCommandDone(command) && all;
    }
    return all;
}

}  // namespace

ModeChangeOutcome fnChangeMode() {
    if (g_bRoaming == 1 && !RoamingServiceReady()) {
        fnNBLog(g_nLogLevel, 1, 100, "%s", "Client service not started: the box stays in its mode");
        return ModeChangeOutcome::kServiceNotStarted;
    }
    if ((fnKVX3RoamSet(g_bRoaming) & 0xFF) == 0) {
        return ModeChangeOutcome::kRefused;
    }
    if (g_bRoaming == 0 && !NonRoamingServiceStopped()) {
        fnNBLog(g_nLogLevel, 1, 100, "%s", "Client service not stopped or not disabled");
        return ModeChangeOutcome::kServiceNotStopped;
    }
    return ModeChangeOutcome::kDone;
}

void fnMarkModeChanged() {
    g_bModeChanged = 1;
    fnSaveModeTime();
    fnLoadModeTime();
}

void fnSetMode(CMarvessaDlg& dlg) {
    const ModeChangeOutcome outcome = fnChangeMode();
    if (outcome == ModeChangeOutcome::kServiceNotStarted || outcome == ModeChangeOutcome::kRefused) {
        AfxMessageBox("Set Mode error!");
        return;
    }
    if (outcome == ModeChangeOutcome::kServiceNotStopped) {
        // The box has switched and the watch confirms it; the operator must know the service did not follow.
        AfxMessageBox("The client service could not be changed. See Halvernik.Log.");
    }
    fnMarkModeChanged();

    char folder[1024] = {};
    int reserved = 0;
    fnNBOSGetCurPath(folder, sizeof(folder), &reserved);
    folder[sizeof(folder) - 1] = '\0';

    if (g_bRebootAfterSet) {
        fnNBIniWriteInt("Status", "Run", 1);
        if (fnSetSchTask(folder)) {
            g_bAlertText = 1;
            dlg.SetItemText(IDC_STATUS, " Reboot system...");
            g_bAlertText = 0;
            dlg.SetTimer(TIMER_REBOOT, TIMER_REBOOT_MS);
            return;
        }
        // Nothing would finish the change after a restart: finish it in this run instead.
        fnNBIniWriteInt("Status", "Run", 0);
    }
    dlg.SetTimer(TIMER_COUNTDOWN, TIMER_COUNTDOWN_MS);
    dlg.SetTimer(TIMER_FIND_PORT, TIMER_FIND_PORT_MS);
}
