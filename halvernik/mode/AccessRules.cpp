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

}  // namespace

std::string fnOutsideChanger(const ObjectAccess& object, bool folder, const std::string& ownSid) {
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
        unsigned long rights = Specific(entry.mask) & kChangeRights;
        for (std::size_t k = 0; k < i && rights != 0; ++k) {
            const AccessEntry& earlier = object.entries[k];
            if (!earlier.allow && !earlier.inheritOnly && DenyCovers(earlier.sid, entry.sid)) {
                rights &= ~Specific(earlier.mask);
            }
        }
        if (rights != 0) {
            return entry.sid;
        }
    }
    return std::string();
}
