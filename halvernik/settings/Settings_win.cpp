// The settings file's reads and writes, and the saved time of the last mode change.
#include "Settings.h"

#include "AppState.h"
#include "Clock.h"
#include "Nimbrel.h"
#include "SettingKeys.h"

int fnReadSetting(const SettingKey& key) {
    return fnNBIniReadInt(key.section, key.key, key.defaultValue);
}

void fnWriteSetting(const SettingKey& key, int value) {
    fnNBIniWriteInt(key.section, key.key, value);
}

SYSTEMTIME fnSaveModeTime() {
    SYSTEMTIME now = {};
    fnGetLocalTime(&now);
    const WORD fields[6] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    for (int i = 0; i < 6; ++i) {
        fnWriteSetting(setting::kTime[i], fields[i]);
    }
    return now;
}

void fnLoadModeTime() {
    // A hand-edited value outside 16 bits keeps its low 16 bits; the countdown judges whether the time is valid.
    WORD* const fields[6] = {&g_tmModeSet.wYear, &g_tmModeSet.wMonth,  &g_tmModeSet.wDay,
                             &g_tmModeSet.wHour, &g_tmModeSet.wMinute, &g_tmModeSet.wSecond};
    for (int i = 0; i < 6; ++i) {
        *fields[i] = static_cast<WORD>(fnReadSetting(setting::kTime[i]) & 0xFFFF);
    }
}
