// Saved time of the last mode change.
#include "Settings.h"

#include "AppState.h"
#include "Clock.h"
#include "Nimbrel.h"

SYSTEMTIME fnSaveModeTime() {
    SYSTEMTIME now = {};
    fnGetLocalTime(&now);
    fnNBIniWriteInt("Time", "Year", now.wYear);
    fnNBIniWriteInt("Time", "Month", now.wMonth);
    fnNBIniWriteInt("Time", "Day", now.wDay);
    fnNBIniWriteInt("Time", "Hour", now.wHour);
    fnNBIniWriteInt("Time", "Minute", now.wMinute);
    fnNBIniWriteInt("Time", "Second", now.wSecond);
    return now;
}

void fnLoadModeTime() {
    // A hand-edited value outside 16 bits keeps its low 16 bits; the countdown judges whether the time is valid.
    g_tmModeSet.wYear = static_cast<WORD>(fnNBIniReadInt("Time", "Year", 0) & 0xFFFF);
    g_tmModeSet.wMonth = static_cast<WORD>(fnNBIniReadInt("Time", "Month", 0) & 0xFFFF);
    g_tmModeSet.wDay = static_cast<WORD>(fnNBIniReadInt("Time", "Day", 0) & 0xFFFF);
    g_tmModeSet.wHour = static_cast<WORD>(fnNBIniReadInt("Time", "Hour", 0) & 0xFFFF);
    g_tmModeSet.wMinute = static_cast<WORD>(fnNBIniReadInt("Time", "Minute", 0) & 0xFFFF);
    g_tmModeSet.wSecond = static_cast<WORD>(fnNBIniReadInt("Time", "Second", 0) & 0xFFFF);
}
