// USB Ethernet adapter address and the client service's hub entry.
#pragma once

class CMarvessaDlg;

// Fills macHex (200 bytes: two lowercase hex digits per address byte) and g_szIpAddress from the last adapter
// whose description holds "ASIX AX881".
void fnGetAdapterInfo(char* macHex);
// Run at every window show: MAC text (200 bytes, "0a-1b-..."), g_szIpAddress, g_szHubIniPath, "Set to DHCP" state.
void fnLoadNetworkInfo(CMarvessaDlg& dlg, char* macText);
// Hub step of the "Roaming" click: writes "<ip>:7575" over an empty hub entry.
void fnSetManualHub(CMarvessaDlg& dlg);
// Body of the "Set to DHCP" click: disables the button and empties the hub entry.
void fnSetDhcp(CMarvessaDlg& dlg);
