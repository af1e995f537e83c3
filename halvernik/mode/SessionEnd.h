// What the window answers when Windows wants to end the session, and what the log says, by where a change stands.
// This file and SessionEnd.cpp never include windows.h; they are also built natively under sanitizers.
#pragma once

#include <string>

// The bits of lParam of WM_QUERYENDSESSION and WM_ENDSESSION (winuser.h's ENDSESSION_CLOSEAPP, _CRITICAL, _LOGOFF);
// none of them set means the computer shuts down or restarts.
constexpr unsigned long kEndSessionCloseApp = 0x00000001UL;
constexpr unsigned long kEndSessionCritical = 0x40000000UL;
constexpr unsigned long kEndSessionLogoff = 0x80000000UL;

// Where a mode change of the window stands, as far as the end of the session is concerned.
enum class ChangeStage {
    // No change, or it is over: confirmed, refused, not taken, given up, or handed to the restart that resumes it.
    kNone,
    // The service commands and the box command run (a Non-Roaming box is switched before its service is).
    kSwitching,
    // The box is watched until it reports the new mode; a Non-Roaming service step may wait for that.
    kWatching,
};

// The window's answer to WM_QUERYENDSESSION: may the session end now, and the log line that says so (empty when
// there is nothing to tell: no change in flight).
struct SessionEndAnswer {
    bool mayEnd;
    std::string logLine;
};
SessionEndAnswer fnAnswerSessionEnd(ChangeStage stage, bool roaming, unsigned long reasons);

// The log line of WM_ENDSESSION: empty unless the session does end (ending) while a change is in flight, which
// Windows may do whatever the window answered (a forced logoff, a critical end, the operator's "end now").
std::string fnSessionEndLine(ChangeStage stage, bool roaming, bool ending, unsigned long reasons);

// What ends the session, from lParam: "the user signs off", "the computer shuts down or restarts", "a program
// needs Halvernik closed (an installer replacing its files)", with ", forced" for a critical end.
std::string fnSessionEndCause(unsigned long reasons);

// The reason Windows shows beside the window while it waits for a change: short, as people read it in a hurry.
std::string fnShutdownBlockReason(bool roaming);
