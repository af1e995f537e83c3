// Outside watcher of the start-up benchmark: times when a window shows, what the process has loaded by then, how
// long a click takes to reach a status text, and what starting a small program costs inside Wine.
//
// Usage:
//   startwatch window <caption> <timeout-ms> [poll-ms]
//       prints "ready", then "seen" the moment a visible top-level window with that caption exists, then its
//       process's modules ("module <path>") and "end". The caller times "ready" to "seen" on its own clock.
//   startwatch click <caption> <button-id> <status-id> <text> <timeout-ms> [poll-ms]
//       clicks the button as the UI driver does (enabled and visible only), then reads the status control until it
//       says <text>; prints "clicked <local time>" and "elapsed_ms <ms> polls <n>".
//   startwatch spawn <count> <create|detached|shell> <program> [parameters]
//       starts the program hidden <count> times, one after the other, and waits for each (CreateProcess with a
//       pipe for its output and CREATE_NO_WINDOW or DETACHED_PROCESS, or ShellExecuteEx, the ways Halvernik runs
//       its service commands); prints each time in ms.
//   startwatch hold
//       keeps the desktop up for the whole benchmark: owns one hidden window, prints "holding" and waits until its
//       standard input ends. Wine ends its desktop process a moment after the last program with a window has gone
//       and starts it again for the next one; Windows keeps its desktop all the time. Without a holder some runs
//       would pay the desktop's start, and a program started while the desktop is going may not get its window.
// Exit codes: 0 done, 1 not found or timeout, 3 bad usage.
//
// Another process's window text is read with GetWindowText, which takes the text the system keeps for the window
// and sends the target nothing: polling costs the program under test no message handling.
#include <windows.h>
// psapi.h and shellapi.h need windows.h first.
#include <psapi.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum Exit { kOk = 0, kNotFound = 1, kUsage = 3 };

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void Line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

HWND VisibleTopLevel(const char* caption) {
    HWND hwnd = nullptr;
    while ((hwnd = FindWindowExA(nullptr, hwnd, nullptr, caption)) != nullptr) {
        if (IsWindowVisible(hwnd)) {
            return hwnd;
        }
    }
    return nullptr;
}

DWORD Arg(const char* text) {
    return std::strtoul(text, nullptr, 10);
}

void ListModules(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) {
        Line("modules unreadable (error %lu)", GetLastError());
        return;
    }
    HMODULE modules[512];
    DWORD needed = 0;
    if (EnumProcessModulesEx(process, modules, sizeof(modules), &needed, LIST_MODULES_ALL)) {
        const DWORD count = needed / sizeof(HMODULE) < 512 ? needed / sizeof(HMODULE) : 512;
        for (DWORD i = 0; i < count; ++i) {
            char path[MAX_PATH] = {};
            if (GetModuleFileNameExA(process, modules[i], path, sizeof(path))) {
                Line("module %s", path);
            }
        }
    } else {
        Line("modules unreadable (error %lu)", GetLastError());
    }
    CloseHandle(process);
}

int WatchWindow(const char* caption, DWORD timeoutMs, DWORD pollMs) {
    Line("ready");
    const double start = NowMs();
    HWND found = nullptr;
    while (!(found = VisibleTopLevel(caption))) {
        if (NowMs() - start > timeoutMs) {
            Line("timeout");
            return kNotFound;
        }
        Sleep(pollMs);
    }
    Line("seen");
    DWORD pid = 0;
    GetWindowThreadProcessId(found, &pid);
    Line("pid %lu", pid);
    ListModules(pid);
    Line("end");
    return kOk;
}

int ClickAndWait(const char* caption, int buttonId, int statusId, const char* text, DWORD timeoutMs, DWORD pollMs) {
    HWND top = VisibleTopLevel(caption);
    HWND button = top ? GetDlgItem(top, buttonId) : nullptr;
    HWND status = top ? GetDlgItem(top, statusId) : nullptr;
    if (!button || !status) {
        Line("window or control not found");
        return kNotFound;
    }
    if (!IsWindowEnabled(button) || !IsWindowVisible(button)) {
        Line("button disabled or hidden");
        return kNotFound;
    }
    SYSTEMTIME clicked;
    GetLocalTime(&clicked);
    const double start = NowMs();
    PostMessageA(button, BM_CLICK, 0, 0);
    char shown[512] = {};
    unsigned polls = 0;
    for (;;) {
        ++polls;
        GetWindowTextA(status, shown, sizeof(shown));
        if (std::strcmp(shown, text) == 0) {
            break;
        }
        if (NowMs() - start > timeoutMs) {
            Line("timeout, status \"%s\"", shown);
            return kNotFound;
        }
        Sleep(pollMs);
    }
    const double elapsed = NowMs() - start;
    Line("clicked %02d:%02d:%02d.%03d", clicked.wHour, clicked.wMinute, clicked.wSecond, clicked.wMilliseconds);
    Line("elapsed_ms %.1f polls %u", elapsed, polls);
    return kOk;
}

double SpawnCreate(const std::string& program, const std::string& parameters, DWORD flags) {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    const double start = NowMs();
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return -1;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started = {};
    std::string line = "\"" + program + "\"" + (parameters.empty() ? "" : " " + parameters);
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                        &started)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return -1;
    }
    CloseHandle(writeEnd);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    }
    WaitForSingleObject(started.hProcess, INFINITE);
    const double elapsed = NowMs() - start;
    CloseHandle(readEnd);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return elapsed;
}

double SpawnShell(const std::string& program, const std::string& parameters) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = program.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_HIDE;
    const double start = NowMs();
    if (!ShellExecuteExA(&info) || !info.hProcess) {
        return -1;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    const double elapsed = NowMs() - start;
    CloseHandle(info.hProcess);
    return elapsed;
}

int Spawn(DWORD count, const char* how, const char* program, const char* parameters) {
    const bool shell = std::strcmp(how, "shell") == 0;
    const bool detached = std::strcmp(how, "detached") == 0;
    if (!shell && !detached && std::strcmp(how, "create") != 0) {
        return kUsage;
    }
    for (DWORD i = 0; i < count; ++i) {
        const double ms = shell      ? SpawnShell(program, parameters)
                          : detached ? SpawnCreate(program, parameters, DETACHED_PROCESS)
                                     : SpawnCreate(program, parameters, CREATE_NO_WINDOW);
        if (ms < 0) {
            Line("not started (error %lu)", GetLastError());
            return kNotFound;
        }
        Line("spawn_ms %.1f", ms);
    }
    return kOk;
}

int HoldDesktop() {
    HWND holder = CreateWindowExA(0, "STATIC", "startbench desktop holder", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!holder) {
        Line("no window (error %lu)", GetLastError());
        return kNotFound;
    }
    Line("holding");
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    }
    DestroyWindow(holder);
    return kOk;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: startwatch window <caption> <timeout-ms> [poll-ms]\n"
                 "       startwatch click <caption> <button-id> <status-id> <text> <timeout-ms> [poll-ms]\n"
                 "       startwatch spawn <count> <create|detached|shell> <program> [parameters]\n"
                 "       startwatch hold\n");
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "window" && (argc == 4 || argc == 5)) {
        return WatchWindow(argv[2], Arg(argv[3]), argc == 5 ? Arg(argv[4]) : 2);
    }
    if (command == "click" && (argc == 7 || argc == 8)) {
        return ClickAndWait(argv[2], static_cast<int>(Arg(argv[3])), static_cast<int>(Arg(argv[4])), argv[5],
                            Arg(argv[6]), argc == 8 ? Arg(argv[7]) : 5);
    }
    if (command == "hold" && argc == 2) {
        return HoldDesktop();
    }
    if (command == "spawn" && (argc == 5 || argc == 6)) {
        return Spawn(Arg(argv[2]), argv[3], argv[4], argc == 6 ? argv[5] : "");
    }
    return Usage();
}
