// A folder of one run's own for the check's trial files (Windows-specific).
#include "TrialFolder.h"

#include <sddl.h>
#include <windows.h>

#include "ErrorText.h"

const char* const kTrialFolderSddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

namespace {

unsigned long SystemCreateFolder(const std::wstring& path, const char* sddl) {
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, descriptor.put(), nullptr)) {
        // Never a folder with the list of the folder above it instead.
        return GetLastError();
    }
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.get(), FALSE};
    // Fails with ERROR_ALREADY_EXISTS for anything of that name, whoever made it: never a folder of someone else's
    // ("CreateDirectoryW function":
    // https://learn.microsoft.com/en-us/windows/win32/api/fileapi/nf-fileapi-createdirectoryw).
    return CreateDirectoryW(path.c_str(), &attributes) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

Seam<unsigned long(const std::wstring& path, const char* sddl)> seams::createFolder{&SystemCreateFolder};

std::wstring fnWidePath(const std::string& path) {
    if (path.empty()) {
        return std::wstring();
    }
    const int size =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (size <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), &wide[0], size);
    return wide;
}

TrialFolder::~TrialFolder() {
    Remove();
}

unsigned long TrialFolder::Make(const std::string& path) {
    const std::wstring wide = fnWidePath(path);
    if (wide.empty()) {
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    const unsigned long made = seams::createFolder(wide, kTrialFolderSddl);
    if (made != ERROR_SUCCESS) {
        return made;
    }
    // Held with reading shared and writing shared (the files are made, replaced and deleted in it) but not deletion,
    // which renaming the folder needs: until Remove it stays the one made here ("CreateFileW function", dwShareMode,
    // FILE_FLAG_BACKUP_SEMANTICS for a folder:
    // https://learn.microsoft.com/en-us/windows/win32/api/fileapi/nf-fileapi-createfilew).
    m_hold.reset(CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!m_hold) {
        const DWORD error = GetLastError();
        // Made here a moment ago and empty: only this one goes again.
        RemoveDirectoryW(wide.c_str());
        return error ? error : ERROR_INVALID_HANDLE;
    }
    m_path = path;
    return ERROR_SUCCESS;
}

std::string TrialFolder::Remove() {
    if (!Made()) {
        return std::string();
    }
    m_hold.close();
    std::string problem;
    for (const std::string& name : m_files) {
        const std::string file = Inside() + name;
        if (!DeleteFileW(fnWidePath(file).c_str())) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND) {
                problem += (problem.empty() ? "" : "; ") + fnWithError(file + " could not be deleted", error);
            }
        }
    }
    // A folder that still holds anything (a file only an administrator could have put there) stays, with it.
    if (!RemoveDirectoryW(fnWidePath(m_path).c_str())) {
        const DWORD error = GetLastError();
        problem += (problem.empty() ? "" : "; ") +
                   fnWithError("the trial's folder " + m_path + " could not be removed", error);
    }
    m_path.clear();
    m_files.clear();
    return problem;
}
