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

unsigned long fnReadGrowingRecord(RecordBuffer& buffer,
                                  const std::function<unsigned long(void* buffer, unsigned long size,
                                                                    unsigned long* needed)>& read) {
    buffer.clear();
    unsigned long needed = 0;
    const unsigned long asked = read(nullptr, 0, &needed);
    if (asked != kBufferTooSmall) {
        // A record that fits in no bytes at all is none the caller can use.
        return asked != 0 ? asked : kBufferTooSmall;
    }
    unsigned long size = 0;
    for (int reads = 0; reads < kConfigReads; ++reads) {
        if (needed <= size) {
            // Too small, yet no more asked for than was given: another read would end the same.
            return kBufferTooSmall;
        }
        buffer.assign((needed + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), std::max_align_t());
        size = static_cast<unsigned long>(buffer.size() * sizeof(std::max_align_t));
        needed = 0;
        const unsigned long error = read(buffer.data(), size, &needed);
        if (error != kBufferTooSmall) {
            if (error != 0) {
                buffer.clear();
            }
            return error;
        }
    }
    buffer.clear();
    return kBufferTooSmall;
}
