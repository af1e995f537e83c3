// Portable arithmetic of the device watch: the reconnection countdown and the shown device version.
// This file and WatchLogic.cpp never include windows.h; they are also built natively under sanitizers.
#pragma once

#include <cstddef>
#include <optional>

// A local calendar time as the settings file keeps it (month 1-12, day 1-31, hour 0-23).
struct LocalCalendarTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// Seconds the reconnection may take after a mode change.
constexpr int kReconnectWindowSeconds = 130;
// Bytes of prefix before the version number in the box's version reply, and the size of the shown field.
constexpr std::size_t kVersionPrefixLength = 5;
constexpr std::size_t kShownVersionSize = 10;

// Seconds since 1970 of a local calendar time, with the C library deciding about daylight-saving time.
// A year before 1900 gives 0. A field out of range or a moment the conversion rejects gives no value.
std::optional<long long> fnLocalToEpochSeconds(const LocalCalendarTime& time);

// Seconds left of the reconnection window that began at saved: 130 minus the elapsed seconds while those lie in
// 0..130, otherwise 0 (window over, saved time in the future, or either time not convertible).
int fnRemainingSeconds(const LocalCalendarTime& now, const LocalCalendarTime& saved);

// The version shown in the window: the reported length minus 5 bytes after the reply's 5-byte prefix, cut to what
// fits the 10-byte field (9 characters and the terminator) and to the bytes that the reply buffer really holds.
// field is always zero-terminated; a length below 5 shows nothing.
void fnTakeShownVersion(const char* reply, std::size_t replySize, int reportedLength, char (&field)[kShownVersionSize]);
