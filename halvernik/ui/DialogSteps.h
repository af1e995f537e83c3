// The window's side of the steps it shares with the command line: what it checks before a button's step and what
// it shows around it.
#pragma once

#include <string>

class CMarvessaDlg;

// First step of every mode button: true when the change may go ahead. Without rights it tells the operator in one
// message box and returns false; the caller then changes nothing (no hub entry, service, box command or setting).
bool fnCheckAdminRights();

// Run at every window show: fnReadNetworkInfo, its outcome copied into g_szIpAddress, macText and g_szHubIniPath,
// and "Set to DHCP" enabled when it is offered.
void fnLoadNetworkInfo(CMarvessaDlg& dlg, char (&macText)[200]);
// Hub step of the "Roaming" click: fnWriteManualHub with g_szIpAddress and g_szHubIniPath, and "Set to DHCP"
// disabled when it wrote. Returns what it wrote, for fnSetMode.
std::string fnSetManualHub(CMarvessaDlg& dlg);
// Body of the "Set to DHCP" click: disables the button and empties the hub entry of g_szHubIniPath.
void fnSetDhcp(CMarvessaDlg& dlg);

// Common body of the "Roaming" and "Non-Roaming" clicks; the requested mode is g_bRoaming, the box the one of
// g_nModuleType found on g_szPortName, hubWritten what fnSetManualHub wrote just before. The change itself is
// fnChangeMode's; this tells the operator its outcome and then restarts or hands over to the watch timers.
void fnSetMode(CMarvessaDlg& dlg, const std::string& hubWritten = std::string());
