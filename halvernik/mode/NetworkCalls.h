// The system calls behind the adapter search and the hub entry: seams, so that no test reads the computer's
// adapters or writes into the system profile's files.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "Seam.h"

namespace seams {
// GetAdaptersInfo: under Wine the list is the host's (the tests present theirs through tools/iphlpapi), and the
// real call starts threads of the system's own in the calling process.
extern Seam<ULONG(IP_ADAPTER_INFO* adapters, ULONG* size)> adaptersInfo;
// GetPrivateProfileStringA and WritePrivateProfileStringA on the client service's settings file, which lives in
// the system profile's folder.
extern Seam<DWORD(const char* section, const char* key, const char* fallback, char* value, DWORD size,
                  const char* file)>
    profileRead;
extern Seam<BOOL(const char* section, const char* key, const char* value, const char* file)> profileWrite;
}  // namespace seams
