// Whole-file reads, crash-safe replacement and line appends for the settings file and the log (Windows-specific).
#include "FileIo.h"

#include <windows.h>

#include <algorithm>

namespace nimbrel {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    void Reset(HANDLE h) {
        Close();
        h_ = h;
    }
    bool Close() {
        bool ok = true;
        if (Valid())
            ok = CloseHandle(h_) != FALSE;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

bool WriteAll(HANDLE h, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(h, text.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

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
    FileHandle file(OpenForRead(path));
    while (!file.Valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return ReadResult::Missing;
        if (!retry.Again(error)) {
            SetLastError(error);
            return ReadResult::Failed;
        }
        file.Reset(OpenForRead(path));
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size))
        return ReadResult::Failed;
    if (size.QuadPart < 0 || size.QuadPart > kMaxSettingsFileBytes) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return ReadResult::Failed;
    }
    text.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < text.size()) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), &text[done], static_cast<DWORD>(text.size() - done), &got, nullptr))
            return ReadResult::Failed;
        if (got == 0)
            break;  // the file shrank while we read it: take what is there
        done += got;
    }
    text.resize(done);
    return ReadResult::Ok;
}

std::string fnTempPathFor(const std::string& path) {
    return path + ".tmp";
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
    // A temporary file left by a process that died mid-write is simply overwritten here.
    const auto createTemp = [&] {
        return CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    FileHandle file(createTemp());
    while (!file.Valid()) {
        DWORD error = GetLastError();
        if (!retry.Again(error)) {
            SetLastError(error);
            return false;
        }
        file.Reset(createTemp());
    }
    bool ok = WriteAll(file.Get(), text) && FlushFileBuffers(file.Get());
    ok = file.Close() && ok;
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
    FileHandle file(OpenForAppend(path));
    if (!file.Valid())
        return false;
    bool ok = WriteAll(file.Get(), text);
    return file.Close() && ok;
}

bool fnCanAppendTo(const std::string& path) {
    FileHandle file(OpenForAppend(path));
    return file.Valid();
}

}  // namespace nimbrel
