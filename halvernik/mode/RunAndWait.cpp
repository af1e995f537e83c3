// Runs an outside program hidden and waits for it without a time limit.
#include "RunAndWait.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <utility>

#include "AppState.h"
#include "Nimbrel.h"

namespace {

RunAndWaitHook& HookSlot() {
    static RunAndWaitHook hook;
    return hook;
}

class ProcessHandle {
public:
    explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
    ~ProcessHandle() {
        if (handle_) {
            CloseHandle(handle_);
        }
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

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
    ProcessHandle process(info.hProcess);
    // The commands are short; the operator's only way out of a hung one is ending the program.
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        return RunResult::NotStarted(GetLastError());
    }
    return RunResult::Exited(code);
}

}  // namespace

std::string fnDescribeRun(const RunResult& result) {
    if (!result.started) {
        return "could not be started (error " + std::to_string(result.startError) + ")";
    }
    return "exit code " + std::to_string(result.exitCode);
}

RunResult fnRunAndWait(const char* program, const char* parameters, const char* workingFolder) {
    const std::string programText = program ? program : "";
    const std::string parametersText = parameters ? parameters : "";
    const RunResult result = HookSlot() ? HookSlot()(programText, parametersText, workingFolder ? workingFolder : "")
                                        : StartAndWait(program, parameters, workingFolder);
    const std::string::size_type slash = programText.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? programText : programText.substr(slash + 1);
    const std::string line = "Run " + (name.empty() ? std::string("(no program)") : name) + " " + parametersText +
                             " : " + fnDescribeRun(result);
    fnNBLog(g_nLogLevel, 2, static_cast<int>(line.size()), "%s", line.c_str());
    return result;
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

void fnSetRunAndWaitHook(RunAndWaitHook hook) {
    HookSlot() = std::move(hook);
}
