// Every key of Halvernik.ini in one table: section, key, the default each read passes, and whether IT may set it
// by policy (RunSettings.h). Reads and writes go through the utility library, one call each, at the place of use.
#pragma once

struct SettingKey {
    const char* section;
    const char* key;
    int defaultValue;
    bool policy;  // a value under HKLM\SOFTWARE\Policies\Halvernik wins over the file's
};

namespace setting {

// "Status": the run state, written by the program.
constexpr SettingKey kModule = {"Status", "Module", 0, false};  // 1 hinge type, 2 lite version, 0 none chosen
constexpr SettingKey kRun = {"Status", "Run", 0, false};        // 1 while a change with restart is under way
// The mode a change with restart asked for (1 Roaming, 0 Non-Roaming), which the resumed run compares with the
// box's; -1 when none was saved.
constexpr SettingKey kMode = {"Status", "Mode", -1, false};
// "Setting": set by the operator by hand (or by IT through policy), never written by the program.
constexpr SettingKey kReboot = {"Setting", "Reboot", 0, true};       // 1 = restart after a mode change
constexpr SettingKey kScanTime = {"Setting", "ScanTime", 10, true};  // scan ticks before the search gives up
// "Time": the local time of the last mode change, written and read in this order.
constexpr SettingKey kTime[6] = {
    {"Time", "Year", 0, false}, {"Time", "Month", 0, false},  {"Time", "Day", 0, false},
    {"Time", "Hour", 0, false}, {"Time", "Minute", 0, false}, {"Time", "Second", 0, false},
};

}  // namespace setting

// fnNBIniReadInt(section, key, default): a missing file or key reads as the key's default.
int fnReadSetting(const SettingKey& key);
// fnNBIniWriteInt(section, key, value); the library's result is not examined.
void fnWriteSetting(const SettingKey& key, int value);
