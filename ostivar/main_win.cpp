// Ostivar: checks a task definition and makes an 8-bit one acceptable to the task scheduler.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "TaskDefinition.h"

namespace {

// Files bigger than this are no task definition; refusing them keeps the tool's memory bounded.
constexpr long kMaxDefinitionBytes = 16L * 1024 * 1024;

// The file name as the caller wrote it: the 8-bit argv has characters beyond the code page replaced by a best fit,
// which could name another file.
std::wstring WideArgument() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring path = arguments && count == 2 ? arguments[1] : L"";
    LocalFree(arguments);
    return path;
}

bool ReadAll(const std::wstring& path, std::string* bytes, std::string* error) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot open";
        return false;
    }
    char buffer[65536];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr) != FALSE) && n > 0) {
        bytes->append(buffer, n);
        if (bytes->size() > static_cast<std::size_t>(kMaxDefinitionBytes)) {
            CloseHandle(file);
            *error = "file too large";
            return false;
        }
    }
    CloseHandle(file);
    if (!ok) {
        *error = "read error";
        return false;
    }
    return true;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return FlushFileBuffers(file) != FALSE;
}

// The definition is replaced only by a completely written copy, made new by this run: a file already under the
// copy's name (left by a run that was ended, or put there by someone else) is neither written nor moved nor deleted
// ("CreateFileW function", CREATE_NEW:
// https://learn.microsoft.com/en-us/windows/win32/api/fileapi/nf-fileapi-createfilew).
bool Replace(const std::wstring& path, const std::string& shown, const std::string& bytes, std::string* error) {
    const std::wstring temp = path + L".ostivar";
    const std::string tempShown = shown + ".ostivar";
    const HANDLE file =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                     ? tempShown + " is there already: not used (delete it once no Ostivar runs)"
                     : "cannot create " + tempShown + " (error " + std::to_string(code) + ")";
        return false;
    }
    const bool written = WriteAll(file, bytes);
    if (!CloseHandle(file) || !written) {
        DeleteFileW(temp.c_str());
        *error = "cannot write " + tempShown;
        return false;
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(temp.c_str());
        *error = "cannot replace (error " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !argv[1][0]) {
        std::fprintf(stderr, "usage: Ostivar <task definition file>\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::wstring widePath = WideArgument();
    if (widePath.empty()) {
        std::fprintf(stderr, "Ostivar: %s: the command line cannot be read\n", path.c_str());
        return 2;
    }
    std::string bytes, error;
    if (!ReadAll(widePath, &bytes, &error)) {
        std::fprintf(stderr, "Ostivar: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const TaskDefinitionResult result = fnCheckTaskDefinition(bytes);
    if (!result.ok) {
        std::fprintf(stderr, "Ostivar: %s: not a task definition: %s\n", path.c_str(), result.error.c_str());
        return 1;
    }
    if (result.changed && !Replace(widePath, path, result.text, &error)) {
        std::fprintf(stderr, "Ostivar: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
