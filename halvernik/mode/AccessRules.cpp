// Who may change the files the resume task runs (portable: no windows.h).
#include "AccessRules.h"

const char* const kSidEveryone = "S-1-1-0";
const char* const kSidAuthenticatedUsers = "S-1-5-11";
const char* const kSidAdministrators = "S-1-5-32-544";
const char* const kSidSystem = "S-1-5-18";
const char* const kSidTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char* const kSidCreatorOwner = "S-1-3-0";

namespace {

bool Trusted(const std::string& sid, bool folder, const std::string& ownSid) {
    return sid == kSidAdministrators || sid == kSidSystem || sid == kSidTrustedInstaller ||
           (!ownSid.empty() && sid == ownSid) || (folder && sid == kSidCreatorOwner);
}

// A deny entry for these takes the rights away from every account that could log on to change a file.
bool DenyCovers(const std::string& denied, const std::string& sid) {
    return denied == sid || denied == kSidEveryone || denied == kSidAuthenticatedUsers;
}

// Generic rights as the file system maps them, so that an allow and a deny written differently still meet.
unsigned long Specific(unsigned long mask) {
    if (mask & 0x10000000ul) {  // generic all: all file access
        mask |= 0x001F01FFul;
    }
    if (mask & 0x40000000ul) {  // generic write: data, append, attributes, extended attributes
        mask |= 0x00120116ul;
    }
    return mask & ~0xF0000000ul;
}

// The first principal outside the trusted ones whose allow entry, less the deny entries before it that cover it,
// carries one of rights.
std::string Changer(const ObjectAccess& object, bool folder, const std::string& ownSid, unsigned long rights) {
    if (!Trusted(object.owner, folder, ownSid)) {
        return object.owner.empty() ? std::string("(unknown owner)") : object.owner;
    }
    if (!object.hasList) {
        return kSidEveryone;
    }
    for (std::size_t i = 0; i < object.entries.size(); ++i) {
        const AccessEntry& entry = object.entries[i];
        if (!entry.allow || entry.inheritOnly || Trusted(entry.sid, folder, ownSid)) {
            continue;
        }
        unsigned long granted = Specific(entry.mask) & rights;
        for (std::size_t k = 0; k < i && granted != 0; ++k) {
            const AccessEntry& earlier = object.entries[k];
            if (!earlier.allow && !earlier.inheritOnly && DenyCovers(earlier.sid, entry.sid)) {
                granted &= ~Specific(earlier.mask);
            }
        }
        if (granted != 0) {
            return entry.sid;
        }
    }
    return std::string();
}

bool Separator(char c) {
    return c == '\\' || c == '/';
}

// The names between separators from pos on, empty ones (doubled separators) left out.
std::vector<std::string> Names(std::string_view text, std::size_t pos, LeadBytePredicate isLeadByte) {
    std::vector<std::string> names;
    std::string name;
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (isLeadByte && isLeadByte(c) && pos + 1 < text.size()) {
            name.append(text.substr(pos, 2));
            pos += 2;
            continue;
        }
        if (Separator(text[pos])) {
            if (!name.empty()) {
                names.push_back(name);
                name.clear();
            }
        } else {
            name.push_back(text[pos]);
        }
        ++pos;
    }
    if (!name.empty()) {
        names.push_back(name);
    }
    return names;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    if (text.size() < start.size()) {
        return false;
    }
    for (std::size_t i = 0; i < start.size(); ++i) {
        const char a = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (a != start[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string fnOutsideChanger(const ObjectAccess& object, bool folder, const std::string& ownSid) {
    return Changer(object, folder, ownSid, kChangeRights);
}

// Windows facts behind the parent rule (Microsoft's documentation; Wine gives every file one owner and the same
// list, so none of this shows there):
// - FILE_DELETE_CHILD on a folder is "the right to delete a directory and all the files it contains, including
//   read-only files" (File Access Rights Constants): the file system grants the deletion or the renaming of a child
//   when the caller has DELETE on the child or FILE_DELETE_CHILD on its folder ([MS-FSA], the algorithm that checks
//   access to an existing file). With it the program folder can be moved aside whatever its own list says, and
//   another one made under the old name.
// - DELETE on the folder itself lets it be renamed, and a rename moves a directory with all its children (the
//   MoveFileEx page); a principal that may also create folders where it stood (on the system drive's root everybody
//   who signs in may, below) then puts another one there.
// - The owner may always read and change the access list (How AccessCheck Works: the owner is granted READ_CONTROL
//   and WRITE_DAC unless an OWNER RIGHTS entry says otherwise); WRITE_OWNER lets a principal take ownership
//   (Standard Access Rights), and so the access list.
// - CREATOR OWNER is a placeholder in inheritable entries that the system replaces by the creator's SID when the
//   entry is inherited (Well-known SIDs): on a folder above, it gives a creator rights over only what it creates there.
// - The root of the system drive as Windows 7 and later set it (icacls C:\ on a fresh installation; the security
//   baselines check the same list; not seen on a real computer here): Administrators and SYSTEM full control, Users
//   read and execute, Authenticated Users "create folders / append data" on the root itself and Modify inherit-only for
//   what is created below. So creating folders must not count on a parent, or no computer would pass; and a folder made
//   below the root by anyone gives all signed-in users Modify, DELETE included, which counts. A root cannot be deleted
//   or renamed.
// - A drive formatted later, and the root of the system drive on a computer installed from another drive (C:\ then
//   is just a data drive), give Authenticated Users Modify on the root and below: anybody may make C:\Users\Default
//   there and own it, which is why the launcher copy's folder is checked like the program folder.
std::string fnParentChanger(const ObjectAccess& parent, bool root, const std::string& ownSid) {
    return Changer(parent, true, ownSid, root ? kParentChangeRights & ~0x00010000ul : kParentChangeRights);
}

std::vector<std::string> fnFolderChain(std::string_view folder, LeadBytePredicate isLeadByte) {
    // The root: a drive (C:\), a share (\\server\share\), either behind \\?\ or \\.\ (\\?\UNC\server\share\).
    std::string root;
    std::size_t pos = 0;
    bool share = false;
    if (folder.size() >= 4 && Separator(folder[0]) && Separator(folder[1]) && (folder[2] == '?' || folder[2] == '.') &&
        Separator(folder[3])) {
        root = std::string("\\\\") + folder[2] + "\\";
        pos = 4;
        if (StartsWithNoCase(folder.substr(pos), "UNC") && folder.size() > pos + 3 && Separator(folder[pos + 3])) {
            root += std::string(folder.substr(pos, 3)) + "\\";
            pos += 4;
            share = true;
        }
    } else if (folder.size() >= 2 && Separator(folder[0]) && Separator(folder[1])) {
        root = "\\\\";
        pos = 2;
        share = true;
    }
    std::vector<std::string> names = Names(folder, pos, isLeadByte);
    std::size_t fixed = 0;  // names that belong to the root
    if (share) {
        if (names.size() < 2 || Separator(folder[pos])) {
            return {};
        }
        root += names[0] + "\\" + names[1] + "\\";
        fixed = 2;
    } else {
        const std::size_t letter = pos;
        const bool drive =
            folder.size() >= letter + 3 && folder[letter + 1] == ':' && Separator(folder[letter + 2]) &&
            ((folder[letter] >= 'A' && folder[letter] <= 'Z') || (folder[letter] >= 'a' && folder[letter] <= 'z'));
        if (!drive) {
            return {};
        }
        root += std::string(folder.substr(letter, 2)) + "\\";
        fixed = 1;
    }
    std::vector<std::string> path;
    for (std::size_t i = fixed; i < names.size(); ++i) {
        if (names[i] == "..") {
            if (!path.empty()) {
                path.pop_back();
            }
        } else if (names[i] != ".") {
            path.push_back(names[i]);
        }
    }
    std::vector<std::string> chain;
    for (std::size_t n = path.size(); n > 0; --n) {
        std::string text = root;
        for (std::size_t i = 0; i < n; ++i) {
            text += (i ? "\\" : "") + path[i];
        }
        chain.push_back(text);
    }
    chain.push_back(root);
    return chain;
}
