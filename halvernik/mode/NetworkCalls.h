// The system calls behind the adapter search and the hub entry, replaceable by unit tests.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

struct NetworkCalls {
    decltype(&::GetAdaptersInfo) getAdaptersInfo;
    decltype(&::GetPrivateProfileStringA) getProfileString;
    decltype(&::WritePrivateProfileStringA) writeProfileString;
};

// The calls in use: the system's, unless a test has put its own in.
NetworkCalls& fnNetworkCalls();
// The system's calls, for a test to put back.
NetworkCalls fnSystemNetworkCalls();
