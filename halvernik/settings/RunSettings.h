// The two settings a run goes by, Reboot and ScanTime, each with where it came from: a policy value IT set
// (Policy.h), else Halvernik.ini, else the key's default. One reader for the window and the command line, each
// calling it where it reads them (the window at dialog start, the command line once the log is set).
#pragma once

#include <string>

#include "SettingKeys.h"

enum class SettingSource { kDefault, kFile, kPolicy };

struct SettingInForce {
    int value = 0;  // as the program uses it: a policy's REG_DWORD taken as a signed 32-bit value
    SettingSource source = SettingSource::kDefault;
};

struct RunSettings {
    SettingInForce reboot;
    SettingInForce scanTime;
};

// "default", "Halvernik.ini" or "policy".
const char* fnSettingSourceName(SettingSource source);
// "5 (policy)".
std::string fnSettingText(const SettingInForce& setting);
// "Reboot 0 (default), ScanTime 5 (policy)".
std::string fnRunSettingsText(const RunSettings& settings);

// One key as it is in force. For a key IT may set by policy, a REG_DWORD there wins and the file is not read; a
// value of another type, or one that cannot be read, is ignored with a log line, and the file decides. The file
// is read with the key's default, as everywhere; only when that gives the default, a second read with another
// default tells a value written in the file from a missing one.
SettingInForce fnReadSettingInForce(const SettingKey& key);

// Reads Reboot, then ScanTime; sets g_bRebootAfterSet when Reboot is 1 and g_nScanTime to ScanTime as it is;
// logs "Settings: Reboot 0 (default), ScanTime 10 (Halvernik.ini)"; returns what it read.
RunSettings fnLoadRunSettings();
