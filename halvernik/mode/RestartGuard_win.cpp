// Checks before the resume task is registered (Windows side): token and session accounts, access lists.
#include "RestartGuard.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <utility>
#include <vector>

#include "ErrorText.h"
#include "OwnedHandle.h"
#include "PathText.h"
#include "ProcessToken.h"

namespace {

std::string SidText(PSID sid) {
    LocalMemory<LPSTR> text;
    if (!sid || !ConvertSidToStringSidA(sid, text.put())) {
        return std::string();
    }
    return text.get();
}

// The name of a principal given as SID text, for the log; the SID text itself when it has no name.
std::string PrincipalName(const std::string& sidText) {
    LocalMemory<PSID> sid;
    if (!ConvertStringSidToSidA(sidText.c_str(), sid.put())) {
        return sidText;
    }
    const std::string name = fnAccountName(sid.get()).name;
    return name.empty() ? sidText : name;
}

std::optional<ObjectAccess> ReadObjectAccess(const std::string& path) {
    PSID owner = nullptr;
    PACL list = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD read =
        GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &list, nullptr, descriptor.put());
    if (read != ERROR_SUCCESS) {
        // The function returns its error instead of setting it; the refusal's log line reads it from here.
        SetLastError(read);
        return std::nullopt;
    }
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

std::optional<TaskAccounts> ReadAccounts() {
    TokenUserReading tokenUser = fnReadTokenUser();
    if (tokenUser.sid.empty()) {
        return std::nullopt;
    }
    TaskAccounts accounts;
    accounts.token = tokenUser.account.name;
    accounts.tokenSid = SidText(tokenUser.sid.data());
    DWORD session = 0;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        accounts.session = fnSessionAccount(session);
    }
    if (accounts.token.empty() || accounts.tokenSid.empty()) {
        return std::nullopt;
    }
    return accounts;
}

}  // namespace

Seam<std::optional<TaskAccounts>()> seams::taskAccounts{&ReadAccounts};
Seam<std::optional<ObjectAccess>(const std::string& path)> seams::objectAccess{&ReadObjectAccess};

std::optional<TaskAccounts> fnReadTaskAccounts() {
    return seams::taskAccounts();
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

namespace {

// How an object is judged: a file or the folder holding the files, or a folder above that one (its root apart).
enum class Kind { File, Folder, Parent, Root };

struct Checked {
    std::string path;
    Kind kind;
};

// The first object in turn that a principal beyond the trusted ones may change, and who.
struct Finding {
    const Checked* object = nullptr;
    std::string principal;            // a name for the log
    std::optional<std::string> read;  // why an access list could not be read
};

bool Missing(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

Finding FirstChanger(const std::vector<Checked>& objects, const std::string& ownSid) {
    Finding finding;
    for (const Checked& object : objects) {
        // A file that is not there cannot be changed; who may put one there is the folder's access list.
        if (object.kind == Kind::File && Missing(object.path)) {
            continue;
        }
        const std::optional<ObjectAccess> access = seams::objectAccess(object.path);
        if (!access) {
            finding.read = fnWithError("the access list of " + object.path + " cannot be read", GetLastError());
            return finding;
        }
        const std::string changer = object.kind == Kind::Parent || object.kind == Kind::Root
                                        ? fnParentChanger(*access, object.kind == Kind::Root, ownSid)
                                        : fnOutsideChanger(*access, object.kind == Kind::Folder, ownSid);
        if (!changer.empty()) {
            finding.object = &object;
            finding.principal = PrincipalName(changer);
            return finding;
        }
    }
    return finding;
}

// A file in a folder of the chain: the root keeps its backslash, no other folder has one.
std::string InFolder(const std::string& folder, const char* name) {
    return folder + (folder.back() == '\\' ? "" : "\\") + name;
}

// The folders above chain[0], each judged by what it lets others do to the folder below it.
void AddParents(const std::vector<std::string>& chain, std::vector<Checked>* objects) {
    for (std::size_t i = 1; i < chain.size(); ++i) {
        objects->push_back({chain[i], i + 1 == chain.size() ? Kind::Root : Kind::Parent});
    }
}

std::string OthersCanChange(const std::string& path, const char* remedy) {
    return "The computer was not restarted: other users can change the files in " + path + ". " + remedy;
}

const char kProgramRemedy[] = "Install Halvernik with its installer, or let only administrators change that folder.";
const char kLauncherRemedy[] = "Let only administrators change that folder.";

std::string LauncherFolder(const std::string& copyPath) {
    return copyPath.substr(0, fnFolderLength(copyPath, "\\/", fnIsLeadByte));
}

// The folder chain[0], the files named in it and every folder above it, judged in turn: the first that others may
// change refuses the restart, as does an access list that cannot be read. The lines call the folder
// "<label> <shown>"; where files are judged too, a change inside the folder also names the object it was found on.
std::optional<RestartRefusal> ChainRefusal(const std::vector<std::string>& chain,
                                           const std::vector<const char*>& files,
                                           const std::string& label,
                                           const std::string& shown,
                                           const char* remedy,
                                           const std::string& ownSid) {
    std::vector<Checked> objects = {{chain[0], Kind::Folder}};
    for (const char* name : files) {
        objects.push_back({InFolder(chain[0], name), Kind::File});
    }
    AddParents(chain, &objects);
    const Finding found = FirstChanger(objects, ownSid);
    if (found.read) {
        return RestartRefusal{*found.read, std::string()};
    }
    if (!found.object) {
        return std::nullopt;
    }
    if (found.object->kind == Kind::Parent || found.object->kind == Kind::Root) {
        return RestartRefusal{
            label + " " + shown + " can be replaced by " + found.principal + " through " + found.object->path,
            OthersCanChange(found.object->path, remedy)};
    }
    const std::string where = files.empty() ? std::string() : " (" + found.object->path + ")";
    return RestartRefusal{label + " " + shown + " can be changed by " + found.principal + where,
                          OthersCanChange(shown, remedy)};
}

}  // namespace

std::optional<RestartRefusal> fnFolderRefusal(const std::string& folder, const std::string& ownSid) {
    // The paths the system will resolve: whatever doubled backslash the folder text holds, each object is read once
    // under its plain name, and every folder above it up to the drive's root or the share.
    const std::vector<std::string> chain = fnFolderChain(folder, fnIsLeadByte);
    if (chain.empty()) {
        return RestartRefusal{"the program folder " + folder + " names no drive and no share", std::string()};
    }
    // What the task runs, and what decides that before it is registered: the definition (its command and
    // principal) and the tool that runs on it with administrator rights.
    return ChainRefusal(
        chain, {"Halvernik.exe", "Pendrill.exe", "KVX3Link.dll", "Nimbrel.dll", "Halvernik.xml", "Ostivar.exe"},
        "the folder", InFolder(chain[0], ""), kProgramRemedy, ownSid);
}

std::optional<RestartRefusal> fnLauncherFolderRefusal(const std::string& copyPath, const std::string& ownSid) {
    const std::string copyFolder = LauncherFolder(copyPath);
    // Without the folder the copy fails and says so; nothing of it could run.
    if (Missing(copyFolder)) {
        return std::nullopt;
    }
    const std::vector<std::string> chain = fnFolderChain(copyFolder, fnIsLeadByte);
    if (chain.empty()) {
        return RestartRefusal{"the launcher copy's folder " + copyFolder + " names no drive and no share",
                              std::string()};
    }
    return ChainRefusal(chain, {}, "the launcher copy's folder", chain[0], kLauncherRemedy, ownSid);
}

std::optional<RestartRefusal> fnLauncherCopyRefusal(const std::string& copyPath, const std::string& ownSid) {
    const std::vector<std::string> chain = fnFolderChain(LauncherFolder(copyPath), fnIsLeadByte);
    const std::string copyFolder = chain.empty() ? LauncherFolder(copyPath) : chain[0];
    const std::vector<Checked> objects = {{copyPath, Kind::File}};
    const Finding found = FirstChanger(objects, ownSid);
    if (found.read) {
        return RestartRefusal{*found.read, std::string()};
    }
    if (!found.object) {
        return std::nullopt;
    }
    return RestartRefusal{"the launcher copy " + copyPath + " can be changed by " + found.principal,
                          OthersCanChange(copyFolder, kLauncherRemedy)};
}
