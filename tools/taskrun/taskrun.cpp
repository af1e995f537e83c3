// Plays the task scheduler's start of a task for the end-to-end tests: one exact command line, no quoting added.
//
// Usage: set TASKRUN_COMMAND_LINE to the command line (the task's Command, a blank, its Arguments) and run
// `taskrun [working folder]`. The command line cannot travel as an argument: Wine would quote it again.
// Waits for the started program and ends with its exit code; 100 when it cannot be started.
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    const DWORD size = GetEnvironmentVariableA("TASKRUN_COMMAND_LINE", nullptr, 0);
    if (size == 0) {
        std::fprintf(stderr, "taskrun: TASKRUN_COMMAND_LINE is not set\n");
        return 100;
    }
    std::vector<char> line(size + 1, '\0');
    GetEnvironmentVariableA("TASKRUN_COMMAND_LINE", line.data(), size);
    SetEnvironmentVariableA("TASKRUN_COMMAND_LINE", nullptr);

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, argc > 1 ? argv[1] : nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "taskrun: cannot start (error %lu)\n", GetLastError());
        return 100;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 100;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
