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

// Older sc versions (Windows 7, Server 2008 R2, early Windows 10) refuse "start=auto": the value must follow
// the equal sign after a blank.
const char* const kRoamingCommands[] = {"config \"vhclient\" start= auto", "start \"vhclient\""};
const char* const kNonRoamingCommands[] = {"stop \"vhclient\"", "config \"vhclient\" start= disabled"};

void RunServiceCommands(const char* const (&commands)[2]) {
    const std::string sc = fnSystemProgram("sc.exe");
    for (const char* parameters : commands) {
        fnRunAndWait(sc.c_str(), parameters);
    }
}

}  // namespace

void fnSetMode(CMarvessaDlg& dlg) {
    if (g_bRoaming == 1) {
        RunServiceCommands(kRoamingCommands);
    }
    if ((fnKVX3RoamSet(g_bRoaming) & 0xFF) == 0) {
        AfxMessageBox("Set Mode error!");
        return;
    }
    if (g_bRoaming == 0) {
        RunServiceCommands(kNonRoamingCommands);
    }
    g_bModeChanged = 1;

    fnSaveModeTime();
    fnLoadModeTime();

    char folder[1024] = {};
    int reserved = 0;
    fnNBOSGetCurPath(folder, sizeof(folder), &reserved);
    folder[sizeof(folder) - 1] = '\0';

    if (g_bRebootAfterSet) {
        fnNBIniWriteInt("Status", "Run", 1);
        fnSetSchTask(folder);
        g_bAlertText = 1;
        dlg.SetItemText(IDC_STATUS, " Reboot system...");
        g_bAlertText = 0;
        dlg.SetTimer(TIMER_REBOOT, TIMER_REBOOT_MS);
    } else {
        dlg.SetTimer(TIMER_COUNTDOWN, TIMER_COUNTDOWN_MS);
        dlg.SetTimer(TIMER_FIND_PORT, TIMER_FIND_PORT_MS);
    }
}
