// Events in the Application log: the message ids, their types and the call into the event log.
#include "EventReport.h"

#include <windows.h>

#include <utility>

#include "AppState.h"
#include "HalvernikEvents.h"

namespace {

struct EventKind {
    EventId id;
    DWORD messageId;
    WORD type;
    bool withOrigin;
};

// The message ids come from the message table's own header: an ID or a severity changed there and not here (or
// the other way round) fails the build instead of showing another text in Event Viewer.
constexpr EventKind kKinds[] = {
    {EventId::kModeChanged, MSG_MODE_CHANGED, EVENTLOG_INFORMATION_TYPE, true},
    {EventId::kRestartRequested, MSG_RESTART_REQUESTED, EVENTLOG_INFORMATION_TYPE, false},
    {EventId::kResumeConfirmed, MSG_RESUME_CONFIRMED, EVENTLOG_INFORMATION_TYPE, false},
    {EventId::kBoxRefused, MSG_BOX_REFUSED, EVENTLOG_WARNING_TYPE, true},
    {EventId::kServiceNotChanged, MSG_SERVICE_NOT_CHANGED, EVENTLOG_WARNING_TYPE, true},
    {EventId::kRestartNotTaken, MSG_RESTART_NOT_TAKEN, EVENTLOG_WARNING_TYPE, false},
    {EventId::kBoxNotFound, MSG_BOX_NOT_FOUND, EVENTLOG_WARNING_TYPE, true},
    {EventId::kBoxNotConfirmed, MSG_BOX_NOT_CONFIRMED, EVENTLOG_WARNING_TYPE, true},
    {EventId::kRightsNotGiven, MSG_RIGHTS_NOT_GIVEN, EVENTLOG_WARNING_TYPE, false},
    {EventId::kModeNotTaken, MSG_MODE_NOT_TAKEN, EVENTLOG_WARNING_TYPE, true},
    {EventId::kAnotherCopy, MSG_ANOTHER_COPY, EVENTLOG_WARNING_TYPE, true},
    {EventId::kFault, MSG_FAULT, EVENTLOG_ERROR_TYPE, true},
};

constexpr bool IdsMatch() {
    for (const EventKind& kind : kKinds) {
        if ((kind.messageId & 0xFFFF) != static_cast<DWORD>(kind.id)) {
            return false;
        }
        const DWORD severity = kind.messageId >> 30;
        const WORD expected = severity == STATUS_SEVERITY_ERROR     ? EVENTLOG_ERROR_TYPE
                              : severity == STATUS_SEVERITY_WARNING ? EVENTLOG_WARNING_TYPE
                                                                    : EVENTLOG_INFORMATION_TYPE;
        if (kind.type != expected) {
            return false;
        }
    }
    return true;
}
static_assert(IdsMatch(), "EventId, event type and HalvernikEvents.mc disagree");

bool g_commandLine = false;

const EventKind* KindOf(EventId id) {
    for (const EventKind& kind : kKinds) {
        if (kind.id == id) {
            return &kind;
        }
    }
    return nullptr;
}

void ReportToSystem(const ReportedEvent& event) {
    // A source that was never registered (the zip) still logs under its name: Event Viewer then shows the
    // strings without the description. Registered per event, so nothing stays open across a restart request.
    HANDLE source = RegisterEventSourceA(nullptr, kProgramWord);
    if (!source) {
        return;
    }
    std::vector<const char*> strings;
    for (const std::string& text : event.strings) {
        strings.push_back(text.c_str());
    }
    ReportEventA(source, event.type, 0, event.messageId, nullptr, static_cast<WORD>(strings.size()), 0,
                 strings.empty() ? nullptr : strings.data(), nullptr);
    DeregisterEventSource(source);
}

}  // namespace

Seam<void(const ReportedEvent& event)> seams::reportEvent{&ReportToSystem};

void fnReportEvent(EventId id, std::vector<std::string> strings) {
    const EventKind* kind = KindOf(id);
    if (!kind) {
        return;
    }
    if (kind->withOrigin) {
        strings.emplace_back(fnEventOrigin());
    }
    const ReportedEvent event{id, kind->messageId, kind->type, std::move(strings)};
    // The log is a by-product: nothing it does may reach the outcome it reports.
    try {
        seams::reportEvent(event);
    } catch (...) {
    }
}

void fnSetEventOrigin(bool commandLine) {
    g_commandLine = commandLine;
}

const char* fnEventOrigin() {
    return g_commandLine ? "command line" : "window";
}

const char* fnModeName(bool roaming) {
    return roaming ? "Roaming" : "Non-Roaming";
}

void fnReportModeConfirmed(bool roaming, const std::string& port, const std::string& version, bool resumed) {
    if (resumed) {
        fnReportEvent(EventId::kResumeConfirmed, {fnModeName(roaming), port, version});
    } else {
        fnReportEvent(EventId::kModeChanged, {fnModeName(roaming), port, version});
    }
}

namespace {

const char* BoxKindName(int moduleType) {
    return moduleType == 0 ? "hinge type" : "lite version";
}

}  // namespace

void fnReportBoxNotFound(const std::string& seen, int moduleType) {
    fnReportEvent(EventId::kBoxNotFound, {seen, BoxKindName(moduleType)});
}

void fnReportBoxNotConfirmed(const std::string& seen, int moduleType) {
    fnReportEvent(EventId::kBoxNotConfirmed, {seen, BoxKindName(moduleType)});
}

void fnReportModeNotTaken(bool reportedRoaming, bool askedRoaming, const std::string& port, int moduleType) {
    fnReportEvent(EventId::kModeNotTaken, {fnModeName(reportedRoaming), BoxKindName(moduleType),
                                           fnModeName(askedRoaming), port});
}

