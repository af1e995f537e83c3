// The client service's state and start type in words, and what each mode wants of them (portable, no windows.h).
#include "ServiceState.h"

#include "ErrorText.h"

namespace {

std::string Numbered(unsigned long value, const char* word) {
    return std::to_string(value) + " (" + word + ")";
}

std::string NotRead(const ServiceReading& reading) {
    if (reading.found == ServiceFound::kNotInstalled) {
        return "not installed";
    }
    return fnWithError(
        "not read: " + (reading.failedCall.empty() ? std::string("the service manager") : reading.failedCall) + " failed",
        reading.error);
}

}  // namespace

const char* fnServiceStateWord(unsigned long state) {
    static const char* const kWords[] = {"stopped",          "start pending", "stop pending", "running",
                                         "continue pending", "pause pending", "paused"};
    return state >= 1 && state <= 7 ? kWords[state - 1] : "unknown";
}

const char* fnServiceStartTypeWord(unsigned long startType) {
    static const char* const kWords[] = {"boot", "system", "automatic", "on demand", "disabled"};
    return startType <= 4 ? kWords[startType] : "unknown";
}

std::string fnDescribeServiceState(const ServiceReading& reading) {
    return reading.found == ServiceFound::kRead ? Numbered(reading.state, fnServiceStateWord(reading.state))
                                                : NotRead(reading);
}

std::string fnDescribeServiceStartType(const ServiceReading& reading) {
    return reading.found == ServiceFound::kRead ? Numbered(reading.startType, fnServiceStartTypeWord(reading.startType))
                                                : NotRead(reading);
}

std::string fnDescribeServiceReading(const ServiceReading& reading) {
    switch (reading.found) {
        case ServiceFound::kRead:
            return "state " + fnDescribeServiceState(reading) + ", start type " + fnDescribeServiceStartType(reading);
        case ServiceFound::kNotInstalled:
            return fnWithError("not installed", reading.error);
        case ServiceFound::kUnknown:
            break;
    }
    return NotRead(reading);
}

bool fnServiceInLineWith(const ServiceReading& reading, bool roaming) {
    if (reading.found != ServiceFound::kRead) {
        return false;
    }
    return roaming ? reading.state == kServiceRunning && reading.startType == kServiceAutoStart
                   : reading.state == kServiceStopped && reading.startType == kServiceDisabled;
}
