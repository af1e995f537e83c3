// The unattended command line's frame: single instance, settings and libraries, the output, then one verb
// (CommandVerbs.h) and its exit code.
#include "CommandRun.h"

#include <windows.h>

#include <sddl.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "AppState.h"
#include "CollectCommand.h"
#include "CommandVerbs.h"
#include "EventReport.h"
#include "Framework.h"
#include "KVX3Link.h"
#include "MarvessaApp.h"
#include "Nimbrel.h"
#include "OwnedHandle.h"
#include "RunFacts.h"
#include "RunSettings.h"
#include "SettingKeys.h"

namespace {

// Held by every copy, window or command line, for the whole run. In the global namespace so that a command sent
// by a management agent (another session) also sees an operator's window; a name without the version so that
// copies of different versions do not talk to one box at once.
const char kInstanceMutex[] = "Global\\Halvernik.Instance";
// Held by command lines only: a window must not start beside one (both would use the box's port), while windows
// of different versions may run side by side as before.
const char kCommandMutex[] = "Global\\Halvernik.Command";

// Every account may open a mark for SYNCHRONIZE, which is all a look at it needs and grants nothing else: with the
// default security only the creating account (and SYSTEM) could, and a copy started by another account (an agent
// running as SYSTEM, a second administrator over remote desktop) would work with the box beside this one.
HANDLE CreateMark(const char* name) {
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)",
                                                             SDDL_REVISION_1, descriptor.put(), nullptr)) {
        attributes.lpSecurityDescriptor = descriptor.get();
    }
    return CreateMutexA(&attributes, FALSE, name);
}

void* SystemMark(const char* name, bool create) {
    return create ? CreateMark(name) : OpenMutexA(SYNCHRONIZE, FALSE, name);
}

HANDLE MutexCall(const char* name, bool create) {
    return static_cast<HANDLE>(seams::instanceMark(name, create));
}

// Holds a named mutex for the rest of the process, the session's own name where the global one cannot be had; true
// when it existed already. A program asks once; a test asks again in one process, and the process's own earlier
// mark must not count as another copy.
bool HoldMutex(const char* globalName, OwnedHandle* held) {
    held->reset();
    for (const char* name : {globalName, globalName + std::strlen("Global\\")}) {
        // Two tries: the copy that made the mutex may end between the refused create and the open.
        for (int attempt = 0; attempt < 2; ++attempt) {
            held->reset(MutexCall(name, true));
            if (*held) {
                return GetLastError() == ERROR_ALREADY_EXISTS;
            }
            if (GetLastError() != ERROR_ACCESS_DENIED) {
                break;
            }
            // CreateMutex asks for all access to an existing mutex; Microsoft's CreateMutex page: "if the caller has
            // limited access rights, the function will fail with ERROR_ACCESS_DENIED and the caller should use the
            // OpenMutex function". So it exists: another account's copy made it (we may only open it), or an older
            // copy with the default security (we may not even do that). Held open, it outlives the copy that made
            // it, for the looks of copies started later.
            held->reset(MutexCall(name, false));
            if (*held || GetLastError() != ERROR_FILE_NOT_FOUND) {
                return true;
            }
            // No such mutex (any more): gone meanwhile, or the global namespace itself is refused (a restricted
            // token), which a second refused create tells.
        }
    }
    return false;
}

// "process 1234 in session 1", or why the session is not known.
std::string ProcessText(DWORD processId) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(processId, &session)) {
        return "process " + std::to_string(processId) + " (session unknown, error " + std::to_string(GetLastError()) +
               ")";
    }
    return "process " + std::to_string(processId) + " in session " + std::to_string(session);
}

// The other processes that run this program's file name: a window in another session, or a command line, has no
// window that FindWindow sees from here (it looks on this desktop only).
std::vector<DWORD> OtherCopies() {
    std::vector<DWORD> found;
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return found;
    }
    const char* name = path;
    for (const char* c = path; *c; c = CharNextA(c)) {
        if (*c == '\\') {
            name = c + 1;
        }
    }
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return found;
    }
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID != GetCurrentProcessId() &&
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.szExeFile, -1, name, -1) == CSTR_EQUAL) {
            found.push_back(entry.th32ProcessID);
        }
    }
    return found;
}

// Halvernik.exe attaches to the console of the prompt that started it where the handles it inherited cannot be
// written (CommandOutput), and from then on gets that console's control events like every program attached to it.
// None of them may cut a command between the box and the client service, nor leave a trial task or a temporary
// file: Ctrl+C, Ctrl+Break and a logoff (which a console program started by a service gets whenever any user signs
// off) are ignored while the command runs. Closing the console, or a shutdown, still ends an attached process once
// the handlers had a few seconds (Microsoft's HandlerRoutine page): only a Halvernik.exe typed in full at a prompt,
// which the prompt does not wait for, is attached so; started by Halvernik.com, by a batch file or with its output
// redirected, it writes to the handles it inherited and is not.
BOOL WINAPI IgnoreConsoleEvent(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_LOGOFF_EVENT ? TRUE : FALSE;
}

class ConsoleEventsIgnored {
public:
    ConsoleEventsIgnored() { SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE); }
    ~ConsoleEventsIgnored() { SetConsoleCtrlHandler(IgnoreConsoleEvent, FALSE); }
    ConsoleEventsIgnored(const ConsoleEventsIgnored&) = delete;
    ConsoleEventsIgnored& operator=(const ConsoleEventsIgnored&) = delete;
};

std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

}  // namespace

Seam<void*(const char* name, bool create)> seams::instanceMark{&SystemMark};

CommandOutput::CommandOutput() {
    HANDLE inherited = GetStdHandle(STD_OUTPUT_HANDLE);
    if (inherited != nullptr && inherited != INVALID_HANDLE_VALUE && GetFileType(inherited) != FILE_TYPE_UNKNOWN) {
        m_handle = inherited;
        return;
    }
    // A program of the window subsystem gets no console of its own; started from cmd or PowerShell without
    // redirection it writes to the console of the one that started it.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        auto console = std::make_unique<OwnedHandle>(CreateFileA(
            "CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (*console) {
            m_handle = console->get();
            m_console = std::move(console);
            // The prompt was already printed when the program started: the lines begin on a fresh one.
            Line("");
        }
    }
}

CommandOutput::~CommandOutput() {
    if (m_console) {
        m_console.reset();
        FreeConsole();
    }
}

void CommandOutput::Line(const std::string& text) {
    if (!m_handle) {
        return;
    }
    std::size_t start = 0;
    do {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        line += "\r\n";
        DWORD written = 0;
        WriteFile(static_cast<HANDLE>(m_handle), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
    } while (start <= text.size());
}

const char* const kAnotherCopyWorking =
    "Another Halvernik is working with the box from the command line. Start Halvernik again when it has finished.";

bool fnMarkRunningCopy() {
    // Released by the system when the process ends, whichever way it ends.
    static OwnedHandle mark;
    return HoldMutex(kInstanceMutex, &mark);
}

bool fnCommandLineRunning() {
    for (const char* name : {kCommandMutex, kCommandMutex + std::strlen("Global\\")}) {
        if (const OwnedHandle other{MutexCall(name, false)}) {
            return true;
        }
        // Made by an older copy of another account, with the default security: it exists all the same.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            return true;
        }
    }
    return false;
}

std::string fnBoxHolder(HWND window, bool commandLine) {
    if (window) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        return "its window, " + ProcessText(processId);
    }
    std::string holder = commandLine ? "a command line" : "a window in another session";
    const std::vector<DWORD> others = OtherCopies();
    for (std::size_t i = 0; i < others.size(); ++i) {
        holder += (i == 0 ? ", " : " or ") + ProcessText(others[i]);
    }
    return holder;
}

std::vector<std::string> fnProgramArguments() {
    std::vector<std::string> arguments;
    for (int i = 1; i < __argc; ++i) {
        arguments.emplace_back(__argv[i] ? __argv[i] : "");
    }
    return arguments;
}

namespace {

// /? and a mistaken command line: the usage, and nothing else is done.
int AnswerUsage(const CommandRequest& request, CommandOutput& out) {
    if (request.action == CommandAction::kHelp) {
        out.Line(fnCommandUsage());
        return kExitDone;
    }
    out.Line(request.problem);
    out.Line(fnCommandUsage());
    out.Line(fnResultLine(kExitUsage));
    return kExitUsage;
}

// The other copies this command line found when it marked itself.
struct CopiesSeen {
    bool command = false;   // another command line's mark was held already
    HWND window = nullptr;  // a window's caption on this desktop
    bool any = false;       // either, or a window's mark (of another session or account)
};

CopiesSeen MarkCommandLine() {
    // Held for the rest of the process.
    static OwnedHandle commandMark;
    CopiesSeen seen;
    seen.command = HoldMutex(kCommandMutex, &commandMark);
    const bool marked = fnMarkRunningCopy();
    seen.window = FindWindowA(nullptr, g_strTitle.c_str());
    seen.any = marked || seen.window != nullptr;
    return seen;
}

// The run's last line, in the log and in the output.
int Finished(int code, CommandOutput& out, bool logged = true) {
    const std::string result = fnResultLine(code);
    if (logged) {
        commandline::LogLine("Command line: " + result);
    }
    out.Line(result);
    return code;
}

// A forgotten window makes every later run end here: the log and the event say who holds the box. The log is the
// other copy's too, which is safe: every line is appended on its own (the utility library opens the file for
// appending only, shared, for each line). The settings file is only named, never read or written.
int RefuseBesideOtherCopy(const std::string& holder, const std::vector<std::string>& arguments, CommandOutput& out) {
    const bool logged = fnInitSettingFiles();
    if (logged) {
        fnLogRunStart(RunOrigin::kCommandLine, arguments);
        commandline::LogLine("Command line: " + Joined(arguments));
        commandline::LogLine("Command line: another copy of Halvernik holds the box: " + holder);
    }
    fnReportEvent(EventId::kAnotherCopy, {holder});
    out.Line("Another copy of Halvernik is running (" + holder + "): nothing done");
    return Finished(kExitAnotherCopy, out, logged);
}

// The verb asked for, with the box kind it needs (/collect reads the kind itself); its exit code.
int RunVerb(const CommandRequest& request,
            const std::vector<std::string>& arguments,
            CommandOutput& out,
            bool anotherCopy,
            const RunSettings& settings) {
    const int saved = fnReadSetting(setting::kModule);
    if (request.action == CommandAction::kCollect) {
        return fnRunCollect(request, arguments, out, anotherCopy, settings);
    }
    const std::optional<int> moduleType = fnChosenModuleType(request.kind, saved);
    if (!moduleType) {
        out.Line("No box kind chosen yet: give /kind:hinge or /kind:lite");
        out.Line(fnCommandUsage());
        return kExitUsage;
    }
    commandline::CommandVerbs run(request, *moduleType, out, settings);
    int code = kExitInternalFault;
    try {
        code = request.action == CommandAction::kStatus  ? run.Status()
               : request.action == CommandAction::kCheck ? run.Check()
                                                         : run.Mode();
    } catch (...) {
        // Caught here rather than by the entry point, so that the port is closed and the caller still gets the
        // last line.
        AfxReportFault("command line", std::current_exception());
    }
    fnNBSPClosePort();
    return code;
}

}  // namespace

int fnRunCommandLine(const CommandRequest& request, const std::vector<std::string>& arguments) {
    fnSetEventOrigin(true);
    const ConsoleEventsIgnored ignored;
    CommandOutput out;
    if (request.action == CommandAction::kHelp || request.action == CommandAction::kUsage) {
        return AnswerUsage(request, out);
    }
    const CopiesSeen others = MarkCommandLine();
    // Nothing of the command line may wait for a person: a text that would have been a message box becomes an
    // output line and a log line, for the rest of the run.
    const ScopedFake linesForBoxes(seams::messageBox, [&out](const std::string& text, const std::string&) {
        out.Line(text);
        commandline::LogLine(text);
        return IDOK;
    });
    // /collect reads no box beside another copy, but writes the rest of its report all the same.
    if (others.any && request.action != CommandAction::kCollect) {
        return RefuseBesideOtherCopy(fnBoxHolder(others.window, others.command), arguments, out);
    }
    if (!fnInitSettingFiles()) {
        return Finished(kExitCannotStart, out, false);
    }
    fnLogRunStart(RunOrigin::kCommandLine, arguments);
    fnInitBoxLibrary();
    commandline::LogLine("Command line: " + Joined(arguments));
    const RunSettings settings = fnLoadRunSettings();
    return Finished(RunVerb(request, arguments, out, others.any, settings), out);
}
