// This process's token, read from the system (Windows-specific): advapi32 only.
#include "ProcessToken.h"

#include <windows.h>
#include <wtsapi32.h>

#include "OwnedHandle.h"

AccountReading fnAccountName(void* sid) {
    AccountReading reading;
    if (!sid) {
        reading.error = ERROR_INVALID_SID;
        return reading;
    }
    char name[256] = {}, domain[256] = {};
    DWORD nameSize = sizeof(name), domainSize = sizeof(domain);
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        reading.error = GetLastError();
        return reading;
    }
    reading.name = domain[0] ? std::string(domain) + "\\" + name : std::string(name);
    return reading;
}

TokenUserReading fnReadTokenUser() {
    TokenUserReading reading;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        reading.account.error = GetLastError();
        return reading;
    }
    const OwnedHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size ? size : 1);
    if (!size || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
        reading.account.error = GetLastError();
        return reading;
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    reading.sid.assign(bytes, bytes + GetLengthSid(sid));
    reading.account = fnAccountName(sid);
    return reading;
}

ElevationReading fnReadTokenElevation() {
    ElevationReading reading;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        reading.error = GetLastError();
        return reading;
    }
    const OwnedHandle token(raw);
    // Systems before Vista know no TokenElevation: the query fails there (error 87).
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) {
        reading.error = GetLastError();
        return reading;
    }
    reading.state = elevation.TokenIsElevated ? ElevationState::kElevated : ElevationState::kNotElevated;
    return reading;
}

namespace {

// A session's text (WTSUserName, WTSDomainName); empty when it has none or cannot be read.
std::string SessionText(DWORD session, WTS_INFO_CLASS what) {
    LPSTR text = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, session, what, &text, &bytes) || !text) {
        return std::string();
    }
    const std::string value(text);
    WTSFreeMemory(text);
    return value;
}

}  // namespace

std::string fnSessionAccount(unsigned long session) {
    const std::string user = SessionText(session, WTSUserName);
    const std::string domain = SessionText(session, WTSDomainName);
    return user.empty() || domain.empty() ? user : domain + "\\" + user;
}
