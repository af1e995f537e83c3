// Halvernik.com: the console twin of Halvernik.exe. cmd and PowerShell look for name.com before name.exe and wait
// for a console program (not for a window program) and hand its exit code on: typed as "Halvernik /status", this
// starts Halvernik.exe beside it with the same arguments, relays what it prints, waits, and ends with its code.
#include <windows.h>

#include <string>
#include <vector>

#include "ArgumentTail.h"
#include "ConsoleText.h"
#include "ControlEvents.h"
#include "OwnedHandle.h"

namespace {

// Halvernik.exe is not beside this file: outside the codes Halvernik.exe itself ends with.
constexpr int kExitProgramMissing = 11;

// The line printed on Ctrl+C, Ctrl+Break and close; set before the handler is.
std::string g_goesOn;

// The relayed lines and the handler's line (another thread) are written one at a time, each whole.
CRITICAL_SECTION g_writing;

void Write(DWORD standardHandle, const std::wstring& text) {
    EnterCriticalSection(&g_writing);
    // Nobody reading (a closed console, a reader gone) changes nothing: the pipe is still read to its end.
    fnWriteText(GetStdHandle(standardHandle), text);
    LeaveCriticalSection(&g_writing);
}

// Our own lines (UTF-8 here, so that the folder keeps every character) go to the error output, written as the
// relayed lines are: a console gets UTF-16, a file or a pipe the console's output code page.
void Say(const std::string& line) {
    Write(STD_ERROR_HANDLE, fnWidened(CP_UTF8, line + "\r\n"));
}

// Runs on a thread of its own that the system starts for each event. A change cut between the box and the client
// service, a check that leaves its trial task, a report that leaves its temporary file: Halvernik.exe is never
// ended from here, and every verb ends by itself within its wait. Closing the console still ends this process (the
// system gives the handler a few seconds, then ends it, whatever it answers: Microsoft's HandlerRoutine page,
// https://learn.microsoft.com/en-us/windows/console/handlerroutine, CTRL_CLOSE_EVENT); the prompt then gets no exit
// code, but Halvernik.exe, attached to no console, goes on to its end and logs it.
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

// Starts Halvernik.exe with output as its standard output and error, no standard input, and no other handle of this
// process: an inheritable handle of the caller's (a file or a pipe an agent reads to its end) would otherwise stay
// open as long as Halvernik.exe runs ("UpdateProcThreadAttribute function", PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
// https://learn.microsoft.com/en-us/windows/win32/api/processthreadsapi/nf-processthreadsapi-updateprocthreadattribute).
// Where the list cannot be made, or a start with it is refused, every inheritable handle goes with it, as before.
bool StartRelayed(const std::wstring& program, std::wstring commandLine, HANDLE output, PROCESS_INFORMATION* started) {
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    // A window program gets no console on Windows; Wine hands it its parent's unless told not to
    // (DETACHED_PROCESS). Attached to none, it gets no control event; a process group of its own keeps Ctrl+C from
    // it all the same ("Process Creation Flags", CREATE_NEW_PROCESS_GROUP,
    // https://learn.microsoft.com/en-us/windows/win32/procthread/process-creation-flags).
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> buffer(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
    HANDLE inherited[] = {output};
    if (size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        bool done = false;
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                      nullptr)) {
            startup.lpAttributeList = list;
            done = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                  flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                                  started) != FALSE;
            startup.lpAttributeList = nullptr;
        }
        DeleteProcThreadAttributeList(list);
        if (done) {
            return true;
        }
    }
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
    return CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &startup.StartupInfo, started) != FALSE;
}

// The relay's pipe, and whether Halvernik.exe has ended (set once by the main thread).
struct Relay {
    HANDLE pipe = nullptr;
    volatile LONG ended = 0;
};

DWORD Available(HANDLE pipe) {
    DWORD available = 0;
    return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) ? available : 0;
}

// Reads the pipe and hands each line on whole to the standard output, until the pipe ends (every holder of its write
// end closed it) or, once Halvernik.exe has ended, nothing is left to read: a process it started may still hold the
// write end (Wine's own helpers inherit it).
DWORD WINAPI RelayLines(void* parameter) {
    Relay& relay = *static_cast<Relay*>(parameter);
    LineRelay lines;
    char buffer[4096];
    for (;;) {
        if (InterlockedCompareExchange(&relay.ended, 0, 0) != 0 && Available(relay.pipe) == 0) {
            break;
        }
        DWORD read = 0;
        if (ReadFile(relay.pipe, buffer, sizeof buffer, &read, nullptr)) {
            const std::string whole = lines.Take(buffer, read);
            if (!whole.empty()) {
                Write(STD_OUTPUT_HANDLE, fnWidened(CP_UTF8, whole));
            }
            continue;
        }
        // A read cut by the main thread (CancelSynchronousIo) goes on while Halvernik.exe runs or text is left.
        if (GetLastError() != ERROR_OPERATION_ABORTED || (InterlockedCompareExchange(&relay.ended, 0, 0) != 0 &&
                                                          Available(relay.pipe) == 0)) {
            break;
        }
    }
    const std::string rest = lines.Rest();
    if (!rest.empty()) {
        Write(STD_OUTPUT_HANDLE, fnWidened(CP_UTF8, rest));
    }
    return 0;
}

}  // namespace

int main() {
    InitializeCriticalSection(&g_writing);
    const std::wstring folder = OwnFolder();
    const std::wstring program = folder + L"Halvernik.exe";
    const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Say("Halvernik.exe is not beside Halvernik.com: reinstall Halvernik (exit code 11)");
        return kExitProgramMissing;
    }
    const std::wstring typed(GetCommandLineW());
    std::wstring commandLine = fnChildCommandLine(program, typed);
    PROCESS_INFORMATION started = {};

    // Without arguments it is the window program: it gets no handles and nobody waits for it.
    if (fnArgumentTail(typed).empty()) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        // The full path, never a search: the program beside this file, whatever the current folder holds.
        if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &started)) {
            Say("Halvernik.exe could not be started (error " + std::to_string(GetLastError()) + ") (exit code 11)");
            return kExitProgramMissing;
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return 0;
    }

    // Before the start: from then on a Ctrl+C must not end this process and lose the exit code.
    g_goesOn = fnGoesOnLine(fnNarrowed(CP_UTF8, folder) + "Halvernik.Log");
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

    // Halvernik.exe writes into a pipe of ours, never to a console: before Windows 8 a console's handles are pseudo
    // handles that only a process attached to that console can use ("Console Handles",
    // https://learn.microsoft.com/en-us/windows/console/console-handles), and a process that attaches to one
    // (AttachConsole, https://learn.microsoft.com/en-us/windows/console/attachconsole) is ended when it is closed,
    // cut between the box and the client service. Told by the variable, it writes UTF-8 there, whatever it is
    // handed on to, so that every character arrives.
    SetEnvironmentVariableA(kRelayVariable, kRelayUtf8);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        Say("Halvernik.exe could not be started (error " + std::to_string(GetLastError()) + ") (exit code 11)");
        return kExitProgramMissing;
    }
    const OwnedHandle pipe(readEnd);
    OwnedHandle output(writeEnd);
    // Only the write end may be inherited, and only by Halvernik.exe (StartRelayed).
    SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (!StartRelayed(program, commandLine, output.get(), &started)) {
        Say("Halvernik.exe could not be started (error " + std::to_string(GetLastError()) + ") (exit code 11)");
        return kExitProgramMissing;
    }
    const OwnedHandle process(started.hProcess);
    CloseHandle(started.hThread);
    // Ours closed, the pipe ends when Halvernik.exe does, unless a process it started holds the write end too.
    output.close();
    Relay relay;
    relay.pipe = pipe.get();
    const OwnedHandle reader(CreateThread(nullptr, 0, RelayLines, &relay, 0, nullptr));
    if (!reader) {
        // No thread to read beside the wait: read here to the pipe's end, which Windows reaches with Halvernik.exe's.
        RelayLines(&relay);
    }
    WaitForSingleObject(process.get(), INFINITE);
    InterlockedExchange(&relay.ended, 1);
    // What Halvernik.exe wrote is in the pipe now: the reader takes it and ends at the pipe's end or, where another
    // holder keeps the pipe open, when a read waiting for more is cut ("CancelSynchronousIo function",
    // https://learn.microsoft.com/en-us/windows/win32/fileio/cancelsynchronousio-func); a read that had not begun
    // yet when it was cut is cut the next time round.
    while (reader && WaitForSingleObject(reader.get(), 20) == WAIT_TIMEOUT) {
        CancelSynchronousIo(reader.get());
    }
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}
