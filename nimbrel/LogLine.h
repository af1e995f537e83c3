// Log lines: the bounded message and the finished line with its time stamp (portable, no Win32).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace nimbrel {

// Local wall-clock time of a line, as the clock gave it.
struct LogTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Whether a message of messageLevel is written when the caller's log level is logLevel: only messages at or
// below the log level are kept (log level 6 keeps everything the program sends).
bool fnLogKeeps(int logLevel, int messageLevel);

// The caller's format with its values, cut to at most bound bytes (the terminator not counted): a text composed
// in a buffer and passed with its exact length as bound is logged whole. A bound of 0 or less, a missing format
// or a formatting error give an empty message. Only the caller's format is ever interpreted; values are copied
// as they are.
std::string fnLogFormatMessage(int bound, const char* format, va_list args);

// One finished line, CRLF included:
//   2026-12-16 22:52:07.123 Halvernik[4120] 1: Find COM3
// CR, LF and NUL inside the program name or the message become blanks, so one call always stays one line.
std::string fnLogComposeLine(const LogTime& time,
                             std::string_view program,
                             unsigned long processId,
                             int messageLevel,
                             std::string_view message);

}  // namespace nimbrel
