// Who is signed in at the computer (at its console, else in its one active remote session), and whether that
// account is an administrator of it: what a check run as SYSTEM (a management agent) asks instead of its own account.
#pragma once

#include <string>
#include <vector>

#include "Seam.h"

// The SID text of the LocalSystem account, which management agents run as.
extern const char* const kLocalSystemSid;  // "S-1-5-18"

// No session: the console attached to none, or the session list itself as what could not be read.
constexpr unsigned long kNoSession = 0xFFFFFFFFul;

struct ConsoleOperator {
    // kSeveral: nobody at the console and more than one user in an active remote session, none of them picked.
    enum class State { kNobody, kSignedIn, kSeveral, kUnread };
    State state = State::kUnread;
    std::string account;                   // kSignedIn: "DOMAIN\user"
    std::string sid;                       // kSignedIn: SID text
    bool administrator = false;            // kSignedIn, adminKnown: a member of BUILTIN\Administrators
    bool adminKnown = false;               // kSignedIn: false when the membership could not be read (then `error`)
    bool atConsole = true;                 // kSignedIn, kUnread: the console's session, else a remote one
    unsigned long session = kNoSession;    // kSignedIn, kUnread: that session; kNoSession: the session list
    std::vector<std::string> remoteUsers;  // kSeveral: "DOMAIN\user in session N", one per active remote session
    std::string failedCall;                // kUnread, or kSignedIn without adminKnown: the call that failed
    unsigned long error = 0;               // its error code
};

// The sessions of this computer, as the system lists them.
struct SessionList {
    struct Session {
        unsigned long id = 0;
        bool active = false;  // WTSActive: a user signed in, with a screen and keyboard connected to the session
        std::string user;     // "DOMAIN\user", empty when nobody is signed in
    };
    unsigned long console = kNoSession;  // the console's session; kNoSession while it is attached to none
    bool listed = false;                 // false: `sessions` could not be read (failedCall, error)
    std::vector<Session> sessions;
    std::string failedCall;
    unsigned long error = 0;
};

// The operator a change with restart would come from, and whether the account is an administrator, with or without
// its rights raised now. The console's user first; with nobody signed in there, the user of the one active remote
// session (WTSActive, a user signed in; disconnected sessions have nobody at a screen). Nobody in either: kNobody;
// several active remote sessions with users: kSeveral, naming them. Only a process running as SYSTEM can read
// another session's token; any other gets kUnread.
ConsoleOperator fnReadConsoleOperator();

namespace seams {
// The operator's reading as a whole, for the check's tests.
extern Seam<ConsoleOperator()> consoleOperator;
// The console's session and the list of sessions with their users. Under Wine the console is session 1, the list is
// empty and no remote session exists.
extern Seam<SessionList()> sessionList;
// One session's user read from its token, and their membership of the administrators: kSignedIn, kNobody (no user
// in that session) or kUnread. Under Wine no process runs as SYSTEM, WTSQueryUserToken hands any caller its own token
// for any session and every token is an administrator's.
extern Seam<ConsoleOperator(unsigned long session)> sessionUser;
}  // namespace seams
