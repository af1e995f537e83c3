// The console's user, read by a process running as SYSTEM (Windows-specific): wtsapi32 and advapi32.
#include "ConsoleOperator.h"

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <utility>
#include <vector>

#include "OwnedHandle.h"
#include "ProcessToken.h"

const char* const kLocalSystemSid = "S-1-5-18";

namespace {

ConsoleOperator Unread(const char* call, DWORD error) {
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

ConsoleOperator ReadConsoleOperator() {
    ConsoleOperator reading;
    // 0xFFFFFFFF while the console is between sessions (attached to none): nobody is at it.
    const DWORD session = WTSGetActiveConsoleSessionId();
    if (session == 0xFFFFFFFF) {
        reading.state = ConsoleOperator::State::kNobody;
        return reading;
    }
    // Only a process running as LocalSystem with SE_TCB_NAME gets another session's token (Microsoft's
    // WTSQueryUserToken page). A session without a signed-in user (the logon screen) answers ERROR_NO_TOKEN, one
    // that ended meanwhile ERROR_CTX_WINSTATION_NOT_FOUND: nobody is at the console either way.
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

}  // namespace

Seam<ConsoleOperator()> seams::consoleOperator{&ReadConsoleOperator};

ConsoleOperator fnReadConsoleOperator() {
    return seams::consoleOperator();
}
