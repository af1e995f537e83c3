// Runs an outside program hidden and waits for it, without a time limit or up to the command line's ceiling.
#include "RunAndWait.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "AppState.h"
#include "ErrorText.h"
#include "Nimbrel.h"
#include "OwnedHandle.h"

namespace {

// 0: no ceiling.
unsigned long g_ceilingMs = 0;
// The first command that outlived the ceiling; from then on nothing more is started.
std::string g_passedBy;

// The programs a command started, ended together: each started program goes into a job object that ends every
// process in it when its last handle closes (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), so what a hung tool started does
// not outlive the ceiling, and nothing a command left running outlives the command. Windows 7 cannot put a process
// into a second job: when Halvernik itself runs in one (an agent's), the assignment is refused and the program is
// watched alone, as before. https://learn.microsoft.com/en-us/windows/win32/procthread/job-objects ("Nested Jobs":
// from Windows 8 on; before, AssignProcessToJobObject fails when the process is already in a job).
class ProcessTree {
public:
    // Puts the process into a job of its own; false (the process alone) when the system refuses.
    bool Adopt(HANDLE process) {
        OwnedHandle job(CreateJobObjectA(nullptr, nullptr));
        if (!job) {
            return false;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ||
            !seams::assignToJob(job.get(), process)) {
            return false;
        }
        m_job = std::move(job);
        return true;
    }
    // Ends the process and everything it started (only the process where no job took it).
    void End(HANDLE process, UINT code) {
        if (!m_job || !TerminateJobObject(m_job.get(), code)) {
            TerminateProcess(process, code);
        }
    }
    // Ends what the program left running after it ended itself.
    void EndLeftovers() {
        if (m_job) {
            TerminateJobObject(m_job.get(), RunResult::kRunTimedOutCode);
        }
    }

private:
    OwnedHandle m_job;  // closing it ends whatever is still in the job
};

// Waits for the process up to the ceiling; false when it had not ended by then, and it is ended with everything
// it started. Ending it is safe for the programs run here (sc and schtasks hand the work to a service in one call,
// the tool writes a temporary file), and a hung program left behind would hold its files and handles.
bool WaitWithinCeiling(HANDLE process, ProcessTree& tree, ULONGLONG deadline) {
    if (g_ceilingMs == 0) {
        WaitForSingleObject(process, INFINITE);
        return true;
    }
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(process, left) == WAIT_OBJECT_0) {
        return true;
    }
    tree.End(process, RunResult::kRunTimedOutCode);
    WaitForSingleObject(process, 5000);
    return false;
}

ULONGLONG Deadline() {
    return GetTickCount64() + g_ceilingMs;
}

RunResult StartAndWait(const char* program, const char* parameters, const char* workingFolder) {
    if (!program || !*program) {
        return RunResult::NotStarted(ERROR_FILE_NOT_FOUND);
    }
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    // A program that cannot be started is passed over without an error box from the shell; the caller decides.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.lpDirectory = workingFolder;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExA(&info)) {
        const DWORD error = GetLastError();
        return RunResult::NotStarted(error ? error : ERROR_FILE_NOT_FOUND);
    }
    if (!info.hProcess) {
        // Handed to a running program by DDE or similar: there is no process of ours to wait for.
        return RunResult::NotStarted(ERROR_INVALID_HANDLE);
    }
    OwnedHandle process(info.hProcess);
    // The shell has started the program already, so what it starts in its first moments may escape the job; the
    // programs run here start nothing of their own that early, if at all.
    ProcessTree tree;
    tree.Adopt(process.get());
    // The commands are short; in the window the operator's only way out of a hung one is ending the program.
    if (!WaitWithinCeiling(process.get(), tree, Deadline())) {
        return RunResult::TimedOut(true);
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        return RunResult::NotStarted(GetLastError());
    }
    return RunResult::Exited(code);
}

// The program's path quoted, then its parameters, as CreateProcess wants one command line.
std::string CommandLineOf(const char* program, const char* parameters) {
    std::string line = std::string("\"") + program + "\"";
    if (parameters && *parameters) {
        line += " ";
        line += parameters;
    }
    return line;
}

// A process-thread attribute list that names the only handles a new process inherits; Listed() is null where the
// system could not make one, and the process then inherits every inheritable handle, as before Windows Vista.
class InheritOnly {
public:
    InheritOnly(HANDLE* handles, std::size_t count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_memory.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_memory.data());
        if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return;
        }
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                       nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        m_list = list;
    }
    ~InheritOnly() {
        if (m_list) {
            DeleteProcThreadAttributeList(m_list);
        }
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST Listed() const { return m_list; }

private:
    std::vector<char> m_memory;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

RunResult StartAndRead(const char* program, const char* parameters) {
    if (!program || !*program) {
        return RunResult::NotStarted(ERROR_FILE_NOT_FOUND);
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return RunResult::NotStarted(GetLastError());
    }
    OwnedHandle reader(readEnd);
    OwnedHandle writer(writeEnd);
    // Only the write end goes to the child; our end must not, or the pipe never reports the child's end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    OwnedHandle input(
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));

    // Only the pipe's write end and the empty input go to the program (and to what it starts): the other inheritable
    // handles of this process, such as the output pipe of the agent that started Halvernik, would otherwise keep
    // that agent waiting for the end of its output after Halvernik has ended.
    // https://learn.microsoft.com/en-us/windows/win32/api/processthreadsapi/nf-processthreadsapi-updateprocthreadattribute
    // (PROC_THREAD_ATTRIBUTE_HANDLE_LIST, Windows Vista and newer).
    HANDLE passed[] = {writeEnd, input.get()};
    InheritOnly only(passed, input ? 2 : 1);
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = only.Listed() ? sizeof(startup) : sizeof(startup.StartupInfo);
    startup.lpAttributeList = only.Listed();
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = writeEnd;
    PROCESS_INFORMATION started = {};
    std::string commandLine = CommandLineOf(program, parameters);
    // Detached: the program gets no console of its own, only the handles above. With CREATE_NO_WINDOW the system
    // would start a console host process for each command beside it (measured under Wine: a query of the client
    // service takes 120-150 ms that way, 40-55 ms detached). Suspended until it is in its job, so that nothing it
    // starts escapes the job.
    const DWORD flags = DETACHED_PROCESS | CREATE_SUSPENDED | (only.Listed() ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                        &started)) {
        const DWORD error = GetLastError();
        return RunResult::NotStarted(error ? error : ERROR_FILE_NOT_FOUND);
    }
    OwnedHandle process(started.hProcess);
    OwnedHandle thread(started.hThread);
    ProcessTree tree;
    tree.Adopt(process.get());
    ResumeThread(thread.get());
    thread.close();
    // Our copy of the write end goes now: the pipe then ends when the program (and whatever inherited it) ends.
    writer.close();

    const ULONGLONG deadline = Deadline();
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    // A blocking read would wait for a hung program without limit, and for a program that ended, for whatever it
    // left running with the pipe: the pipe is read only as far as it holds bytes, and otherwise the process is
    // waited for a moment. Once it has ended, what it left running is ended and what the pipe holds is read; a
    // leftover that no job could end is not waited for. No second thread: with the 32-bit loader emulated, one
    // breaks exception handling in the first.
    bool ended = false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) {
            break;  // every write end closed: the program (and whatever inherited it) ended
        }
        if (available > 0) {
            if (!ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr)) {
                break;
            }
            if (output.size() < kRunOutputLimit) {
                output.append(buffer, std::min<std::size_t>(got, kRunOutputLimit - output.size()));
            }
            continue;
        }
        if (ended || (g_ceilingMs != 0 && GetTickCount64() >= deadline)) {
            break;
        }
        if (WaitForSingleObject(process.get(), 20) == WAIT_OBJECT_0) {
            tree.EndLeftovers();
            ended = true;
        }
    }
    if (!WaitWithinCeiling(process.get(), tree, deadline)) {
        return RunResult::TimedOut(true, std::move(output));
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        return RunResult::NotStarted(GetLastError());
    }
    return RunResult::Exited(code, std::move(output));
}

bool SystemAssignToJob(void* job, void* process) {
    return AssignProcessToJobObject(job, process) != FALSE;
}

RunResult SystemRunAndWait(const std::string& program, const std::string& parameters, const std::string& workingFolder) {
    return StartAndWait(program.c_str(), parameters.c_str(), workingFolder.empty() ? nullptr : workingFolder.c_str());
}

RunResult SystemRunAndRead(const std::string& program, const std::string& parameters) {
    return StartAndRead(program.c_str(), parameters.c_str());
}

// What a command is to the ceiling's bookkeeping: a cleanup is started also after the ceiling was passed.
enum class RunKind { kWait, kRead, kCleanup };

RunResult Logged(const char* program, const char* parameters, const char* workingFolder, RunKind kind) {
    const std::string programText = program ? program : "";
    const std::string parametersText = parameters ? parameters : "";
    const std::string::size_type slash = programText.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? programText : programText.substr(slash + 1);
    const bool passed = !g_passedBy.empty() && kind != RunKind::kCleanup;
    const RunResult result = passed                  ? RunResult::TimedOut(false)
                             : kind == RunKind::kRead ? seams::runAndRead(programText, parametersText)
                                                      : seams::runAndWait(programText, parametersText,
                                                                          workingFolder ? workingFolder : "");
    // The first command that outlived the ceiling stays the one named.
    if (result.timedOut && g_passedBy.empty()) {
        g_passedBy = name + (parametersText.empty() ? "" : " " + parametersText);
    }
    const std::string line = "Run " + (name.empty() ? std::string("(no program)") : name) + " " + parametersText +
                             " : " + fnDescribeRun(result);
    fnNBLog(g_nLogLevel, 2, static_cast<int>(line.size()), "%s", line.c_str());
    return result;
}

}  // namespace

Seam<RunResult(const std::string& program, const std::string& parameters, const std::string& workingFolder)>
    seams::runAndWait{&SystemRunAndWait};
Seam<RunResult(const std::string& program, const std::string& parameters)> seams::runAndRead{&SystemRunAndRead};
Seam<bool(void* job, void* process)> seams::assignToJob{&SystemAssignToJob};

std::string fnDurationText(unsigned long milliseconds) {
    if (milliseconds != 0 && milliseconds % 60000 == 0) {
        const unsigned long minutes = milliseconds / 60000;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    if (milliseconds % 1000 == 0) {
        return std::to_string(milliseconds / 1000) + " s";
    }
    return std::to_string(milliseconds) + " ms";
}

std::string fnDescribeRun(const RunResult& result) {
    if (result.timedOut) {
        return result.started ? "had not ended after " + fnDurationText(g_ceilingMs) + " and was ended"
                              : "not started: an earlier command had not ended within the time allowed";
    }
    if (!result.started) {
        return fnWithError("could not be started", result.startError);
    }
    return "exit code " + std::to_string(result.exitCode);
}

RunResult fnRunAndWait(const char* program, const char* parameters, const char* workingFolder) {
    return Logged(program, parameters, workingFolder, RunKind::kWait);
}

RunResult fnRunCleanup(const char* program, const char* parameters) {
    return Logged(program, parameters, nullptr, RunKind::kCleanup);
}

RunResult fnRunAndRead(const char* program, const char* parameters) {
    return Logged(program, parameters, nullptr, RunKind::kRead);
}

std::string fnSystemProgram(const char* fileName) {
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length > MAX_PATH) {
        // Never the bare name: an empty path starts nothing.
        return std::string();
    }
    std::string path(folder, length);
    if (path.back() != '\\') {
        path += '\\';
    }
    return path + fileName;
}

void fnSetRunCeiling(unsigned long milliseconds) {
    g_ceilingMs = milliseconds;
    g_passedBy.clear();
}

std::string fnRunCeilingPassedBy() {
    return g_passedBy;
}
