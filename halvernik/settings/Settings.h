// Saved time of the last mode change, in the settings file's "Time" section.
#pragma once

// Writes the local time now into "Time" (Year, Month, Day, Hour, Minute, Second).
void fnSaveModeTime();
// Reads the six "Time" keys (default 0) into g_tmModeSet, keeping the low 16 bits of each.
void fnLoadModeTime();
