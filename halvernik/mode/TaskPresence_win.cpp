// Whether a scheduled task is registered, from the Task Scheduler's COM interface (Windows-specific).
//
// What schtasks prints is meant for people and comes in the system's display language, and its exit code does not
// tell "no such task" from "access denied" or "the scheduler is not running". The scheduler's own interface does:
// ITaskService (Microsoft's "ITaskService interface (taskschd.h)" page,
// https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nn-taskschd-itaskservice) is connected first, then
// the root folder "\" is opened and the task asked for by name (ITaskFolder::GetTask,
// https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-itaskfolder-gettask).
#include "TaskPresence.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include <cstdio>
#include <utility>

#include "AdminRights.h"

const char* const kTaskHiddenWithoutRights =
    "an administrator's task is shown only to a process with administrator rights, and this one runs without them";

namespace {

// COM on the calling thread (the window's thread, or the command line's) for as long as one reading lasts.
// Microsoft's "CoInitializeEx function (combaseapi.h)" page
// (https://learn.microsoft.com/en-us/windows/win32/api/combaseapi/nf-combaseapi-coinitializeex): S_OK, and S_FALSE
// when the thread is already in a single-threaded apartment (the shell may have put it there for ShellExecuteEx),
// must each be balanced by one CoUninitialize. RPC_E_CHANGED_MODE means the thread already belongs to the
// multithreaded apartment: COM can be used as it is there, and the apartment is not ours to leave.
class ThreadCom {
public:
    ThreadCom() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ThreadCom() {
        if (SUCCEEDED(m_result)) {
            CoUninitialize();
        }
    }
    ThreadCom(const ThreadCom&) = delete;
    ThreadCom& operator=(const ThreadCom&) = delete;

    // S_OK when COM can be used on this thread, else why not.
    HRESULT Problem() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE ? S_OK : m_result; }

private:
    const HRESULT m_result;
};

// One COM interface pointer with one owner, released when the owner goes.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (m_pointer) {
            m_pointer->Release();
        }
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    // Where a call that hands out the interface puts it.
    Interface** Out() { return &m_pointer; }
    void** OutVoid() { return reinterpret_cast<void**>(&m_pointer); }
    Interface* operator->() const { return m_pointer; }

private:
    Interface* m_pointer = nullptr;
};

class OwnedBstr {
public:
    explicit OwnedBstr(const wchar_t* text) : m_text(SysAllocString(text)) {}
    ~OwnedBstr() { SysFreeString(m_text); }
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;

    BSTR get() const { return m_text; }

private:
    BSTR m_text;
};

TaskReading Unknown(const char* step, HRESULT result) {
    char text[160] = {};
    std::snprintf(text, sizeof(text), "%s failed (0x%08lX)", step, static_cast<unsigned long>(result));
    return {TaskPresence::kUnknown, text};
}

TaskReading AskScheduler(const std::string& taskName) {
    // The scheduler takes names in UTF-16; the program's texts are in the system's code page.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, taskName.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return Unknown("converting the task's name", HRESULT_FROM_WIN32(GetLastError()));
    }
    std::wstring wideName(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, taskName.c_str(), -1, &wideName[0], length);

    // Declared first, so that every interface below is released before COM is left.
    ThreadCom com;
    if (FAILED(com.Problem())) {
        return Unknown("starting COM on this thread", com.Problem());
    }
    ComRef<ITaskService> service;
    HRESULT result = CoCreateInstance(__uuidof(TaskScheduler), nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskService),
                                      service.OutVoid());
    if (FAILED(result)) {
        return Unknown("creating the Task Scheduler's object", result);
    }
    // Empty arguments: this computer, as this process's account ("ITaskService::Connect method",
    // https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-itaskservice-connect; it answers
    // E_ACCESSDENIED or SCHED_E_SERVICE_NOT_RUNNING, 0x80041315, among others).
    VARIANT none;
    VariantInit(&none);
    result = service->Connect(none, none, none, none);
    if (FAILED(result)) {
        return Unknown("connecting to the Task Scheduler", result);
    }
    const OwnedBstr rootPath(L"\\");
    const OwnedBstr name(wideName.c_str());
    if (!rootPath.get() || !name.get()) {
        return Unknown("naming the task", E_OUTOFMEMORY);
    }
    ComRef<ITaskFolder> root;
    result = service->GetFolder(rootPath.get(), root.Out());
    if (FAILED(result)) {
        return Unknown("opening the Task Scheduler's root folder", result);
    }
    ComRef<IRegisteredTask> task;
    result = root->GetTask(name.get(), task.Out());
    if (SUCCEEDED(result)) {
        return {TaskPresence::kThere, std::string()};
    }
    // The one answer that says the task is not there. Anything else (access denied to this account, a name the
    // scheduler cannot take, a scheduler that stopped meanwhile) leaves it open.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        return {TaskPresence::kGone, std::string()};
    }
    return Unknown("reading the task", result);
}

}  // namespace

Seam<TaskReading(const std::string& taskName)> seams::taskPresence{&AskScheduler};

TaskReading fnReadTaskPresence(const std::string& taskName) {
    const TaskReading reading = seams::taskPresence(taskName);
    // Who sees a task is its access list's matter ("IRegisteredTask::SetSecurityDescriptor method",
    // https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-iregisteredtask-setsecuritydescriptor;
    // its folder's: "ITaskFolder::SetSecurityDescriptor method",
    // https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-itaskfolder-setsecuritydescriptor), and
    // a task registered with administrator rights, as the resume task and the check's trial are, is not shown to a
    // process without them (as "TaskService.GetRunningTasks method",
    // https://learn.microsoft.com/en-us/windows/win32/taskschd/taskservice-getrunningtasks, says of running tasks).
    // What such a process is not shown may still be there. Wine elevates every process, so this side is reached only
    // through the rights' seam.
    if (reading.presence == TaskPresence::kGone && !fnHasAdminRights()) {
        return {TaskPresence::kUnknown, kTaskHiddenWithoutRights};
    }
    return reading;
}
