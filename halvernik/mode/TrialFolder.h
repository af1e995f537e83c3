// A folder of one run's own for the check's trial files: made new, for SYSTEM and the administrators only, and
// removed again with what the run put in it.
#pragma once

#include <string>
#include <vector>

#include "OwnedHandle.h"
#include "Seam.h"

// Protected (nothing inherited from the folder above), SYSTEM and the administrators in full, passed on to every file
// made in it: a run as SYSTEM must never write, hand to a tool or register a file that another user could have put
// there or could change ("Security Descriptor String Format", "ACE Strings":
// https://learn.microsoft.com/en-us/windows/win32/secauthz/security-descriptor-string-format,
// https://learn.microsoft.com/en-us/windows/win32/secauthz/ace-strings).
extern const char* const kTrialFolderSddl;  // "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"

// An 8-bit path in the system's code page as the wide calls take it; empty when a byte has no character there.
std::wstring fnWidePath(const std::string& path);

// One trial folder. Make creates it, never taking one that is there already, and holds it open without sharing its
// deletion: until Remove, nobody can rename it or put another folder in its place. Remove (also on destruction)
// deletes the files this run made in it, each named by Holds, and then the folder; nothing else is ever deleted.
class TrialFolder {
public:
    TrialFolder() = default;
    ~TrialFolder();
    TrialFolder(const TrialFolder&) = delete;
    TrialFolder& operator=(const TrialFolder&) = delete;

    // path: the folder, without a backslash at its end. 0 when it was made; otherwise the system's error, with
    // ERROR_ALREADY_EXISTS (183) for a file or folder already of that name, which is left as it is.
    unsigned long Make(const std::string& path);
    bool Made() const { return !m_path.empty(); }
    // The folder with a backslash at its end, for the names of the files in it.
    std::string Inside() const { return m_path + "\\"; }
    // A file of this run in it (made by this process or by a tool it ran there); one that is not there is fine.
    void Holds(const std::string& fileName) { m_files.push_back(fileName); }
    // What could not be removed, for a line; empty when the files and the folder are gone (or nothing was made).
    std::string Remove();

private:
    std::string m_path;
    OwnedHandle m_hold;  // the folder, open from its making until Remove
    std::vector<std::string> m_files;
};

namespace seams {
// CreateDirectoryW with the access list of an SDDL text: 0, or the system's error. Under Wine every process runs as
// one account that every list lets in and a list given at creation is not kept: the tests see the list handed over.
extern Seam<unsigned long(const std::wstring& path, const char* sddl)> createFolder;
}  // namespace seams
