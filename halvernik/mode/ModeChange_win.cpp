// Mode change: service commands, the box's new mode, the saved time and the run mark of a restart. Shows nothing:
// the window and the command line each tell the operator what the outcome asks for.
#include "ModeChange.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "AppState.h"
#include "BoxQuery.h"
#include "Clock.h"
#include "EventReport.h"
#include "Nimbrel.h"
#include "RunAndWait.h"
#include "ServiceState.h"
#include "ServiceWait.h"
#include "Settings.h"
#include "SettingKeys.h"

namespace {

struct ServiceCommand {
    const char* parameters;
    unsigned long alsoSuccess;  // an sc exit code that leaves the service as wanted all the same (0: none)
    unsigned long settlesIn;    // the state the service must then reach (0: none, the command's end is enough)
    unsigned long startType;    // the start type the service must then have (0: none)
};
// sc ends with the system's error code: 1056 "already running", 1062 "not started". Older sc versions (Windows 7,
// Server 2008 R2, early Windows 10) refuse "start=auto": the value must follow the equal sign after a blank.
// start and stop return while the service is still starting or stopping: the state is read until it is there, and
// read before them, so that a start or stop still in progress is waited out first.
// Whether a command did its work is read from the service control manager, never from what sc prints.
const ServiceCommand kConfigAuto = {"config \"vhclient\" start= auto", 0, 0, kServiceAutoStart};
const ServiceCommand kStart = {"start \"vhclient\"", 1056, kServiceRunning, 0};
const ServiceCommand kStop = {"stop \"vhclient\"", 1062, kServiceStopped, 0};
const ServiceCommand kConfigDisabled = {"config \"vhclient\" start= disabled", 0, 0, kServiceDisabled};

std::string ScPath() {
    return fnSystemProgram("sc.exe");
}

void LogFailure(const std::string& line) {
    fnNBLog(g_nLogLevel, 1, static_cast<int>(line.size()), "%s", line.c_str());
}

// The first service command that failed since fnServiceFollowsMode began, for its event: later commands still
// run (Non-Roaming runs both), but the first failure is the one to mend.
struct ServiceFailure {
    std::string command;
    std::string outcome;
};
ServiceFailure g_serviceFailure;

void NoteServiceFailure(const char* parameters, const std::string& outcome) {
    if (g_serviceFailure.command.empty()) {
        g_serviceFailure = {std::string("sc ") + parameters, outcome};
    }
}

void ReportServiceFailure(bool roaming) {
    fnReportEvent(EventId::kServiceNotChanged,
                  {fnModeName(roaming), g_serviceFailure.command, g_serviceFailure.outcome});
}

RunResult RunCommand(const ServiceCommand& command) {
    return fnRunAndWait(ScPath().c_str(), command.parameters);
}

bool Accepted(const ServiceCommand& command, const RunResult& result) {
    return result.Succeeded() || (result.started && command.alsoSuccess != 0 && result.exitCode == command.alsoSuccess);
}

// The service as the service control manager has it after `command`. A service that cannot be read (not
// installed, access denied, the manager not answering) counts as a failure of that command: its state is unknown.
std::optional<ServiceReading> ReadAfter(const ServiceCommand& command) {
    const ServiceReading reading = fnReadService(kClientServiceName);
    if (reading.found == ServiceFound::kRead) {
        return reading;
    }
    const std::string what = fnDescribeServiceReading(reading);
    LogFailure("Client service state unknown after sc " + std::string(command.parameters) + ": " + what);
    NoteServiceFailure(command.parameters, "service " + what);
    return std::nullopt;
}

// A configuration is done once the manager reports the start type it set.
bool StartTypeSet(const ServiceCommand& command) {
    const std::optional<ServiceReading> read = ReadAfter(command);
    if (!read) {
        return false;
    }
    const std::string line = "Client service start type " + std::to_string(read->startType) + ", wanted " +
                             std::to_string(command.startType);
    fnNBLog(g_nLogLevel, 2, static_cast<int>(line.size()), "%s", line.c_str());
    if (read->startType == command.startType) {
        return true;
    }
    LogFailure("Client service start type is " + std::to_string(read->startType) + " after sc " + command.parameters +
               ", not " + std::to_string(command.startType));
    NoteServiceFailure(command.parameters, "start type " + fnDescribeServiceStartType(*read) + " instead of " +
                                               std::to_string(command.startType) + " (" +
                                               fnServiceStartTypeWord(command.startType) + ")");
    return false;
}

// " (checkpoint 3, wait hint 2000 ms)" for a state that is pending, else nothing.
std::string Progress(const ServiceReading& reading) {
    if (!fnServiceStatePending(reading.state)) {
        return std::string();
    }
    return " (checkpoint " + std::to_string(reading.checkPoint) + ", wait hint " + std::to_string(reading.waitHint) +
           " ms)";
}

std::string Seconds(std::uint64_t milliseconds) {
    return fnDurationText(static_cast<unsigned long>(milliseconds));
}

// Why a wait gave up, for the log and the event: "no progress for 2 s", "still so after 1 minute".
std::string GaveUp(const ServiceWaitStep& step) {
    return step.verdict == ServiceWaitVerdict::kNoProgress ? "no progress for " + Seconds(step.hintMs)
                                                           : "still so after " + Seconds(kServiceWaitCeilingMs);
}

// A start or stop still in progress is waited out before the next one is asked for: sc stop answers 1061
// (ERROR_SERVICE_CANNOT_ACCEPT_CTRL) to a service that is starting or stopping, and sc start 1056 to one that is
// stopping (ControlService, https://learn.microsoft.com/en-us/windows/win32/api/winsvc/nf-winsvc-controlservice;
// StartService, https://learn.microsoft.com/en-us/windows/win32/api/winsvc/nf-winsvc-startservicea). Right after a
// boot or the other mode's change the service may well be. False when it did not settle: the command would be
// refused, and is not run. A reading that fails is no reason to leave the command out: the reading after it
// decides, as for a service that was not read before.
bool SettledBefore(const ServiceCommand& command, std::uint64_t began) {
    ServiceWait wait(kServiceSettled, began);
    for (;;) {
        const ServiceReading read = fnReadService(kClientServiceName);
        if (read.found != ServiceFound::kRead) {
            const std::string line = "Client service state unknown before sc " + std::string(command.parameters) +
                                     ": " + fnDescribeServiceReading(read);
            fnNBLog(g_nLogLevel, 2, static_cast<int>(line.size()), "%s", line.c_str());
            return true;
        }
        const std::string line = "Client service state " + std::to_string(read.state) + " before sc " +
                                 command.parameters + Progress(read);
        fnNBLog(g_nLogLevel, 2, static_cast<int>(line.size()), "%s", line.c_str());
        const ServiceWaitStep step = wait.Next(read, fnTickCount());
        switch (step.verdict) {
            case ServiceWaitVerdict::kReached:
                return true;
            case ServiceWaitVerdict::kReadAgain:
                fnSleepPainting(static_cast<DWORD>(step.pauseMs));
                continue;
            case ServiceWaitVerdict::kNoProgress:
            case ServiceWaitVerdict::kTooLong:
                break;
        }
        LogFailure("Client service still in state " + std::to_string(read.state) + " before sc " +
                   command.parameters + ", " + GaveUp(step) + ": not run");
        NoteServiceFailure(command.parameters, "not run: state " + fnDescribeServiceState(read) + ", " + GaveUp(step));
        return false;
    }
}

// Reads the service's state until it is `wanted`, for as long as the service shows progress (ServiceWait.h). A
// reading that fails ends the wait at once. `lastAnswer` is the exit code of the start or stop just run; `began`
// when this command's wait began, for the ceiling.
bool WaitForState(const ServiceCommand& command, unsigned long lastAnswer, std::uint64_t began) {
    const unsigned long wanted = command.settlesIn;
    ServiceWait wait(wanted, began);
    bool startedAgain = false;
    for (;;) {
        const std::optional<ServiceReading> read = ReadAfter(command);
        if (!read) {
            return false;
        }
        const unsigned long state = read->state;
        const std::string line = "Client service state " + std::to_string(state) + ", waiting for " +
                                 std::to_string(wanted) + Progress(*read);
        fnNBLog(g_nLogLevel, 2, static_cast<int>(line.size()), "%s", line.c_str());
        if (wanted == kServiceRunning && state == kServiceStopped) {
            // "Already running" came while the service was still stopping from an earlier change: now that it
            // has stopped it can be started. One that stopped after it was started will not run by itself.
            if (lastAnswer != command.alsoSuccess || startedAgain) {
                LogFailure("Client service stopped again after it was started");
                NoteServiceFailure(command.parameters, "the service stopped again after it was started");
                return false;
            }
            startedAgain = true;
            const RunResult again = RunCommand(command);
            if (!Accepted(command, again)) {
                NoteServiceFailure(command.parameters, fnDescribeRun(again));
                return false;
            }
            lastAnswer = again.exitCode;
            wait = ServiceWait(wanted, began);
            continue;
        }
        const ServiceWaitStep step = wait.Next(*read, fnTickCount());
        switch (step.verdict) {
            case ServiceWaitVerdict::kReached:
                return true;
            case ServiceWaitVerdict::kReadAgain:
                fnSleepPainting(static_cast<DWORD>(step.pauseMs));
                continue;
            case ServiceWaitVerdict::kNoProgress:
            case ServiceWaitVerdict::kTooLong:
                break;
        }
        LogFailure("Client service did not reach state " + std::to_string(wanted) + ": state " +
                   std::to_string(state) + Progress(*read) + ", " + GaveUp(step));
        NoteServiceFailure(command.parameters,
                           "state " + std::to_string(state) + " instead of " + std::to_string(wanted) + ", " +
                               GaveUp(step));
        return false;
    }
}

// The command ended as wanted and, for start and stop, the service then reached its new state; a start or stop
// still in progress before them is waited out first.
bool ServiceCommandDone(const ServiceCommand& command) {
    const std::uint64_t began = fnTickCount();
    if (command.settlesIn != 0 && !SettledBefore(command, began)) {
        return false;
    }
    const RunResult result = RunCommand(command);
    if (!Accepted(command, result)) {
        NoteServiceFailure(command.parameters, fnDescribeRun(result));
        return false;
    }
    if (command.startType != 0) {
        return StartTypeSet(command);
    }
    return command.settlesIn == 0 || WaitForState(command, result.exitCode, began);
}

// Roaming needs the client service running before the box leaves the local link: the first failure ends the
// change, so the box is never switched to a mode the computer cannot follow.
bool RoamingServiceReady() {
    return ServiceCommandDone(kConfigAuto) && ServiceCommandDone(kStart);
}

// Non-Roaming comes after the box switched: both commands run whatever the first one did.
bool NonRoamingServiceStopped() {
    const bool stopped = ServiceCommandDone(kStop);
    return ServiceCommandDone(kConfigDisabled) && stopped;
}

}  // namespace

bool fnServiceFollowsMode(bool roaming) {
    g_serviceFailure = ServiceFailure();
    if (roaming) {
        if (!RoamingServiceReady()) {
            fnNBLog(g_nLogLevel, 1, 100, "%s", "Client service not set to start or not running");
            ReportServiceFailure(roaming);
            return false;
        }
        return true;
    }
    if (!NonRoamingServiceStopped()) {
        fnNBLog(g_nLogLevel, 1, 100, "%s", "Client service not stopped or not disabled");
        ReportServiceFailure(roaming);
        return false;
    }
    return true;
}

namespace {

// What a Roaming change has changed on the computer by the time the box is asked: events of a refusal or of an
// unconfirmed change say it, since it stays so.
std::string ChangedBeforeTheBox(bool roaming, const std::string& hub) {
    if (!roaming) {
        return "nothing";
    }
    std::string changed = "the client service was set to start automatically and started";
    if (!hub.empty()) {
        changed += ", and its hub entry set to " + hub;
    }
    return changed + "; they stay so";
}

}  // namespace

ModeChangeOutcome fnChangeMode(bool roaming, const BoxAt& box, const std::string& hubWritten) {
    if (roaming && !fnServiceFollowsMode(true)) {
        fnNBLog(g_nLogLevel, 1, 100, "%s", "Client service not started: the box stays in its mode");
        return ModeChangeOutcome::kServiceNotStarted;
    }
    switch (fnSetBoxMode(roaming ? 1 : 0)) {
        case BoxModeSet::kAccepted:
            break;
        case BoxModeSet::kRefused:
            fnReportEvent(EventId::kBoxRefused,
                          {fnModeName(roaming), box.port, ChangedBeforeTheBox(roaming, hubWritten)});
            return ModeChangeOutcome::kRefused;
        case BoxModeSet::kNotConfirmed: {
            // Neither an echo nor a status read settled it (a box restarting behind a USB bridge that stays up, an
            // adapter slower to come back than the library waits): the box may be in either mode. Non-Roaming's
            // service step waits until the box is seen in that mode.
            const std::string line = std::string("The box did not confirm ") + fnModeName(roaming) + " on " +
                                     box.port + ": no answer to the mode command, its mode is not known";
            LogFailure(line);
            fnReportBoxNotConfirmed(std::string("it did not answer the command for ") + fnModeName(roaming) +
                                        " mode on " + box.port +
                                        "; changed before: " + ChangedBeforeTheBox(roaming, hubWritten),
                                    box.moduleType);
            return ModeChangeOutcome::kNotConfirmed;
        }
    }
    if (!roaming && !fnServiceFollowsMode(false)) {
        return ModeChangeOutcome::kServiceNotStopped;
    }
    return ModeChangeOutcome::kDone;
}

bool fnFinishOwedServiceStep(bool reportedRoaming) {
    if (reportedRoaming) {
        LogFailure("The box reports Roaming: the Non-Roaming change did not take place, the client service stays");
        return true;
    }
    fnNBLog(g_nLogLevel, 1, 100, "%s", "The box reports Non-Roaming: the client service is stopped and disabled now");
    return fnServiceFollowsMode(false);
}

void fnMarkModeChanged() {
    g_bModeChanged = 1;
    const SYSTEMTIME saved = fnSaveModeTime();
    fnLoadModeTime();
    if (saved.wYear != g_tmModeSet.wYear || saved.wMonth != g_tmModeSet.wMonth || saved.wDay != g_tmModeSet.wDay ||
        saved.wHour != g_tmModeSet.wHour || saved.wMinute != g_tmModeSet.wMinute ||
        saved.wSecond != g_tmModeSet.wSecond) {
        // An older time read back would end the reconnection window before it began.
        LogFailure("The time of the change could not be stored in Halvernik.ini: the countdown counts from now");
        g_tmModeSet = saved;
    }
}

bool fnStoreRunMark(bool roaming) {
    // The resumed run compares the mode the box reports with this one before it says the change was made.
    fnWriteSetting(setting::kMode, roaming ? 1 : 0);
    fnWriteSetting(setting::kRun, 1);
    const int stored = fnReadSetting(setting::kRun);
    if (stored == 1) {
        return true;
    }
    LogFailure("Schedule create failed, no restart: Halvernik.ini could not be written (Run reads " +
               std::to_string(stored) + ")");
    fnReportEvent(EventId::kRestartNotTaken, {fnModeName(roaming), "Halvernik.ini could not be written"});
    return false;
}

std::optional<bool> fnAskedModeOfResumedRun() {
    // Written by fnStoreRunMark; a run mark left by an older version has none, and its mode is not known.
    const int asked = fnReadSetting(setting::kMode);
    if (asked == 0 || asked == 1) {
        return asked == 1;
    }
    return std::nullopt;
}
