// The operator's session and user, read by a process running as SYSTEM (Windows-specific): wtsapi32 and advapi32.
#include "ConsoleOperator.h"

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <string>
#include <utility>
#include <vector>

#include "OwnedHandle.h"
#include "ProcessToken.h"

const char* const kLocalSystemSid = "S-1-5-18";

namespace {

ConsoleOperator Unread(const std::string& call, DWORD error) {
    ConsoleOperator reading;
    reading.state = ConsoleOperator::State::kUnread;
    reading.failedCall = call;
    reading.error = error;
    return reading;
}

// Whether the user of a primary token is an administrator of this computer. With UAC a signed-in administrator's
// session token is the filtered one, in which BUILTIN\Administrators is a deny-only group, so that
// CheckTokenMembership answers false for it: its linked token is the full one the elevation prompt gives the same
// account, and that is the one asked (TOKEN_ELEVATION_TYPE, TOKEN_LINKED_TOKEN). CheckTokenMembership takes an
// impersonation token only (Microsoft's CheckTokenMembership page: "The token must be an impersonation token"), so
// the token asked is duplicated as one at identification level, which is enough to read its groups. A linked token
// handed out as an impersonation token already (to a caller without SE_TCB_NAME, TOKEN_LINKED_TOKEN's page) is asked
// as it is when it cannot be duplicated.
bool AskAdministrator(HANDLE token, ConsoleOperator* reading) {
    OwnedHandle linked;
    HANDLE asked = token;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    if (GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size) &&
        type == TokenElevationTypeLimited) {
        TOKEN_LINKED_TOKEN full = {};
        if (!GetTokenInformation(token, TokenLinkedToken, &full, sizeof(full), &size)) {
            reading->failedCall = "GetTokenInformation(TokenLinkedToken)";
            reading->error = GetLastError();
            return false;
        }
        linked.reset(full.LinkedToken);
        asked = linked.get();
    }
    HANDLE raw = nullptr;
    const OwnedHandle impersonation(DuplicateToken(asked, SecurityIdentification, &raw) ? raw : nullptr);
    BYTE sidBytes[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof(sidBytes);
    BOOL member = FALSE;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sidBytes, &sidSize) ||
        !CheckTokenMembership(impersonation ? impersonation.get() : asked, sidBytes, &member)) {
        reading->failedCall = "CheckTokenMembership";
        reading->error = GetLastError();
        return false;
    }
    reading->administrator = member != FALSE;
    return true;
}

// The user of one session, from its token. Only a process running as LocalSystem with SE_TCB_NAME gets another
// session's token ("WTSQueryUserToken function",
// https://learn.microsoft.com/en-us/windows/win32/api/wtsapi32/nf-wtsapi32-wtsqueryusertoken). A session without a
// signed-in user (the logon screen) answers ERROR_NO_TOKEN, one that ended meanwhile ERROR_CTX_WINSTATION_NOT_FOUND:
// nobody is in it either way.
ConsoleOperator ReadSessionUser(unsigned long session) {
    ConsoleOperator reading;
    HANDLE raw = nullptr;
    if (!WTSQueryUserToken(session, &raw)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_TOKEN || error == ERROR_CTX_WINSTATION_NOT_FOUND) {
            reading.state = ConsoleOperator::State::kNobody;
            return reading;
        }
        return Unread("WTSQueryUserToken", error);
    }
    const OwnedHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size ? size : 1);
    if (!size || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
        return Unread("GetTokenInformation(TokenUser)", GetLastError());
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const AccountReading name = fnAccountName(sid);
    LocalMemory<LPSTR> sidText;
    if (name.name.empty() || !ConvertSidToStringSidA(sid, sidText.put())) {
        return Unread("LookupAccountSid", name.name.empty() ? name.error : GetLastError());
    }
    reading.sid = sidText.get();
    reading.state = ConsoleOperator::State::kSignedIn;
    reading.account = name.name;
    reading.adminKnown = AskAdministrator(token.get(), &reading);
    return reading;
}

// The console's session ("WTSGetActiveConsoleSessionId function",
// https://learn.microsoft.com/en-us/windows/win32/api/winbase/nf-winbase-wtsgetactiveconsolesessionid: 0xFFFFFFFF
// while the console is between sessions) and every session with its connect state ("WTSEnumerateSessionsA
// function", https://learn.microsoft.com/en-us/windows/win32/api/wtsapi32/nf-wtsapi32-wtsenumeratesessionsa;
// "WTS_CONNECTSTATE_CLASS enumeration",
// https://learn.microsoft.com/en-us/windows/win32/api/wtsapi32/ne-wtsapi32-wts_connectstate_class: WTSActive, a user
// signed in and connected; WTSDisconnected, signed in with nobody at the screen) and its user
// ("WTSQuerySessionInformationA function",
// https://learn.microsoft.com/en-us/windows/win32/api/wtsapi32/nf-wtsapi32-wtsquerysessioninformationa).
SessionList ReadSessionList() {
    SessionList list;
    list.console = WTSGetActiveConsoleSessionId();
    WTS_SESSION_INFOA* sessions = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateSessionsA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
        list.failedCall = "WTSEnumerateSessions";
        list.error = GetLastError();
        return list;
    }
    list.listed = true;
    for (DWORD i = 0; sessions && i < count; ++i) {
        SessionList::Session session;
        session.id = sessions[i].SessionId;
        session.active = sessions[i].State == WTSActive;
        session.user = fnSessionAccount(session.id);
        list.sessions.push_back(session);
    }
    if (sessions) {
        WTSFreeMemory(sessions);
    }
    return list;
}

// The console first: the box is attached to this computer, and whoever sits at it is the one who would use the
// window. With nobody there, an operator who reached the computer through a remote session uses the window there;
// with several such sessions the check cannot know whose window would make the change, and picks none.
ConsoleOperator ReadConsoleOperator() {
    const SessionList list = seams::sessionList();
    if (list.console != kNoSession) {
        ConsoleOperator console = seams::sessionUser(list.console);
        console.atConsole = true;
        console.session = list.console;
        if (console.state != ConsoleOperator::State::kNobody) {
            return console;
        }
    }
    if (!list.listed) {
        ConsoleOperator reading = Unread(list.failedCall, list.error);
        reading.atConsole = false;
        reading.session = kNoSession;
        return reading;
    }
    std::vector<const SessionList::Session*> remote;
    for (const SessionList::Session& session : list.sessions) {
        if (session.id != list.console && session.active && !session.user.empty()) {
            remote.push_back(&session);
        }
    }
    ConsoleOperator reading;
    reading.atConsole = false;
    if (remote.empty()) {
        reading.state = ConsoleOperator::State::kNobody;
        return reading;
    }
    if (remote.size() > 1) {
        reading.state = ConsoleOperator::State::kSeveral;
        for (const SessionList::Session* session : remote) {
            reading.remoteUsers.push_back(session->user + " in session " + std::to_string(session->id));
        }
        return reading;
    }
    // A user who signed out since the list was read leaves kNobody.
    reading = seams::sessionUser(remote.front()->id);
    reading.atConsole = false;
    reading.session = remote.front()->id;
    return reading;
}

}  // namespace

Seam<ConsoleOperator()> seams::consoleOperator{&ReadConsoleOperator};
Seam<SessionList()> seams::sessionList{&ReadSessionList};
Seam<ConsoleOperator(unsigned long session)> seams::sessionUser{&ReadSessionUser};

ConsoleOperator fnReadConsoleOperator() {
    return seams::consoleOperator();
}
