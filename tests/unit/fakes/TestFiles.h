// Files, folders and log lines as the unit tests look at them: one reader, one scratch folder, one line search.
// Header only, so that test programs without the fakes (the libraries' own) share it too.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fakes {

// The whole file as bytes; empty when it cannot be opened. Every sharing mode is granted, so that a file the code
// under test holds open (or is writing) is still read.
inline std::string ReadFileText(const std::string& path) {
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return text;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(file);
    return text;
}

// A folder of this process in the temp folder, "<temp><name><process id>\" (with the trailing backslash the
// utility library gives folders), created when it is not there.
inline std::string ScratchFolder(const std::string& name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + name + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// The names of the files (not folders) in a folder given with its trailing backslash.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &found)) {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            names.push_back(found.cFileName);
        }
    }
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
    }
    return names;
}

// The first line that starts with `start`; empty when none does.
inline std::string LineStarting(const std::vector<std::string>& lines, const std::string& start) {
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&start](const std::string& l) { return l.compare(0, start.size(), start) == 0; });
    return line == lines.end() ? std::string() : *line;
}

// Whether a line starts with `start` (a log line whose end varies: an error code, a path).
inline bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&start](const std::string& l) { return l.compare(0, start.size(), start) == 0; });
}

}  // namespace fakes
