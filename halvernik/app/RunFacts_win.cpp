// Who and what runs, read from the system (Windows-specific): ntdll, kernel32 and advapi32 only.
#include <windows.h>

#include <vector>

#include "AppState.h"
#include "Nimbrel.h"
#include "ProcessToken.h"
#include "RunFacts.h"

namespace {

// RtlGetVersion tells the true version; GetVersionEx answers 6.2 to a program whose manifest does not name the
// newer systems.
void ReadVersion(WindowsFacts& windows) {
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto rtlGetVersion =
        ntdll ? reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) {
        return;
    }
    windows.versionKnown = true;
    windows.major = info.dwMajorVersion;
    windows.minor = info.dwMinorVersion;
    windows.build = info.dwBuildNumber;
    windows.server = info.wProductType != VER_NT_WORKSTATION;
    char servicePack[256] = {};
    if (info.szCSDVersion[0] != L'\0' && WideCharToMultiByte(CP_ACP, 0, info.szCSDVersion, -1, servicePack,
                                                             sizeof(servicePack) - 1, nullptr, nullptr) > 0) {
        windows.servicePack = servicePack;
    }
    // The build's update revision, which Windows 10 and newer keep beside the version.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        DWORD revision = 0, size = sizeof(revision), type = 0;
        if (RegQueryValueExA(key, "UBR", nullptr, &type, reinterpret_cast<BYTE*>(&revision), &size) == ERROR_SUCCESS &&
            type == REG_DWORD) {
            windows.revision = revision;
        }
        RegCloseKey(key);
    }
}

void ReadBits(WindowsFacts& windows) {
    windows.program64 = sizeof(void*) == 8;
    BOOL wow64 = FALSE;
    windows.windows64 = windows.program64 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

void ReadToken(RunFacts& facts) {
    const TokenUserReading user = fnReadTokenUser();
    facts.account = user.account.name;
    facts.accountError = user.account.error;
    const ElevationReading elevation = fnReadTokenElevation();
    switch (elevation.state) {
        case ElevationState::kElevated:
            facts.elevation = Elevation::kElevated;
            break;
        case ElevationState::kNotElevated:
            facts.elevation = Elevation::kNotElevated;
            break;
        case ElevationState::kUnknown:
            facts.elevation = Elevation::kUnknown;
            facts.elevationError = elevation.error;
            break;
    }
}

void ReadUtcOffset(RunFacts& facts) {
    TIME_ZONE_INFORMATION zone = {};
    const DWORD which = GetTimeZoneInformation(&zone);
    if (which == TIME_ZONE_ID_INVALID) {
        facts.utcOffsetError = GetLastError();
        return;
    }
    // UTC = local time + bias, the bias of the season we are in.
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT) {
        bias += zone.DaylightBias;
    } else if (which == TIME_ZONE_ID_STANDARD) {
        bias += zone.StandardBias;
    }
    facts.utcOffsetMinutes = -static_cast<int>(bias);
}

}  // namespace

RunFacts fnReadRunFacts(const std::string& programVersion) {
    RunFacts facts;
    facts.programVersion = programVersion;
    ReadVersion(facts.windows);
    ReadBits(facts.windows);
    ReadToken(facts);
    ReadUtcOffset(facts);
    return facts;
}

void fnLogRunStart(RunOrigin origin, const std::vector<std::string>& arguments) {
    const std::string line = fnStartLine(fnReadRunFacts(g_strVersion), origin, arguments);
    fnNBLog(g_nLogLevel, 1, static_cast<int>(line.size()), "%s", line.c_str());
}
