// Process-wide state of Halvernik, each value owned by one module and read by others.
#pragma once

#include <windows.h>

#include <string>

// The program word: a fixed text, never derived from the executable's file name.
extern const char* const kProgramWord;  // "Halvernik"

// Timers of the main dialog.
enum : UINT_PTR {
    TIMER_FIND_PORT = 1,
    TIMER_COUNTDOWN = 2,
    TIMER_REBOOT = 3,
    TIMER_SCAN_COUNT = 4,
    TIMER_EXIT = 5,
};
enum : UINT {
    TIMER_FIND_PORT_MS = 3000,
    TIMER_COUNTDOWN_MS = 1000,
    TIMER_REBOOT_MS = 4000,
    TIMER_SCAN_COUNT_MS = 1000,
    TIMER_EXIT_MS = 5000,
};

// Start-up (app/)
extern std::string g_strVersion;
extern std::string g_strTitle;

// Settings (settings/)
extern unsigned char g_nLogLevel;  // always 6
extern int g_nScanTime;            // 10 until the dialog reads ScanTime
extern unsigned char g_bRebootAfterSet;
extern SYSTEMTIME g_tmModeSet;

// Box kind (ui/): 0 hinge type, 1 lite version
extern unsigned char g_nModuleType;

// Device watch (ui/)
extern char g_szPortName[100];
extern int g_nScanCount;
extern unsigned char g_bAlertText;

// Mode change (mode/)
extern unsigned char g_bRoaming;
extern unsigned char g_bModeChanged;
// 1 once this process removed the resume task and the launcher copy (Exit then has nothing left to remove).
extern unsigned char g_bResumeTaskRemoved;
// 1 while a Non-Roaming change the box did not confirm waits for the box to report Non-Roaming: the service step
// that follows the box's acceptance runs then.
extern unsigned char g_bServiceStepOwed;

// Network (mode/)
extern char g_szIpAddress[100];
extern char g_szHubIniPath[512];
