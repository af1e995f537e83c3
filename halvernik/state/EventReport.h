// Events in the Application log: what IT sees of each outcome, from the window and the command line alike.
#pragma once

#include <string>
#include <vector>

#include "Seam.h"

// The IDs Event Viewer shows (the low word of the message ids in HalvernikEvents.mc); the guide lists them.
enum class EventId : unsigned {
    kModeChanged = 1000,        // mode, port, firmware version, origin
    kRestartRequested = 1001,   // mode, program folder
    kResumeConfirmed = 1002,    // mode, port, firmware version
    kBoxRefused = 2000,         // mode, port, what was changed before the box refused, origin
    kServiceNotChanged = 2001,  // mode, command, outcome, origin
    kRestartNotTaken = 2002,    // mode, reason
    kBoxNotFound = 2003,        // what was seen, box kind, origin
    kBoxNotConfirmed = 2004,    // what was seen, box kind, origin
    kRightsNotGiven = 2005,     // error code, account
    kModeNotTaken = 2006,       // reported mode, box kind, asked mode, port, origin
    kAnotherCopy = 2010,        // what holds the box, origin
    kFault = 3000,              // the fault line, origin
};

// One event as it is handed to the system: the full message id (severity bits included), the event type
// (EVENTLOG_INFORMATION_TYPE, _WARNING_TYPE, _ERROR_TYPE) and the insertion strings %1, %2, ...
struct ReportedEvent {
    EventId id;
    unsigned long messageId;
    unsigned short type;
    std::vector<std::string> strings;
};

// Reports one event under the source "Halvernik". Whatever the event log does (no such source, a service that is
// down, a full log) is ignored: it never changes an outcome. The origin ("window" or "command line") is added
// where the event carries it.
void fnReportEvent(EventId id, std::vector<std::string> strings);

// Which part of the program this process runs: the window (the default) or the command line.
void fnSetEventOrigin(bool commandLine);
const char* fnEventOrigin();

// "Roaming" or "Non-Roaming", as the events, the lines and the support report name the modes.
const char* fnModeName(bool roaming);

// The box confirmed a pending change on port: 1002 in a resumed run, 1000 otherwise.
void fnReportModeConfirmed(bool roaming, const std::string& port, const std::string& version, bool resumed);
// The box of moduleType (0 hinge type, 1 lite version) was not found: `seen` says what the operator or the caller
// was told.
void fnReportBoxNotFound(const std::string& seen, int moduleType);
// A change went out and the box of moduleType did not confirm it (no answer to the mode command, or no report of
// the mode in time): `seen` says what was seen.
void fnReportBoxNotConfirmed(const std::string& seen, int moduleType);
// A pending change ended with the box of moduleType on port reporting the other mode than the one asked for.
void fnReportModeNotTaken(bool reportedRoaming, bool askedRoaming, const std::string& port, int moduleType);

namespace seams {
// RegisterEventSource and ReportEvent: under Wine both are stubs that answer success and keep nothing.
extern Seam<void(const ReportedEvent& event)> reportEvent;
}  // namespace seams
