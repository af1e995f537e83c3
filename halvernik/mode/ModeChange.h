// Mode change: service commands, the box's new mode, the saved time and the hand-over to the watch timers.
#pragma once

class CMarvessaDlg;

// Common body of the "Roaming" and "Non-Roaming" clicks; the requested mode is g_bRoaming.
void fnSetMode(CMarvessaDlg& dlg);
