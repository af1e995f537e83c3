// /mode:<Roaming|Non-Roaming>: the window's change without the window, told in lines and an exit code; the
// command line never restarts the computer.
#include <string>

#include "AdminRights.h"
#include "AppState.h"
#include "CommandVerbs.h"
#include "EventReport.h"
#include "ModeChange.h"
#include "Network.h"
#include "ServiceState.h"

namespace commandline {

int CommandVerbs::Mode() {
    const bool roaming = m_request.roaming;
    if (!fnModeChangeAllowed()) {
        m_out.Line("Administrator rights are needed to change the mode: nothing changed");
        return kExitNoAdminRights;
    }
    ReadAdapter();
    const int found = Search(SearchSeconds());
    if (found != kExitDone) {
        return found;
    }
    const bool wasRoaming = m_reading.status == 1;
    m_out.Facts().modeBefore = fnModeName(wasRoaming);
    if (wasRoaming == roaming) {
        // The box needs nothing, but an earlier change may have ended with the service out of line (exit code
        // 8): a repeated command brings it in line and says done only when it is.
        m_out.Line(std::string("Already ") + fnModeName(roaming));
        // Read from the service control manager: a service already as the mode wants it needs no command.
        const ServiceReading service = fnReadService(kClientServiceName);
        LogLine("Client service " + fnDescribeServiceReading(service));
        if (fnServiceInLineWith(service, roaming)) {
            m_out.Line(roaming ? "Client service already running and set to start automatically"
                               : "Client service already stopped and disabled");
            return ModeNow(kExitDone, fnModeName(roaming));
        }
        if (!fnServiceFollowsMode(roaming)) {
            m_out.Line("The client service could not be changed. See Halvernik.Log.");
            return ModeNow(kExitServiceNotChanged, fnModeName(roaming));
        }
        m_out.Line(roaming ? "Client service set to start automatically and running"
                           : "Client service stopped and disabled");
        return ModeNow(kExitDone, fnModeName(roaming));
    }
    // "Mode:" is, in every verb, the mode the box reports now: the mode before the change has a name of its own.
    m_out.Line(std::string("Mode before: ") + fnModeName(wasRoaming));

    if (g_bRebootAfterSet) {
        const char* note = "Reboot is 1, but the command line does not restart the computer: going on without";
        LogLine(note);
        m_out.Line(note);
    }
    std::string hub;
    if (roaming) {
        hub = fnWriteManualHub(m_network.adapter.ip, m_network.hubIniPath);
        if (!hub.empty()) {
            m_out.Line("Hub entry of the client service set to " + hub);
        }
    }
    const ModeChangeOutcome outcome = fnChangeMode(roaming, {m_moduleType, m_reading.port}, hub);
    if (outcome == ModeChangeOutcome::kServiceNotStarted) {
        m_out.Line(
            "The client service could not be set to start and started: the box was not switched. See "
            "Halvernik.Log.");
        return ModeNow(kExitServiceNotChanged, fnModeName(wasRoaming));
    }
    if (outcome == ModeChangeOutcome::kRefused) {
        m_out.Line(std::string("The box refused ") + fnModeName(roaming) + ": nothing saved" +
                   (roaming ? "; the client service stays set to start automatically and running" : ""));
        // Refused: the box stays in the mode it reported before.
        return ModeNow(kExitRefused, fnModeName(wasRoaming));
    }
    // Not confirmed: the box took the command and nothing settled what it did with it (no echo, and no status read
    // in the asked mode: a box that applies a mode by restarting reports its old one until then). It is watched as
    // after a confirmed command; Non-Roaming's service step waits until the box is seen in that mode.
    const bool confirmed = outcome != ModeChangeOutcome::kNotConfirmed;
    if (!confirmed) {
        if (roaming) {
            m_out.Line("Client service set to start automatically and running");
        }
        m_out.Line(std::string("The box did not confirm ") + fnModeName(roaming) +
                   ": it did not answer the mode command" +
                   (roaming ? "" : "; the client service follows once the box reports Non-Roaming"));
    } else if (outcome == ModeChangeOutcome::kServiceNotStopped) {
        m_out.Line("The client service could not be changed. See Halvernik.Log.");
    } else {
        m_out.Line(roaming ? "Client service set to start automatically and running"
                           : "Client service stopped and disabled");
    }
    fnMarkModeChanged();

    const int confirmSeconds = m_request.waitSeconds ? m_request.waitSeconds : kDefaultConfirmSeconds;
    const std::string waiting = "waiting up to " + std::to_string(confirmSeconds) + " s for it to report the mode";
    m_out.Line(confirmed ? std::string("Box switched to ") + fnModeName(roaming) + "; " + waiting
                         : "Its mode is not known: " + waiting);
    const std::string portBefore = m_reading.port;
    const auto askedMode = [roaming](int status) { return (status == 1) == roaming; };
    const SearchEnd end = fnSearchBox(m_moduleType, confirmSeconds, askedMode, m_reading, &m_out);
    if (end != SearchEnd::kRead) {
        m_out.Line(std::string("The box did not report ") + fnModeName(roaming) + " in time");
        if (end == SearchEnd::kReadOther) {
            // Read, and only in the old mode: the window's event for a change that did not take place.
            fnReportModeNotTaken(m_reading.status == 1, roaming, m_reading.port.empty() ? portBefore : m_reading.port,
                                 m_moduleType);
        } else {
            fnReportBoxNotConfirmed(std::string("it did not report ") + fnModeName(roaming) + " within " +
                                        std::to_string(confirmSeconds) + " s after the change",
                                    m_moduleType);
        }
        if (!confirmed) {
            if (!roaming && end == SearchEnd::kReadOther) {
                fnFinishOwedServiceStep(true);
            }
            m_out.Line(std::string("Run Halvernik /status to see its mode") +
                       (roaming ? "" : "; the client service was not changed: /mode:nonroaming run again changes it "
                                       "once the box is in Non-Roaming"));
        }
        // Read, but in the old mode still: that is what it reports now.
        return ModeNow(outcome == ModeChangeOutcome::kServiceNotStopped ? kExitServiceNotChanged : kExitNotConfirmed,
                       end == SearchEnd::kReadOther ? fnModeName(m_reading.status == 1) : nullptr);
    }
    bool serviceFollowed = outcome != ModeChangeOutcome::kServiceNotStopped;
    if (!confirmed && !roaming) {
        // The box reports Non-Roaming: it took the command, and the service step it owed runs now.
        serviceFollowed = fnFinishOwedServiceStep(false);
        m_out.Line(serviceFollowed ? "Client service stopped and disabled"
                                   : "The client service could not be changed. See Halvernik.Log.");
    }
    m_out.Line(std::string("Mode successful changed to ") + fnModeName(roaming));
    fnReportModeConfirmed(roaming, m_reading.port, m_reading.version, false);
    m_out.Facts().firmware = m_reading.version;
    m_out.Facts().port = m_reading.port;
    return ModeNow(serviceFollowed ? kExitDone : kExitServiceNotChanged, fnModeName(roaming));
}

int CommandVerbs::ModeNow(int code, const char* mode) {
    m_out.Line(std::string("Mode: ") + (mode ? mode : "not known: run /status"));
    m_out.Facts().mode = mode ? mode : "";
    return code;
}

}  // namespace commandline
