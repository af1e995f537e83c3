// Saved time of the last mode change, in the settings file's "Time" section (keys: SettingKeys.h).
#pragma once

#include <windows.h>

// Writes the local time now into "Time" (Year, Month, Day, Hour, Minute, Second); returns the time written.
SYSTEMTIME fnSaveModeTime();
// Reads the six "Time" keys (default 0) into g_tmModeSet, keeping the low 16 bits of each.
void fnLoadModeTime();
