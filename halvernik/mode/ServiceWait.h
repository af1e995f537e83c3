// Waiting for the client service to finish a start or a stop, for as long as its own reports show progress.
// This file and ServiceWait.cpp never include windows.h; they are also built natively under sanitizers.
//
// A service that is starting or stopping reports a checkpoint that it advances at each step and a wait hint, the
// time within which its next report comes (SERVICE_STATUS_PROCESS,
// https://learn.microsoft.com/en-us/windows/win32/api/winsvc/ns-winsvc-service_status_process: "If the amount of
// time specified by dwWaitHint passes, and dwCheckPoint has not been incremented or dwCurrentState has not
// changed, the service control manager or service control program can assume that an error has occurred"). The
// wait reads it as Microsoft's samples do ("Starting a Service", "Stopping a Service":
// https://learn.microsoft.com/en-us/windows/win32/services/stopping-a-service): it goes on while the checkpoint
// advances, gives up when it has stood still for the hint, and ends in any case at one ceiling.
#pragma once

#include <cstdint>

#include "ServiceState.h"

// The longest one service command waits in all, whatever the service reports: the wait for a start or stop in
// progress before the command and the wait for the command's own effect after it share it. Microsoft's stop sample
// gives a stop 30 s; a command may first wait out a start, so twice that. The window handles no input meanwhile.
constexpr std::uint64_t kServiceWaitCeilingMs = 60000;
// The wait hint that counts when the service gives a shorter one (or none: a state that is not pending has none):
// the time a state or checkpoint may stand still before the wait gives up.
constexpr std::uint64_t kServiceLeastHintMs = 2000;
// Between two readings: a tenth of the hint, within these bounds, and never past the moment the wait gives up.
constexpr std::uint64_t kServiceShortestPollMs = 500;
constexpr std::uint64_t kServiceLongestPollMs = 5000;

// As the state waited for: whichever state a starting, stopping, pausing or continuing service comes to.
constexpr unsigned long kServiceSettled = 0;

// Start pending, stop pending, continue pending, pause pending: the service is on its way to another state.
bool fnServiceStatePending(unsigned long state);

enum class ServiceWaitVerdict {
    kReached,     // the state waited for is there
    kReadAgain,   // on its way: read again after pauseMs
    kNoProgress,  // neither the state nor the checkpoint moved for the wait hint (hintMs)
    kTooLong,     // still on its way at the ceiling
};
struct ServiceWaitStep {
    ServiceWaitVerdict verdict;
    std::uint64_t pauseMs;  // kReadAgain: the pause before the next reading
    std::uint64_t hintMs;   // the wait hint in force (at least kServiceLeastHintMs)
};

// One wait, fed a reading at a time with the clock's milliseconds when it was taken; it keeps the last sign of
// progress. A reading that could not be read is no progress and no state: the caller ends the wait on it.
class ServiceWait {
public:
    // For `wanted` (a state, or kServiceSettled), under the ceiling counted from beganMs.
    ServiceWait(unsigned long wanted, std::uint64_t beganMs) : m_wanted(wanted), m_began(beganMs) {}
    ServiceWaitStep Next(const ServiceReading& reading, std::uint64_t nowMs);

private:
    unsigned long m_wanted;
    std::uint64_t m_began;
    bool m_seen = false;
    unsigned long m_state = 0;
    unsigned long m_checkPoint = 0;
    std::uint64_t m_progressAt = 0;
    std::uint64_t m_hint = kServiceLeastHintMs;
};
