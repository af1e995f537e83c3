// A failure as lines, the log and the support report tell it: what failed, with the system's error code.
// Portable (no windows.h), so that text code built natively can use it too.
#pragma once

#include <string>

// "<what> (error N)".
inline std::string fnWithError(const std::string& what, unsigned long error) {
    return what + " (error " + std::to_string(error) + ")";
}

// "<the system's own text for the code> (error N)", the text from FormatMessage in the system's language without
// its closing full stop and line end ("Access is denied (error 5)"); "system error (error N)" for a code the system
// has no text for. Windows only (ErrorText_win.cpp).
std::string fnSystemErrorText(unsigned long error);
