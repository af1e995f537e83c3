// Who and what runs: the facts of the log's first line and of the support report, and their texts.
// This file and RunFacts.cpp never include windows.h; they are also built natively under sanitizers.
// RunFacts_win.cpp reads the facts from the system.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A fact that could not be read keeps the system's error code, so that a text can say why.
struct WindowsFacts {
    bool versionKnown = false;
    unsigned long major = 0, minor = 0, build = 0;
    unsigned long revision = 0;  // the update revision of the build (UBR); 0 when the system keeps none
    std::string servicePack;     // "Service Pack 1", empty without
    bool server = false;
    bool windows64 = false;  // 64-bit Windows, whatever this program is
    bool program64 = false;  // this program is a 64-bit one (only the test build is)
};

enum class Elevation { kElevated, kNotElevated, kUnknown };

struct RunFacts {
    std::string programVersion;  // "1.6.0.0"
    WindowsFacts windows;
    std::string account;  // "DOMAIN\name" of the token; empty when not read
    unsigned long accountError = 0;
    Elevation elevation = Elevation::kUnknown;
    unsigned long elevationError = 0;     // kUnknown: why (87 where the system has no such query)
    std::optional<int> utcOffsetMinutes;  // local time minus UTC, daylight saving as now
    unsigned long utcOffsetError = 0;
};

enum class RunOrigin { kWindow, kElevatedCopy, kCommandLine };

// "UTC+01:00", "UTC-03:00", "UTC+05:30", "UTC+00:00".
std::string fnUtcOffsetText(int minutes);
// An argument as a command line would need it to arrive as it is: quoted when it is empty or holds a blank, a
// tab or a double quote, with the quotes and the backslashes before them escaped as the C runtime reads them.
std::string fnQuotedArgument(const std::string& argument);
// The arguments quoted as needed, separated by one blank.
std::string fnArgumentsText(const std::vector<std::string>& arguments);
// "10.0.19045.3803 Service Pack 1 (server)": the version, the build and what is known beside them.
std::string fnWindowsVersionText(const WindowsFacts& windows);
// "64-bit" or "32-bit".
const char* fnBitsText(bool is64);
// "yes", "no" or "unknown (error 87)".
std::string fnElevationText(const RunFacts& facts);
// The account, or "unknown (error 5)".
std::string fnAccountText(const RunFacts& facts);
// The offset's text, or "UTC offset unknown (error 5)".
std::string fnUtcText(const RunFacts& facts);

// The first line of a run in Halvernik.Log (the library adds its time stamp and program prefix):
//   Start: Halvernik 1.6.0.0 (32-bit), Windows 10.0.19045 (64-bit), account VM\root (elevated), window, UTC+01:00
// For a command line the arguments follow "command line", quoted as needed.
std::string fnStartLine(const RunFacts& facts, RunOrigin origin, const std::vector<std::string>& arguments);

// Reads the facts from the system (RunFacts_win.cpp): kernel32, advapi32 and ntdll only, so that the start-up of
// the window loads no library for them.
RunFacts fnReadRunFacts(const std::string& programVersion);

// Writes fnStartLine with the facts read now as the log's first line of this run (the log file must be set).
void fnLogRunStart(RunOrigin origin, const std::vector<std::string>& arguments);
