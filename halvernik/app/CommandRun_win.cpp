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
#include <stdexcept>
#include <utility>

#include "AppState.h"
#include "ArgumentText.h"
#include "CollectCommand.h"
#include "CommandVerbs.h"
#include "ConsoleText.h"
#include "EventReport.h"
#include "Framework.h"
#include "KVX3Link.h"
#include "MarvessaApp.h"
#include "Nimbrel.h"
#include "OwnedHandle.h"
#include "RunAndWait.h"
#include "RunFacts.h"
#include "RunSettings.h"
#include "SettingKeys.h"
#include "ServiceState.h"
#include "WriteAll.h"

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

// Halvernik.exe attaches to no console (CommandOutput), and a window program gets none of its own: no console
// event reaches it on Windows. Under Wine a Ctrl+C at the terminal reaches every process of its group. Where one
// reaches it all the same, none may cut a command between the box and the client service, nor leave a trial task
// or a temporary file: Ctrl+C, Ctrl+Break and a logoff (which a console program started by a service gets whenever
// any user signs off) are ignored while the command runs.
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

std::u16string fnJsonWiden(const std::string& text) {
    const std::wstring wide = fnWidened(CP_ACP, text);
    return std::u16string(wide.begin(), wide.end());
}

class RunCeiling {
public:
    RunCeiling() { fnSetRunCeiling(kCommandLineRunCeilingMs); }
    ~RunCeiling() { fnSetRunCeiling(0); }
    RunCeiling(const RunCeiling&) = delete;
    RunCeiling& operator=(const RunCeiling&) = delete;
};

const char* VerbName(CommandAction action) {
    switch (action) {
        case CommandAction::kStatus:
            return "status";
        case CommandAction::kMode:
            return "mode";
        case CommandAction::kCheck:
            return "check";
        case CommandAction::kCollect:
            return "collect";
        case CommandAction::kVersion:
            return "version";
        default:
            return "";
    }
}

// The code a verb ends with when an outside command outlived the ceiling and the verb would otherwise say done:
// /mode: runs only the client service's commands, /check the trial task's; /collect wrote its report (the section
// of that command says what became of it).
int CeilingCode(CommandAction action) {
    switch (action) {
        case CommandAction::kMode:
            return kExitServiceNotChanged;
        case CommandAction::kCheck:
            return kExitCheckFailed;
        default:
            return kExitDone;
    }
}

// The settings in force and where each came from, as the run read them (RunSettings.h).
std::vector<CommandFacts::Setting> SettingsInForce(const RunSettings& settings) {
    return {{setting::kReboot.key, settings.reboot.value, fnSettingSourceName(settings.reboot.source)},
            {setting::kScanTime.key, settings.scanTime.value, fnSettingSourceName(settings.scanTime.source)}};
}

// The client service as the service manager reports it at the run's end.
void ReadClientService(CommandFacts& facts) {
    const ServiceReading service = fnReadService(kClientServiceName);
    facts.serviceState.clear();
    facts.serviceStartType.clear();
    facts.serviceProblem.clear();
    if (service.found == ServiceFound::kRead) {
        facts.serviceState = fnServiceStateWord(service.state);
        facts.serviceStartType = fnServiceStartTypeWord(service.startType);
    } else if (service.found == ServiceFound::kNotInstalled) {
        facts.serviceState = "not installed";
    } else {
        facts.serviceProblem = fnDescribeServiceReading(service);
    }
}

std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

// Set by CommandOutput: its handle is the pipe of the console twin that started this process.
bool g_relayed = false;

void SystemCommandOutput(void* output, const std::string& text) {
    if (!output || text.empty()) {
        return;
    }
    // UTF-8 into the twin's pipe: every character arrives, and the twin converts it once, for its own console,
    // file or pipe. A write that fails (the twin ended with its console) loses the line, which the log still has.
    if (g_relayed) {
        fnWriteAll(static_cast<HANDLE>(output), fnNarrowed(CP_UTF8, fnWidened(CP_ACP, text)));
        return;
    }
    fnWriteText(output, fnWidened(CP_ACP, text));
}

}  // namespace

Seam<void*(const char* name, bool create)> seams::instanceMark{&SystemMark};
Seam<void(void* output, const std::string& text)> seams::commandOutput{&SystemCommandOutput};

CommandOutput::CommandOutput() {
    g_relayed = false;
    const HANDLE inherited = GetStdHandle(STD_OUTPUT_HANDLE);
    // Never a console to attach to: one that is closed ends every process attached to it once its handlers have
    // returned (HandlerRoutine, CTRL_CLOSE_EVENT), which would cut a change between the box and the client service.
    // Without an output handed over (typed at a prompt without redirection) the lines go nowhere; the log has the
    // steps, and Halvernik.com is what a prompt calls.
    if (inherited == nullptr || inherited == INVALID_HANDLE_VALUE || GetFileType(inherited) == FILE_TYPE_UNKNOWN) {
        return;
    }
    m_handle = inherited;
    // The outside commands a verb starts do not get it: an agent (or the twin) reading to the output's end would
    // otherwise wait for one that outlives this process.
    SetHandleInformation(inherited, HANDLE_FLAG_INHERIT, 0);
    char relay[8] = {};
    const DWORD length = GetEnvironmentVariableA(kRelayVariable, relay, sizeof relay);
    g_relayed = length > 0 && length < sizeof relay && std::strcmp(relay, kRelayUtf8) == 0 &&
                GetFileType(inherited) == FILE_TYPE_PIPE;
}

CommandOutput::~CommandOutput() = default;

void CommandOutput::Line(const std::string& text) {
    std::size_t start = 0;
    do {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (m_json) {
            m_facts.lines.push_back(line);
        } else {
            Write(line + "\r\n");
        }
        start = end == std::string::npos ? text.size() + 1 : end + 1;
    } while (start <= text.size());
}

void CommandOutput::End(int code) {
    if (!m_json) {
        return;
    }
    m_facts.exitCode = code;
    Write(fnCommandJson(m_facts, fnJsonWiden) + "\r\n");
}

void CommandOutput::Write(const std::string& text) {
    seams::commandOutput(m_handle, text);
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
    return fnSplitCommandLine(GetCommandLineW());
}

namespace {

// /?, /version and a mistaken command line: the version or the usage, and nothing else is done.
int AnswerUsage(const CommandRequest& request, CommandOutput& out) {
    if (request.action == CommandAction::kHelp) {
        out.Line(std::string(kProgramWord) + " " + g_strVersion);
        out.Line(fnCommandUsage());
        return kExitDone;
    }
    if (request.action == CommandAction::kVersion) {
        out.Line(std::string(kProgramWord) + " " + g_strVersion);
        out.End(kExitDone);
        return kExitDone;
    }
    bool exact = true;
    const std::string problem = fnProgramText(request.problem, &exact);
    out.Line(exact ? problem : problem + " (? stands for a character that the system's code page lacks)");
    if (!request.json) {
        out.Line(fnCommandUsage());
    }
    out.Line(fnResultLine(kExitUsage));
    out.End(kExitUsage);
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
    out.End(code);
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
    out.Facts().boxKind = fnBoxKindText(*moduleType);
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

// The frame around a whole command line: a fault anywhere in it, a C++ exception or a structured one, ends the run
// with the "Fault in command line" log line, the result line (the JSON object with /json) and exit code 10.
//
// MinGW's compilers have no __try: on x86_64 a structured exception passes every catch (...) (measured under Wine),
// and on i686 C++ exceptions are DWARF tables the system's unwinding does not see. So a structured exception (the
// delay-load hook raises one for a system library the system folder lacks) is taken where no frame handles it, by
// the process's unhandled-exception filter, which the system calls on the faulting thread before it ends the
// process ("SetUnhandledExceptionFilter function (errhandlingapi.h)",
// https://learn.microsoft.com/en-us/windows/win32/api/errhandlingapi/nf-errhandlingapi-setunhandledexceptionfilter;
// "Structured Exception Handling", https://learn.microsoft.com/en-us/windows/win32/debug/structured-exception-handling).
// The filter writes what the frame writes and ends the process with 10 itself: nothing of the run goes on after
// such a fault and no destructor runs, so a /check trial task that such a fault interrupted stays registered; the
// log names the fault.
class FaultFrame {
public:
    explicit FaultFrame(CommandOutput& out) : m_out(out) {
        s_active = this;
        m_previous = SetUnhandledExceptionFilter(&FaultFrame::OnStructuredException);
    }
    ~FaultFrame() {
        SetUnhandledExceptionFilter(m_previous);
        s_active = nullptr;
    }
    FaultFrame(const FaultFrame&) = delete;
    FaultFrame& operator=(const FaultFrame&) = delete;

    // Whether the settings file and the log are set, so that the run's lines reach the log.
    bool logged = false;

    // The run's end after a fault: its line in the log (set now if the fault came before it was) and the event, the
    // result line or the JSON object; the exit code.
    int End(const std::exception_ptr& fault) {
        m_ending = true;
        try {
            if (!logged) {
                logged = fnInitSettingFiles();
            }
        } catch (...) {
            // The fault's line then goes only to the event log.
        }
        AfxReportFault("command line", fault);
        try {
            return Finished(kExitInternalFault, m_out, logged);
        } catch (...) {
            return kExitInternalFault;
        }
    }

private:
    static LONG WINAPI OnStructuredException(EXCEPTION_POINTERS* pointers) {
        FaultFrame* frame = s_active;
        // A second fault while the frame ends is the system's to handle.
        if (!frame || frame->m_ending || !pointers || !pointers->ExceptionRecord) {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        const std::string what = AfxDescribeStructuredException(*pointers->ExceptionRecord);
        const int code = frame->End(std::make_exception_ptr(std::runtime_error(what)));
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
        return EXCEPTION_EXECUTE_HANDLER;
    }

    static FaultFrame* s_active;
    CommandOutput& m_out;
    LPTOP_LEVEL_EXCEPTION_FILTER m_previous = nullptr;
    bool m_ending = false;
};

FaultFrame* FaultFrame::s_active = nullptr;

// Arguments as the log and the report show them: program text, a character the code page lacks as '?'.
std::vector<std::string> ShownArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> shown;
    for (const std::string& argument : arguments) {
        shown.push_back(fnProgramText(argument));
    }
    return shown;
}

// Everything of a command line after its arguments were read, inside the fault frame.
int RunRequest(const CommandRequest& request,
               const std::vector<std::string>& utf8Arguments,
               CommandOutput& out,
               FaultFrame& frame) {
    if (request.action == CommandAction::kHelp || request.action == CommandAction::kVersion ||
        request.action == CommandAction::kUsage) {
        return AnswerUsage(request, out);
    }
    const std::vector<std::string> arguments = ShownArguments(utf8Arguments);
    CommandFacts& facts = out.Facts();
    // On the command line nothing outside may hold a verb without limit; the window waits as it always did.
    const RunCeiling ceiling;
    const CopiesSeen others = MarkCommandLine();
    // /collect reads no box beside another copy, but writes the rest of its report all the same.
    if (others.any && request.action != CommandAction::kCollect) {
        return RefuseBesideOtherCopy(fnBoxHolder(others.window, others.command), arguments, out);
    }
    if (!fnInitSettingFiles()) {
        return Finished(kExitCannotStart, out, false);
    }
    frame.logged = true;
    fnLogRunStart(RunOrigin::kCommandLine, arguments);
    fnInitBoxLibrary();
    commandline::LogLine("Command line: " + Joined(arguments));
    const RunSettings settings = fnLoadRunSettings();
    facts.settings = SettingsInForce(settings);
    int code = RunVerb(request, arguments, out, others.any, settings);
    const std::string passedBy = fnRunCeilingPassedBy();
    if (!passedBy.empty()) {
        // The verb has ended already with what the command's failure made of it; the line says which command.
        const std::string line = "The command \"" + passedBy + "\" had not ended after " +
                                 fnDurationText(kCommandLineRunCeilingMs) +
                                 " and was ended; commands after it were not run";
        commandline::LogLine("Command line: " + line);
        out.Line(line);
        if (code == kExitDone) {
            code = CeilingCode(request.action);
        }
    }
    if (out.Json()) {
        ReadClientService(facts);
    }
    return Finished(code, out);
}

}  // namespace

int fnRunCommandLine(const CommandRequest& request, const std::vector<std::string>& arguments) {
    fnSetEventOrigin(true);
    const ConsoleEventsIgnored ignored;
    CommandOutput out;
    out.SetJson(request.json);
    CommandFacts& facts = out.Facts();
    facts.version = g_strVersion;
    facts.verb = VerbName(request.action);
    // Nothing of the command line may wait for a person: a text that would have been a message box becomes an
    // output line and a log line, for the rest of the run.
    const ScopedFake linesForBoxes(seams::messageBox, [&out](const std::string& text, const std::string&) {
        out.Line(text);
        commandline::LogLine(text);
        return IDOK;
    });
    FaultFrame frame(out);
    try {
        return RunRequest(request, arguments, out, frame);
    } catch (...) {
        return frame.End(std::current_exception());
    }
}
