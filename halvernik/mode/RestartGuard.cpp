// Checks before the resume task is registered (Windows side): token and session accounts, access lists.
#include "RestartGuard.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <utility>

namespace {

TaskAccountsHook& AccountsHookSlot() {
    static TaskAccountsHook hook;
    return hook;
}

ObjectAccessHook& AccessHookSlot() {
    static ObjectAccessHook hook;
    return hook;
}

struct LocalMemory {
    HLOCAL memory = nullptr;
    ~LocalMemory() {
        if (memory) {
            LocalFree(memory);
        }
    }
};

std::string SidText(PSID sid) {
    LPSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text)) {
        return std::string();
    }
    LocalMemory owned{text};
    return text;
}

// "DOMAIN\name" of a SID; empty when the system knows no name for it.
std::string AccountName(PSID sid) {
    char name[256] = {};
    char domain[256] = {};
    DWORD nameSize = sizeof(name);
    DWORD domainSize = sizeof(domain);
    SID_NAME_USE use;
    if (!sid || !LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        return std::string();
    }
    return domain[0] ? std::string(domain) + "\\" + name : std::string(name);
}

// The name of a principal given as SID text, for the log; the SID text itself when it has no name.
std::string PrincipalName(const std::string& sidText) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(sidText.c_str(), &sid)) {
        return sidText;
    }
    LocalMemory owned{sid};
    const std::string name = AccountName(sid);
    return name.empty() ? sidText : name;
}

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

std::optional<ObjectAccess> ReadObjectAccess(const std::string& path) {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    LocalMemory owned{descriptor};
    ObjectAccess access;
    access.owner = SidText(owner);
    access.hasList = list != nullptr;
    for (DWORD i = 0; list && i < list->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(list, i, &raw)) {
            return std::nullopt;
        }
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(raw);
        // Allowed, denied and allowed-with-condition entries share one layout; audit and label entries grant
        // nothing.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE &&
            header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            continue;
        }
        const ACCESS_ALLOWED_ACE* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        AccessEntry entry;
        entry.allow = header->AceType != ACCESS_DENIED_ACE_TYPE;
        entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        entry.sid = SidText(const_cast<DWORD*>(&ace->SidStart));
        entry.mask = ace->Mask;
        access.entries.push_back(entry);
    }
    return access;
}

bool SameAccount(const std::string& a, const std::string& b) {
    return !a.empty() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

}  // namespace

std::optional<TaskAccounts> fnReadTaskAccounts() {
    if (AccountsHookSlot()) {
        return AccountsHookSlot()();
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return std::nullopt;
    }
    // TOKEN_USER and the SID behind it, aligned for the structure.
    DWORD buffer[128] = {};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
    CloseHandle(token);
    if (!read) {
        return std::nullopt;
    }
    TaskAccounts accounts;
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    accounts.token = AccountName(sid);
    accounts.tokenSid = SidText(sid);
    DWORD session = 0;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        const std::string user = SessionText(session, WTSUserName);
        const std::string domain = SessionText(session, WTSDomainName);
        accounts.session = user.empty() ? std::string() : domain.empty() ? user : domain + "\\" + user;
    }
    if (accounts.token.empty() || accounts.tokenSid.empty()) {
        return std::nullopt;
    }
    return accounts;
}

std::optional<RestartRefusal> fnAccountRefusal(const std::optional<TaskAccounts>& accounts) {
    if (!accounts) {
        return RestartRefusal{"the task's account cannot be read", std::string()};
    }
    if (SameAccount(accounts->token, accounts->session)) {
        return std::nullopt;
    }
    const std::string session = accounts->session.empty() ? std::string("(nobody)") : accounts->session;
    return RestartRefusal{"the task would belong to " + accounts->token + ", not to the logged-on " + session,
                          "The computer was not restarted: after a restart, only " + accounts->token +
                              " could finish the change. Restart the computer yourself once the box reports the new "
                              "mode."};
}

std::optional<RestartRefusal> fnFolderRefusal(const std::string& folder, const std::string& ownSid) {
    // The folder itself without its last backslash, unless it is a drive's root.
    std::string folderPath = folder;
    if (folderPath.size() > 3 && folderPath.back() == '\\') {
        folderPath.pop_back();
    }
    const std::pair<std::string, bool> objects[] = {
        {folderPath, true},
        {folder + "Halvernik.exe", false},
        {folder + "Pendrill.exe", false},
        {folder + "KVX3Link.dll", false},
        {folder + "Nimbrel.dll", false},
    };
    const std::string message = "The computer was not restarted: other users can change the files in " + folder +
                                ". Install Halvernik with its installer, or let only administrators change that "
                                "folder.";
    for (const auto& object : objects) {
        // A file that is not there cannot be changed; who may put one there is the folder's access list.
        if (!object.second && GetFileAttributesA(object.first.c_str()) == INVALID_FILE_ATTRIBUTES &&
            (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
            continue;
        }
        const std::optional<ObjectAccess> access =
            AccessHookSlot() ? AccessHookSlot()(object.first) : ReadObjectAccess(object.first);
        if (!access) {
            return RestartRefusal{"the access list of " + object.first + " cannot be read (error " +
                                      std::to_string(GetLastError()) + ")",
                                  std::string()};
        }
        const std::string changer = fnOutsideChanger(*access, object.second, ownSid);
        if (!changer.empty()) {
            return RestartRefusal{"the folder " + folder + " can be changed by " + PrincipalName(changer) + " (" +
                                      object.first + ")",
                                  message};
        }
    }
    return std::nullopt;
}

void fnSetTaskAccountsHook(TaskAccountsHook hook) {
    AccountsHookSlot() = std::move(hook);
}

void fnSetObjectAccessHook(ObjectAccessHook hook) {
    AccessHookSlot() = std::move(hook);
}
