// Plays the task scheduler's start of a task for the end-to-end tests: one exact command line, no quoting added.
//
// Usage: set TASKRUN_COMMAND_LINE to the command line (the task's Command, a blank, its Arguments) and run
// `taskrun [working folder]`. The command line cannot travel as an argument: Wine would quote it again.
// Waits for the started program and ends with its exit code; 100 when it cannot be started.
// Read and started in UTF-16, as the scheduler starts a task: Wine's GetEnvironmentVariableA under a double-byte code
// page (932) gives as many bytes as the value has characters, cutting a Japanese folder's line short.
#include <windows.h>

#include <cstdio>
#include <vector>

int main() {
    const DWORD size = GetEnvironmentVariableW(L"TASKRUN_COMMAND_LINE", nullptr, 0);
    if (size == 0) {
        std::fprintf(stderr, "taskrun: TASKRUN_COMMAND_LINE is not set\n");
        return 100;
    }
    std::vector<wchar_t> line(size + 1, L'\0');
    GetEnvironmentVariableW(L"TASKRUN_COMMAND_LINE", line.data(), size);
    SetEnvironmentVariableW(L"TASKRUN_COMMAND_LINE", nullptr);

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, argv && argc > 1 ? argv[1] : nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "taskrun: cannot start (error %lu)\n", GetLastError());
        return 100;
    }
    LocalFree(argv);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 100;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
