// USB Ethernet adapter address and the client service's hub entry.
#pragma once

#include <string>

// Fills macHex (200 bytes: two lowercase hex digits per address byte) and g_szIpAddress from the last adapter
// whose description holds "ASIX AX881".
void fnGetAdapterInfo(char* macHex);
// MAC text (200 bytes, "0a-1b-..."), g_szIpAddress and g_szHubIniPath; true when an adapter was found and the hub
// entry holds something, which is when "Set to DHCP" is offered.
bool fnReadNetworkInfo(char* macText);
// Hub step of a change to Roaming: writes "<ip>:7575" over an empty hub entry and returns what it wrote (empty when
// no adapter is known or the entry holds something).
std::string fnWriteManualHub();
// What fnWriteManualHub wrote since this was last asked (empty: nothing), for the change that follows it.
std::string fnTakeHubWritten();
// "Set to DHCP": empties the hub entry.
void fnClearHubEntry();
