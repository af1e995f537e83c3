// USB Ethernet adapter address and the client service's hub entry.
#pragma once

#include <string>

// The USB Ethernet adapter as the search found it.
struct AdapterReading {
    bool found = false;  // an adapter whose description holds "ASIX AX881" gave an IP address text
    std::string ip;      // that address, dotted; empty when none was found
    std::string mac;     // the last such adapter's hardware address, "0a-1b-2c-3d-4e-5f"
};

// The last adapter whose description holds "ASIX AX881", with a group of log lines for each such adapter.
AdapterReading fnGetAdapterInfo();

// What the window shows and the command line tells of the network.
struct NetworkReading {
    AdapterReading adapter;
    std::string hubIniPath;    // the client's settings file on this system
    bool hubOffered = false;   // an adapter was found and the hub entry holds something: "Set to DHCP" is offered
};

// The adapter, the client's settings file (logged) and, with an adapter, whether the hub entry holds something.
NetworkReading fnReadNetworkInfo();
// Hub step of a change to Roaming: writes "<ip>:7575" over an empty hub entry of hubIniPath and returns what it
// wrote (empty when ip is empty or the entry holds something).
std::string fnWriteManualHub(const std::string& ip, const std::string& hubIniPath);
// "Set to DHCP": empties the hub entry of hubIniPath.
void fnClearHubEntry(const std::string& hubIniPath);
