// The event log's side of the events: the system's call, which must simply return whatever the log does.
#include <gtest/gtest.h>

#include "EventReport.h"

namespace {

// No fake: the real RegisterEventSource and ReportEvent, with a source that is registered nowhere (as from the
// zip). Under Wine the call is a stub; on Windows the events land in the Application log of the test machine.
TEST(EventReport, TheSystemsEventLogIsCalledForEveryEventAndReturns) {
    for (const EventId id :
         {EventId::kModeChanged, EventId::kRestartRequested, EventId::kResumeConfirmed, EventId::kBoxRefused,
          EventId::kServiceNotChanged, EventId::kRestartNotTaken, EventId::kBoxNotFound, EventId::kBoxNotConfirmed,
          EventId::kRightsNotGiven, EventId::kAnotherCopy, EventId::kFault}) {
        fnReportEvent(id, {"unit test", std::string(40000, 'x')});
    }
    fnReportEvent(EventId::kFault, {});
}

}  // namespace
