// Halvernik.com: the console twin of Halvernik.exe. cmd and PowerShell look for name.com before name.exe and wait
// for a console program (not for a window program) and hand its exit code on: typed as "Halvernik /status", this
// starts Halvernik.exe beside it with the same arguments and standard handles, waits, and ends with its code.
#include <windows.h>

#include <cstdio>
#include <string>

#include "ArgumentTail.h"
#include "ControlEvents.h"

namespace {

// Halvernik.exe is not beside this file: outside the codes Halvernik.exe itself ends with.
constexpr int kExitProgramMissing = 11;

// The line printed on Ctrl+C, Ctrl+Break and close; set before the handler is.
std::string g_goesOn;

void Say(const std::string& line);

// Runs on a thread of its own that the system starts for each event. A change cut between the box and the client
// service, a check that leaves its trial task, a report that leaves its temporary file: Halvernik.exe is never
// ended from here, and every verb ends by itself within its wait. Closing the console still ends this process (the
// system gives the handler a few seconds, then ends it, whatever it answers: Microsoft's HandlerRoutine page); the
// prompt then gets no exit code, but Halvernik.exe, a process of its own, goes on to its end and logs it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    const ControlResponse response = fnControlResponse(event);
    if (response.tell) {
        Say(g_goesOn);
    }
    return response.handled ? TRUE : FALSE;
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

std::string Narrow(UINT codePage, const std::wstring& text) {
    const int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
    if (size <= 0 || !WideCharToMultiByte(codePage, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr)) {
        return std::string();
    }
    narrow.resize(static_cast<std::size_t>(size) - 1);
    return narrow;
}

std::wstring Widen(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 1u, L'\0');
    if (size <= 0 || !MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], size)) {
        return std::wstring(utf8.begin(), utf8.end());
    }
    wide.resize(static_cast<std::size_t>(size) - 1);
    return wide;
}

// Our own lines (UTF-8 here, so that the folder keeps every character) go where Halvernik.exe's go, converted as it
// converts them: a console gets UTF-16 through WriteConsoleW, a file or a pipe the console's output code page.
// Halvernik.exe writes its lines itself, to the standard handles handed on below: nothing of them passes here.
void Say(const std::string& line) {
    const std::wstring text = Widen(line + "\r\n");
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode) &&
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return;
    }
    const UINT codePage = GetConsoleOutputCP();
    const std::string bytes = Narrow(codePage ? codePage : GetOEMCP(), text);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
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
        // Before the start: from then on a Ctrl+C must not end this process and lose the exit code.
        g_goesOn = fnGoesOnLine(Narrow(CP_UTF8, folder) + "Halvernik.Log");
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
    PROCESS_INFORMATION started = {};
    // Ctrl+C goes to every process attached to the console, and Halvernik.exe attaches to it where the handles it
    // inherits cannot be written: a process group of its own starts it with Ctrl+C disabled (Microsoft's "Process
    // Creation Flags" page, CREATE_NEW_PROCESS_GROUP), and its command line ignores Ctrl+Break and logoff itself.
    const DWORD flags = window ? 0 : CREATE_NEW_PROCESS_GROUP;
    // The full path, never a search: the program beside this file, whatever the current folder holds.
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, window ? FALSE : TRUE, flags, nullptr,
                        nullptr, &startup, &started)) {
        Say("Halvernik.exe could not be started (error " + std::to_string(GetLastError()) + ") (exit code 11)");
        return kExitProgramMissing;
    }
    CloseHandle(started.hThread);
    if (window) {
        CloseHandle(started.hProcess);
        return 0;
    }
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    return static_cast<int>(code);
}
