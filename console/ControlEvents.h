// What the console twin does when its console sends it a control event (Ctrl+C, Ctrl+Break, close, logoff).
// This file never includes windows.h; it is also built natively under sanitizers.
#pragma once

#include <string>

// The event codes a console handler gets (CTRL_C_EVENT and the rest).
enum ConsoleEvent : unsigned long {
    kCtrlC = 0,
    kCtrlBreak = 1,
    kConsoleClosed = 2,
    kLogoff = 5,
    kShutdown = 6,
};

struct ControlResponse {
    bool tell = false;     // print the line that Halvernik goes on
    bool handled = false;  // the handler's answer: true keeps the default handler (which ends the twin) away
};

// Halvernik.exe is never cut in the middle of a change: the twin does not end it and, for Ctrl+C and Ctrl+Break,
// does not end either, so that the prompt still gets its exit code. A logoff reaches a console program that a
// service started whenever any user signs off, whoever's console it is: it is ignored without a word. Closing the
// console or shutting down ends the twin whatever it answers (the system ends it once the handler returns, or after
// a few seconds); Halvernik.exe is another process and goes on.
inline ControlResponse fnControlResponse(unsigned long event) {
    switch (event) {
        case kCtrlC:
        case kCtrlBreak:
        case kConsoleClosed:
            return {true, true};
        case kLogoff:
        case kShutdown:
            return {false, true};
        default:
            return {false, false};
    }
}

// The line the twin prints then; logPath is Halvernik.Log beside the program.
inline std::string fnGoesOnLine(const std::string& logPath) {
    return "Halvernik goes on until its command has ended and cannot be cut; it says each step in " + logPath;
}
