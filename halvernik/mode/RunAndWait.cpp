// Runs an outside program hidden and waits for it without a time limit.
#include "RunAndWait.h"

#include <windows.h>
#include <shellapi.h>

#include <utility>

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

}  // namespace

void fnRunAndWait(const char* program, const char* parameters, const char* workingFolder) {
    if (HookSlot()) {
        HookSlot()(program ? program : "", parameters ? parameters : "", workingFolder ? workingFolder : "");
        return;
    }
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    // A program that cannot be started is passed over silently: no error box from the shell.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.lpDirectory = workingFolder;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExA(&info) || !info.hProcess) {
        return;
    }
    ProcessHandle process(info.hProcess);
    // The commands are short; the operator's only way out of a hung one is ending the program.
    WaitForSingleObject(process.get(), INFINITE);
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
