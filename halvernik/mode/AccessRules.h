// Who may change the files the resume task runs (portable: no windows.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "PathText.h"

// One entry of an access list, with the principal as a SID text ("S-1-5-32-544").
struct AccessEntry {
    bool allow;        // false: a deny entry
    bool inheritOnly;  // passed to children only: grants nothing on the object itself
    std::string sid;
    unsigned long mask;
};

// Owner and access list of a file or folder as the system reports them.
struct ObjectAccess {
    std::string owner;
    bool hasList = true;  // false: no access list at all, which lets everybody do everything
    std::vector<AccessEntry> entries;
};

// Rights that let a principal change what runs: write, append (add a file or folder to a folder), delete, delete a
// child, change the access list, take ownership (generic write and all count as what they stand for).
constexpr unsigned long kChangeRights =
    0x00000002ul | 0x00000004ul | 0x00000040ul | 0x00010000ul | 0x00040000ul | 0x00080000ul;

// The principal (SID text) other than Administrators, SYSTEM, TrustedInstaller, ownSid (the account Halvernik runs
// as) and, on a folder, CREATOR OWNER, that owns the object or may change it; empty when there is none. A deny
// entry for that principal, for Everyone or for Authenticated Users that comes before an allow entry takes its
// rights away from it; later deny entries do not count, as the system reads the list in order.
std::string fnOutsideChanger(const ObjectAccess& object, bool folder, const std::string& ownSid);

// Rights on a folder above the program folder that let a principal put another program folder in its place:
// delete a child (the folder below, whatever its own list says), change the access list, take ownership, and
// delete, which moves the folder away with everything in it.
constexpr unsigned long kParentChangeRights = 0x00000040ul | 0x00010000ul | 0x00040000ul | 0x00080000ul;

// The principal other than those above (CREATOR OWNER included, as on a folder) that owns a folder above the
// program folder, or may delete a child of it, delete it, change its access list or take it over; empty when there
// is none. Creating folders and files in it does not count: a new name cannot take the place of an existing one.
// A drive's root cannot be deleted or moved, so there its delete right does not count either.
std::string fnParentChanger(const ObjectAccess& parent, bool root, const std::string& ownSid);

// The folder as the system resolves the text, then every folder above it up to its root, nearest first: runs of
// separators ('\' or '/') count as one, "." and ".." are resolved, the root keeps its backslash (C:\, \\server\share\,
// \\?\C:\) and no other folder has one. Stepped character by character, as the second byte of a double-byte
// character may have the value of a backslash. Empty when the text begins with no drive and no share.
std::vector<std::string> fnFolderChain(std::string_view folder, LeadBytePredicate isLeadByte);

// The well-known principals by SID text.
extern const char* const kSidEveryone;             // S-1-1-0
extern const char* const kSidAuthenticatedUsers;   // S-1-5-11
extern const char* const kSidAdministrators;       // S-1-5-32-544
extern const char* const kSidSystem;               // S-1-5-18
extern const char* const kSidTrustedInstaller;     // S-1-5-80-956008885-...
extern const char* const kSidCreatorOwner;         // S-1-3-0
