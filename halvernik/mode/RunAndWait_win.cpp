// Runs an outside program hidden and waits for it, without a time limit or up to the command line's ceiling.
#include "RunAndWait.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <utility>

#include "AppState.h"
#include "ErrorText.h"
#include "Nimbrel.h"
#include "OwnedHandle.h"

namespace {

// 0: no ceiling.
unsigned long g_ceilingMs = 0;
// The first command that outlived the ceiling; from then on nothing more is started.
std::string g_passedBy;

// Waits for the process up to the ceiling; false when it had not ended by then, and it is ended. Ending it is
// safe for the programs run here (sc and schtasks hand the work to a service in one call, the tool writes a
// temporary file), and a hung program left behind would hold its files and handles.
bool WaitWithinCeiling(HANDLE process, ULONGLONG deadline) {
    if (g_ceilingMs == 0) {
        WaitForSingleObject(process, INFINITE);
        return true;
    }
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(process, left) == WAIT_OBJECT_0) {
        return true;
    }
    TerminateProcess(process, RunResult::kRunTimedOutCode);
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
    // The commands are short; in the window the operator's only way out of a hung one is ending the program.
    if (!WaitWithinCeiling(process.get(), Deadline())) {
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

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = input.get();
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started = {};
    std::string commandLine = CommandLineOf(program, parameters);
    // Detached: the program gets no console of its own, only the handles above. With CREATE_NO_WINDOW the system
    // would start a console host process for each command beside it (measured under Wine: a query of the client
    // service takes 120-150 ms that way, 40-55 ms detached).
    if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &started)) {
        const DWORD error = GetLastError();
        return RunResult::NotStarted(error ? error : ERROR_FILE_NOT_FOUND);
    }
    OwnedHandle process(started.hProcess);
    CloseHandle(started.hThread);
    // Our copy of the write end goes now: the pipe then ends when the program (and whatever inherited it) ends.
    writer.close();

    const ULONGLONG deadline = Deadline();
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    const auto keep = [&output, &buffer](DWORD bytes) {
        if (output.size() < kRunOutputLimit) {
            output.append(buffer, std::min<std::size_t>(bytes, kRunOutputLimit - output.size()));
        }
    };
    if (g_ceilingMs == 0) {
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            keep(got);
        }
    } else {
        // A blocking read would wait for a hung program without limit: the pipe is read only as far as it holds
        // bytes, and otherwise the process is waited for a moment, until the pipe ends or the ceiling is reached.
        // No second thread: with the 32-bit loader emulated, one breaks exception handling in the first.
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) {
                break;  // every write end closed: the program (and whatever inherited it) ended
            }
            if (available > 0) {
                if (!ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr)) {
                    break;
                }
                keep(got);
                continue;
            }
            if (GetTickCount64() >= deadline) {
                break;
            }
            WaitForSingleObject(process.get(), 20);
        }
    }
    if (!WaitWithinCeiling(process.get(), deadline)) {
        return RunResult::TimedOut(true, std::move(output));
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        return RunResult::NotStarted(GetLastError());
    }
    return RunResult::Exited(code, std::move(output));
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
