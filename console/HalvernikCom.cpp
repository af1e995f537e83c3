// Halvernik.com: the console twin of Halvernik.exe. cmd and PowerShell look for name.com before name.exe and wait
// for a console program (not for a window program) and hand its exit code on: typed as "Halvernik /status", this
// starts Halvernik.exe beside it with the same arguments and standard handles, waits, and ends with its code.
#include <windows.h>

#include <cstdio>
#include <string>

#include "ArgumentTail.h"

namespace {

// Halvernik.exe is not beside this file: outside the codes Halvernik.exe itself ends with.
constexpr int kExitProgramMissing = 11;

HANDLE g_child = nullptr;

// Ctrl+C and Ctrl+Break reach this console program, not the window program it waits for: both end.
BOOL WINAPI OnConsoleBreak(DWORD) {
    if (HANDLE child = g_child) {
        TerminateProcess(child, static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    return FALSE;  // and this one ends the default way
}

std::wstring OwnFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return std::wstring();
    }
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

void Say(const std::string& line) {
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main() {
    const std::wstring folder = OwnFolder();
    const std::wstring program = folder + L"Halvernik.exe";
    const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Say("Halvernik.exe is not beside Halvernik.com: reinstall Halvernik (exit code 11)");
        return kExitProgramMissing;
    }
    const std::wstring arguments = fnArgumentTail(std::wstring(GetCommandLineW()));
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // Without arguments it is the window program: it gets no console handles and nobody waits for it.
    const bool window = arguments.empty();
    if (!window) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION started = {};
    // The full path, never a search: the program beside this file, whatever the current folder holds.
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, window ? FALSE : TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
        Say("Halvernik.exe could not be started (error " + std::to_string(GetLastError()) + ") (exit code 11)");
        return kExitProgramMissing;
    }
    CloseHandle(started.hThread);
    if (window) {
        CloseHandle(started.hProcess);
        return 0;
    }
    g_child = started.hProcess;
    SetConsoleCtrlHandler(OnConsoleBreak, TRUE);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    return static_cast<int>(code);
}
