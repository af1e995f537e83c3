// Who is signed in at the computer's console, and whether that account is an administrator of it: what a check run
// as SYSTEM (a management agent) asks instead of its own account.
#pragma once

#include <string>

#include "Seam.h"

// The SID text of the LocalSystem account, which management agents run as.
extern const char* const kLocalSystemSid;  // "S-1-5-18"

struct ConsoleOperator {
    enum class State { kNobody, kSignedIn, kUnread };
    State state = State::kUnread;
    std::string account;         // kSignedIn: "DOMAIN\user"
    std::string sid;             // kSignedIn: SID text
    bool administrator = false;  // kSignedIn, adminKnown: a member of BUILTIN\Administrators
    bool adminKnown = false;     // kSignedIn: false when the membership could not be read (then `error`)
    std::string failedCall;      // kUnread, or kSignedIn without adminKnown: the call that failed
    unsigned long error = 0;     // its error code
};

// The user of the console session (the one at the screen and keyboard) and whether the account is an
// administrator, with or without its rights raised now. Only a process running as SYSTEM can read another session's
// token; any other gets kUnread.
ConsoleOperator fnReadConsoleOperator();

namespace seams {
// The console session's user and their membership of the administrators. Under Wine no process runs as SYSTEM,
// WTSQueryUserToken hands any caller its own token and every token is an administrator's.
extern Seam<ConsoleOperator()> consoleOperator;
}  // namespace seams
