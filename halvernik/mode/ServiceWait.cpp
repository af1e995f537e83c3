// When a wait for the client service goes on and when it gives up (portable, no windows.h).
#include "ServiceWait.h"

#include <algorithm>

bool fnServiceStatePending(unsigned long state) {
    return state == kServiceStartPending || state == kServiceStopPending || state == 5 || state == 6;
}

ServiceWaitStep ServiceWait::Next(const ServiceReading& reading, std::uint64_t nowMs) {
    const unsigned long state = reading.state;
    if (state == m_wanted || (m_wanted == kServiceSettled && !fnServiceStatePending(state))) {
        return {ServiceWaitVerdict::kReached, 0, m_hint};
    }
    // A new state, or the same one with a checkpoint further on: the service is alive, and its hint counts anew.
    if (!m_seen || state != m_state || reading.checkPoint > m_checkPoint) {
        m_seen = true;
        m_state = state;
        m_checkPoint = reading.checkPoint;
        m_progressAt = nowMs;
        m_hint = std::max<std::uint64_t>(reading.waitHint, kServiceLeastHintMs);
    }
    const std::uint64_t ceilingAt = m_began + kServiceWaitCeilingMs;
    const std::uint64_t stillAt = m_progressAt + m_hint;
    if (nowMs >= ceilingAt) {
        return {ServiceWaitVerdict::kTooLong, 0, m_hint};
    }
    if (nowMs >= stillAt) {
        return {ServiceWaitVerdict::kNoProgress, 0, m_hint};
    }
    const std::uint64_t pause =
        std::clamp<std::uint64_t>(reading.waitHint / 10, kServiceShortestPollMs, kServiceLongestPollMs);
    return {ServiceWaitVerdict::kReadAgain, std::min({pause, ceilingAt - nowMs, stillAt - nowMs}), m_hint};
}
