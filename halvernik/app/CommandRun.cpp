// The unattended command line: single instance, settings and libraries, then /status or /mode: through the same
// port search, status read, hub step and change as the window, with exit codes instead of boxes.
#include "CommandRun.h"

#include <windows.h>

#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "AdminRights.h"
#include "AppState.h"
#include "BoxQuery.h"
#include "Clock.h"
#include "CollectCommand.h"
#include "EventReport.h"
#include "Framework.h"
#include "KVX3Link.h"
#include "MarvessaApp.h"
#include "ModeChange.h"
#include "Network.h"
#include "Nimbrel.h"
#include "Preflight.h"
#include "RunFacts.h"

namespace {

// Seconds the box is given to report its new mode after a change when /wait: is not given: the window's
// reconnection countdown.
constexpr int kDefaultConfirmSeconds = 130;
constexpr int kDefaultSearchSeconds = 10;

// Held by every copy, window or command line, for the whole run. In the global namespace so that a command sent
// by a management agent (another session) also sees an operator's window; a name without the version so that
// copies of different versions do not talk to one box at once.
const char kInstanceMutex[] = "Global\\Halvernik.Instance";
// Held by command lines only: a window must not start beside one (both would use the box's port), while windows
// of different versions may run side by side as before.
const char kCommandMutex[] = "Global\\Halvernik.Command";

MutexHook& MutexHookSlot() {
    static MutexHook hook;
    return hook;
}

// Every account may open a mark for SYNCHRONIZE, which is all a look at it needs and grants nothing else: with the
// default security only the creating account (and SYSTEM) could, and a copy started by another account (an agent
// running as SYSTEM, a second administrator over remote desktop) would work with the box beside this one.
HANDLE CreateMark(const char* name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)",
                                                             SDDL_REVISION_1, &descriptor, nullptr)) {
        attributes.lpSecurityDescriptor = descriptor;
    }
    HANDLE mark = CreateMutexA(&attributes, FALSE, name);
    const DWORD error = GetLastError();
    if (descriptor) {
        LocalFree(descriptor);
    }
    SetLastError(error);
    return mark;
}

HANDLE MutexCall(const char* name, bool create) {
    if (MutexHookSlot()) {
        return static_cast<HANDLE>(MutexHookSlot()(name, create));
    }
    return create ? CreateMark(name) : OpenMutexA(SYNCHRONIZE, FALSE, name);
}

// Holds a named mutex for the rest of the process, the session's own name where the global one cannot be had; true
// when it existed already. A program asks once; a test asks again in one process, and the process's own earlier
// mark must not count as another copy.
bool HoldMutex(const char* globalName, HANDLE* held) {
    if (*held) {
        CloseHandle(*held);
        *held = nullptr;
    }
    for (const char* name : {globalName, globalName + std::strlen("Global\\")}) {
        // Two tries: the copy that made the mutex may end between the refused create and the open.
        for (int attempt = 0; attempt < 2; ++attempt) {
            *held = MutexCall(name, true);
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
            *held = MutexCall(name, false);
            if (*held || GetLastError() != ERROR_FILE_NOT_FOUND) {
                return true;
            }
            // No such mutex (any more): gone meanwhile, or the global namespace itself is refused (a restricted
            // token), which a second refused create tells.
        }
    }
    return false;
}

void LogLine(const std::string& text) {
    fnNBLog(g_nLogLevel, 1, 512, "%s", text.c_str());
}

const char* ModeName(bool roaming) {
    return roaming ? "Roaming" : "Non-Roaming";
}

}  // namespace

SearchEnd fnSearchBox(int seconds, const std::function<bool(int)>& wanted, BoxReading& reading, CommandOutput* out) {
    bool portSeen = false, unreadableTold = false, readSeen = false;
    for (int attempt = 0;; ++attempt) {
        if (fnFindBoxPort()) {
            if (!portSeen && out) {
                out->Line(std::string("Box found on ") + g_szPortName);
                portSeen = true;
            }
            const std::optional<int> status = fnReadBoxStatus();
            char shown[kShownVersionSize];
            if (status && fnReadDeviceVersion(shown)) {
                readSeen = true;
                reading.status = *status;
                std::memcpy(reading.version, shown, sizeof(shown));
                if (wanted(*status)) {
                    return SearchEnd::kRead;
                }
            } else if (!unreadableTold && out) {
                out->Line("The box's status could not be read; trying again");
                unreadableTold = true;
            }
        }
        if (attempt >= seconds) {
            break;
        }
        fnSleep(1000);
    }
    return readSeen ? SearchEnd::kReadOther : portSeen ? SearchEnd::kUnreadable : SearchEnd::kNotFound;
}

namespace {

class Run {
public:
    Run(const CommandRequest& request, CommandOutput& out) : m_request(request), m_out(out) {}

    int Status();
    int Mode();
    int Check();

    // The box as /status shows it, after a search; 0 when read, else the exit code.
    int Search(int seconds);
    // How long the box is looked for: /wait:, else ScanTime, else the default.
    int SearchSeconds() const {
        return m_request.waitSeconds ? m_request.waitSeconds
                                     : (g_nScanTime > 0 ? g_nScanTime : kDefaultSearchSeconds);
    }
    void PrintReading();

private:
    const CommandRequest& m_request;
    CommandOutput& m_out;
    BoxReading m_reading;
    char m_mac[200] = {};
    bool m_adapter = false;
};

int Run::Search(int seconds) {
    m_out.Line(std::string("Looking for the ") + (g_nModuleType == 0 ? "hinge type" : "lite version") +
               " I/O box for up to " + std::to_string(seconds) + " s");
    const auto anyMode = [](int) { return true; };
    switch (fnSearchBox(seconds, anyMode, m_reading, &m_out)) {
        case SearchEnd::kNotFound:
            m_out.Line("The box was not found");
            fnReportBoxNotFound("not found within " + std::to_string(seconds) + " s");
            return kExitNoBox;
        case SearchEnd::kUnreadable:
        case SearchEnd::kReadOther:
            m_out.Line("The box's status could not be read");
            return kExitStatusUnreadable;
        case SearchEnd::kRead:
            break;
    }
    return kExitDone;
}

void Run::PrintReading() {
    m_out.Line(std::string("Mode: ") + ModeName(m_reading.status == 1));
    m_out.Line(std::string("Version: ") + m_reading.version);
    m_out.Line(std::string("Port: ") + g_szPortName);
    if (g_szIpAddress[0] != '\0') {
        m_out.Line(std::string("Adapter: ") + g_szIpAddress + " " + m_mac);
    }
}

int Run::Status() {
    fnReadNetworkInfo(m_mac);
    const int found = Search(SearchSeconds());
    if (found != kExitDone) {
        return found;
    }
    PrintReading();
    return kExitDone;
}

int Run::Mode() {
    const bool roaming = m_request.roaming;
    if (!fnModeChangeAllowed()) {
        m_out.Line("Administrator rights are needed to change the mode: nothing changed");
        return kExitNoAdminRights;
    }
    fnReadNetworkInfo(m_mac);
    const int found = Search(SearchSeconds());
    if (found != kExitDone) {
        return found;
    }
    if ((m_reading.status == 1) == roaming) {
        // The box needs nothing, but an earlier change may have ended with the service out of line (exit code
        // 8): a repeated command brings it in line and says done only when it is.
        m_out.Line(std::string("Already ") + ModeName(roaming));
        if (!fnServiceFollowsMode(roaming)) {
            m_out.Line("The client service could not be changed. See Halvernik.Log.");
            return kExitServiceNotChanged;
        }
        m_out.Line(roaming ? "Client service set to start automatically and running"
                           : "Client service stopped and disabled");
        return kExitDone;
    }
    m_out.Line(std::string("Mode: ") + ModeName(!roaming));

    if (g_bRebootAfterSet) {
        const char* note = "Reboot is 1, but the command line does not restart the computer: going on without";
        LogLine(note);
        m_out.Line(note);
    }
    g_bRoaming = roaming ? 1 : 0;
    if (roaming) {
        const std::string hub = fnWriteManualHub();
        if (!hub.empty()) {
            m_out.Line("Hub entry of the client service set to " + hub);
        }
    }
    const ModeChangeOutcome outcome = fnChangeMode();
    if (outcome == ModeChangeOutcome::kServiceNotStarted) {
        m_out.Line(
            "The client service could not be set to start and started: the box was not switched. See "
            "Halvernik.Log.");
        return kExitServiceNotChanged;
    }
    if (outcome == ModeChangeOutcome::kRefused) {
        m_out.Line(std::string("The box refused ") + ModeName(roaming) + ": nothing saved");
        return kExitRefused;
    }
    if (outcome == ModeChangeOutcome::kServiceNotStopped) {
        m_out.Line("The client service could not be changed. See Halvernik.Log.");
    } else {
        m_out.Line(roaming ? "Client service set to start automatically and running"
                           : "Client service stopped and disabled");
    }
    fnMarkModeChanged();

    const int confirmSeconds = m_request.waitSeconds ? m_request.waitSeconds : kDefaultConfirmSeconds;
    m_out.Line(std::string("Box switched to ") + ModeName(roaming) + "; waiting up to " +
               std::to_string(confirmSeconds) + " s for it to report the mode");
    const auto askedMode = [roaming](int status) { return (status == 1) == roaming; };
    const SearchEnd end = fnSearchBox(confirmSeconds, askedMode, m_reading, &m_out);
    if (end != SearchEnd::kRead) {
        m_out.Line(std::string("The box did not report ") + ModeName(roaming) + " in time");
        fnReportBoxNotFound(std::string("it did not report ") + ModeName(roaming) + " within " +
                            std::to_string(confirmSeconds) + " s after the change");
        return outcome == ModeChangeOutcome::kServiceNotStopped ? kExitServiceNotChanged : kExitNotConfirmed;
    }
    m_out.Line(std::string("Mode successful changed to ") + ModeName(roaming));
    fnReportModeConfirmed(roaming, m_reading.version, false);
    return outcome == ModeChangeOutcome::kServiceNotStopped ? kExitServiceNotChanged : kExitDone;
}

// Every item is asked whatever the ones before it found, so that one run names every problem; the order is fixed,
// so that a management suite can read a line by its place. Nothing here writes the settings file.
int Run::Check() {
    char folder[1024] = {};
    int reserved = 0;
    fnNBOSGetCurPath(folder, sizeof(folder), &reserved);
    folder[sizeof(folder) - 1] = '\0';
    std::vector<CheckItem> items = fnRestartPathChecks(folder);

    fnReadNetworkInfo(m_mac);
    const int seconds = SearchSeconds();
    const auto anyMode = [](int) { return true; };
    const char* const kind = g_nModuleType == 0 ? "hinge type" : "lite version";
    switch (fnSearchBox(seconds, anyMode, m_reading, nullptr)) {
        case SearchEnd::kNotFound:
            items.push_back(
                {"box", false,
                 std::string("the ") + kind + " box was not found within " + std::to_string(seconds) + " s"});
            break;
        case SearchEnd::kUnreadable:
        case SearchEnd::kReadOther:
            items.push_back({"box", false, std::string("found on ") + g_szPortName + ", status unreadable"});
            break;
        case SearchEnd::kRead:
            items.push_back({"box", true,
                             std::string(kind) + ", " + ModeName(m_reading.status == 1) + ", version " +
                                 m_reading.version + ", port " + g_szPortName});
            break;
    }
    if (g_szIpAddress[0] != '\0') {
        items.push_back({"adapter", true, std::string(g_szIpAddress) + " " + m_mac});
    } else {
        items.push_back({"adapter", false, "no USB Ethernet adapter"});
    }

    bool passed = true;
    for (const CheckItem& item : items) {
        const std::string line = fnCheckLine(item.passed, item.item, item.detail);
        LogLine("Check: " + line);
        m_out.Line(line);
        passed = passed && item.passed;
    }
    return passed ? kExitDone : kExitCheckFailed;
}

std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

}  // namespace

CommandOutput::CommandOutput() {
    HANDLE inherited = GetStdHandle(STD_OUTPUT_HANDLE);
    if (inherited != nullptr && inherited != INVALID_HANDLE_VALUE && GetFileType(inherited) != FILE_TYPE_UNKNOWN) {
        m_handle = inherited;
        return;
    }
    // A program of the window subsystem gets no console of its own; started from cmd or PowerShell without
    // redirection it writes to the console of the one that started it.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            m_handle = console;
            m_ownsHandle = true;
            // The prompt was already printed when the program started: the lines begin on a fresh one.
            Line("");
        }
    }
}

CommandOutput::~CommandOutput() {
    if (m_ownsHandle) {
        CloseHandle(static_cast<HANDLE>(m_handle));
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
    static HANDLE mark = nullptr;
    return HoldMutex(kInstanceMutex, &mark);
}

bool fnCommandLineRunning() {
    for (const char* name : {kCommandMutex, kCommandMutex + std::strlen("Global\\")}) {
        if (HANDLE other = MutexCall(name, false)) {
            CloseHandle(other);
            return true;
        }
        // Made by an older copy of another account, with the default security: it exists all the same.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            return true;
        }
    }
    return false;
}

void fnSetMutexHook(MutexHook hook) {
    MutexHookSlot() = std::move(hook);
}

std::vector<std::string> fnProgramArguments() {
    std::vector<std::string> arguments;
    for (int i = 1; i < __argc; ++i) {
        arguments.emplace_back(__argv[i] ? __argv[i] : "");
    }
    return arguments;
}

int fnRunCommandLine(const CommandRequest& request, const std::vector<std::string>& arguments) {
    fnSetEventOrigin(true);
    CommandOutput out;
    if (request.action == CommandAction::kHelp) {
        out.Line(fnCommandUsage());
        return kExitDone;
    }
    if (request.action == CommandAction::kUsage) {
        out.Line(request.problem);
        out.Line(fnCommandUsage());
        out.Line(fnResultLine(kExitUsage));
        return kExitUsage;
    }

    static HANDLE commandMark = nullptr;
    HoldMutex(kCommandMutex, &commandMark);  // released by the system when the process ends
    const bool marked = fnMarkRunningCopy();
    const bool anotherCopy = marked || FindWindowA(nullptr, g_strTitle.c_str()) != nullptr;
    // /collect reads no box beside another copy, but writes the rest of its report all the same.
    if (anotherCopy && request.action != CommandAction::kCollect) {
        out.Line("Another copy of Halvernik is running: nothing done");
        out.Line(fnResultLine(kExitAnotherCopy));
        return kExitAnotherCopy;
    }

    // Nothing of the command line may wait for a person: a text that would have been a message box becomes an
    // output line and a log line.
    AfxSetMessageBoxHook([&out](const std::string& text, const std::string&) {
        out.Line(text);
        LogLine(text);
        return IDOK;
    });
    if (!fnInitSettingFiles()) {
        out.Line(fnResultLine(kExitCannotStart));
        return kExitCannotStart;
    }
    fnLogRunStart(RunOrigin::kCommandLine, arguments);
    char dllVersion[21] = {};
    int reserved = 0;
    fnKVX3Initial(kProgramWord, 9, dllVersion, 20, &reserved);
    fnNBLog(g_nLogLevel, 1, 100, "Dll Version : %s", dllVersion);
    LogLine("Command line: " + Joined(arguments));

    if (fnNBIniReadInt("Setting", "Reboot", 0) == 1) {
        g_bRebootAfterSet = 1;
    }
    g_nScanTime = fnNBIniReadInt("Setting", "ScanTime", 10);

    int code = kExitUsage;
    const int saved = fnNBIniReadInt("Status", "Module", 0);
    if (request.action == CommandAction::kCollect) {
        code = fnRunCollect(request, arguments, out, anotherCopy);
    } else if (request.kind != BoxKind::kSaved || saved == 1 || saved == 2) {
        const bool hinge = request.kind == BoxKind::kSaved ? saved == 1 : request.kind == BoxKind::kHinge;
        g_nModuleType = hinge ? 0 : 1;
        Run run(request, out);
        try {
            code = request.action == CommandAction::kStatus  ? run.Status()
                   : request.action == CommandAction::kCheck ? run.Check()
                                                             : run.Mode();
        } catch (...) {
            // Caught here rather than by the entry point, so that the port is closed and the caller still gets
            // the last line.
            AfxReportFault("command line", std::current_exception());
            code = kExitInternalFault;
        }
        fnNBSPClosePort();
    } else {
        out.Line("No box kind chosen yet: give /kind:hinge or /kind:lite");
        out.Line(fnCommandUsage());
    }
    const std::string result = fnResultLine(code);
    LogLine("Command line: " + result);
    out.Line(result);
    AfxSetMessageBoxHook(nullptr);
    return code;
}
