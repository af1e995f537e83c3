// Whole-file reads, crash-safe replacement and line appends for the settings file and the log (Windows-specific).
#include "FileIo.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "../framework/OwnedHandle.h"
#include "../framework/WriteAll.h"

namespace nimbrel {
namespace {

HANDLE OpenForAppend(const std::string& path) {
    // FILE_APPEND_DATA alone puts every write at the end of the file, whoever else appends meanwhile.
    return CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenForRead(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

BusyRetry::BusyRetry() : deadline_(GetTickCount64() + kBusyRetryMs) {}

bool BusyRetry::Again(unsigned long error) {
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED)
        return false;
    if (GetTickCount64() >= deadline_)
        return false;
    Sleep(kBusyStepMs);
    return true;
}

ReadResult fnReadWholeFile(const std::string& path, std::string& text, BusyRetry& retry) {
    text.clear();
    OwnedHandle file(OpenForRead(path));
    while (!file) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return ReadResult::Missing;
        if (!retry.Again(error)) {
            SetLastError(error);
            return ReadResult::Failed;
        }
        file.reset(OpenForRead(path));
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size))
        return ReadResult::Failed;
    if (size.QuadPart < 0 || size.QuadPart > kMaxSettingsFileBytes) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return ReadResult::Failed;
    }
    text.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < text.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), &text[done], static_cast<DWORD>(text.size() - done), &got, nullptr))
            return ReadResult::Failed;
        if (got == 0)
            break;  // the file shrank while we read it: take what is there
        done += got;
    }
    text.resize(done);
    return ReadResult::Ok;
}

std::string fnTempPathFor(const std::string& path) {
    return path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
}

namespace {

// Temporary files of writers that died before their move: "<name>.<digits>.tmp", and "<name>.tmp" as earlier
// versions named theirs. Only called under the cross-process lock, when no other writer's file can be in use.
void RemoveStaleTempFiles(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(folder.size());
    const std::string own = fnTempPathFor(path);
    DeleteFileA((path + ".tmp").c_str());
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + ".*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string found = data.cFileName;
        if (found.size() <= name.size() + 5 ||
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, found.data(), static_cast<int>(name.size()), name.data(),
                           static_cast<int>(name.size())) != CSTR_EQUAL)
            continue;
        const std::string middle = found.substr(name.size(), found.size() - name.size() - 4);  // ".<digits>"
        if (middle.size() < 2 || middle[0] != '.' || middle.find_first_not_of("0123456789", 1) != std::string::npos ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || folder + found == own)
            continue;
        DeleteFileA((folder + found).c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// The mutex name for a file: the same for every spelling of its path that Windows resolves alike (letter case,
// relative parts), and free of backslashes, which a mutex name may not hold.
std::string LockNameFor(const std::string& path, const char* purpose) {
    std::string full(MAX_PATH, '\0');
    DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length >= full.size()) {
        full.resize(length + 1);
        length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    }
    full.resize(length > 0 && length < full.size() ? length : 0);
    if (full.empty())
        full = path;
    CharUpperBuffA(&full[0], static_cast<DWORD>(full.size()));
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : full) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // Global: operators in two sessions (remote desktop) may run the program from one folder.
    return std::string("Global\\Nimbrel.") + purpose + "." + hex;
}

}  // namespace

CrossProcessLock::CrossProcessLock(const std::string& path, const char* purpose, unsigned long waitMs) {
    // Anyone may wait on and release the mutex: an elevated Halvernik and one started without administrator
    // rights share the folder's files. Holding it grants nothing that holding the file open would not.
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;WD)",
                                                             SDDL_REVISION_1, descriptor.put(), nullptr))
        attributes.lpSecurityDescriptor = descriptor.get();
    const std::string name = LockNameFor(path, purpose);
    mutex_ = CreateMutexA(&attributes, FALSE, name.c_str());
    if (mutex_ == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
        mutex_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    if (mutex_ == nullptr)
        return;
    const DWORD waited = WaitForSingleObject(mutex_, waitMs);
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!owned_)
        SetLastError(waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError());
}

CrossProcessLock::~CrossProcessLock() {
    const DWORD error = GetLastError();
    if (owned_)
        ReleaseMutex(mutex_);
    if (mutex_ != nullptr)
        CloseHandle(mutex_);
    SetLastError(error);
}

void fnRotateLogIfFull(const std::string& path, unsigned long long limit) {
    const auto size = [&]() -> unsigned long long {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
            return 0;
        return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    };
    if (size() < limit)
        return;
    // Another process may have rotated since the size was read: look again under the lock, or two rotations in a
    // row would replace a full older log with a nearly empty one.
    CrossProcessLock lock(path, "log", 1000);
    if (!lock.Owned() || size() < limit)
        return;
    MoveFileExA(path.c_str(), (path + ".1").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool fnReplaceFileText(const std::string& path, const std::string& text, BusyRetry& retry) {
    // Windows refuses to move a file over a read-only one, Wine does not: check it here so that an operator who
    // protects the file gets the same answer everywhere. Neither this nor a folder in the temporary file's place
    // goes away by waiting.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const std::string temp = fnTempPathFor(path);
    attributes = GetFileAttributesA(temp.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    RemoveStaleTempFiles(path);
    // Made new, never one that is there: this process's own name left by a dead writer of the same process id goes
    // first, and one that cannot be deleted (held open, refused) fails the write with the delete's error.
    const auto createTemp = [&]() -> HANDLE {
        if (!DeleteFileA(temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            return INVALID_HANDLE_VALUE;
        return CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    OwnedHandle file(createTemp());
    while (!file) {
        DWORD error = GetLastError();
        if (!retry.Again(error)) {
            SetLastError(error);
            return false;
        }
        file.reset(createTemp());
    }
    bool ok = fnWriteAll(file.get(), text) && FlushFileBuffers(file.get());
    ok = file.close() && ok;
    // The move is one step on the same volume, and WRITE_THROUGH returns only once it is on the disk: after a
    // power cut the file holds the old text or the new one, never a part of either.
    if (ok) {
        while (!(ok = MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) &&
               retry.Again(GetLastError())) {
        }
    }
    if (!ok) {
        DWORD error = GetLastError();
        DeleteFileA(temp.c_str());
        SetLastError(error);
    }
    return ok;
}

bool fnAppendToFile(const std::string& path, const std::string& text) {
    OwnedHandle file(OpenForAppend(path));
    if (!file)
        return false;
    bool ok = fnWriteAll(file.get(), text);
    return file.close() && ok;
}

bool fnCanAppendTo(const std::string& path) {
    OwnedHandle file(OpenForAppend(path));
    return static_cast<bool>(file);
}

}  // namespace nimbrel
