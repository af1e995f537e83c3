// The client service's state and start type as the service control manager reports them, and what a change waits
// for. This file and ServiceState.cpp never include windows.h; they are also built natively under sanitizers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Seam.h"

// The client service's name, as the service control manager knows it.
constexpr const char* kClientServiceName = "vhclient";
// The service control command's parameters that print the client service's state and configuration, for people
// only (the support report shows them): what sc prints is in the system's display language.
constexpr const char* kClientServiceQuery = "query \"vhclient\"";
constexpr const char* kClientServiceConfigQuery = "qc \"vhclient\"";

// Service states as the service control manager numbers them (SERVICE_STOPPED 1 ... SERVICE_PAUSED 7).
constexpr unsigned long kServiceStopped = 1;
constexpr unsigned long kServiceStartPending = 2;
constexpr unsigned long kServiceStopPending = 3;
constexpr unsigned long kServiceRunning = 4;
// Start types (SERVICE_BOOT_START 0 ... SERVICE_DISABLED 4).
constexpr unsigned long kServiceAutoStart = 2;
constexpr unsigned long kServiceDemandStart = 3;
constexpr unsigned long kServiceDisabled = 4;
// The system's "no such service" (ERROR_SERVICE_DOES_NOT_EXIST); Windows' sc ends with it too.
constexpr unsigned long kNoSuchService = 1060;

// The system's "the buffer is too small" (ERROR_INSUFFICIENT_BUFFER).
constexpr unsigned long kBufferTooSmall = 122;
// How many reads of the configuration a reading makes at most when it keeps growing between size and read.
constexpr int kConfigReads = 4;

// What one reading of a service gave.
enum class ServiceFound {
    kRead,          // state and start type are known
    kNotInstalled,  // the service control manager has no service of that name
    kUnknown,       // a call failed: failedCall and error say which and why; never taken as any state
};
struct ServiceReading {
    ServiceFound found = ServiceFound::kUnknown;
    unsigned long state = 0;
    unsigned long startType = 0;
    std::string failedCall;   // kUnknown: "OpenSCManager", "OpenService", "QueryServiceStatusEx", "QueryServiceConfig"
    unsigned long error = 0;  // kUnknown, kNotInstalled: the system's error code
    // kRead: how far a start or stop has got, and in how many milliseconds its next step is due (0 when the state
    // is not pending).
    unsigned long checkPoint = 0;
    unsigned long waitHint = 0;
    static ServiceReading Read(unsigned long state, unsigned long startType, unsigned long checkPoint = 0,
                               unsigned long waitHint = 0) {
        return {ServiceFound::kRead, state, startType, std::string(), 0, checkPoint, waitHint};
    }
    static ServiceReading NotInstalled() {
        return {ServiceFound::kNotInstalled, 0, 0, std::string(), kNoSuchService, 0, 0};
    }
    static ServiceReading Unknown(std::string call, unsigned long error) {
        return {ServiceFound::kUnknown, 0, 0, std::move(call), error, 0, 0};
    }
};

// "running", "stop pending", ...; "unknown" for a number that is no state.
const char* fnServiceStateWord(unsigned long state);
// "automatic", "on demand", "disabled", ...; "unknown" for a number that is no start type.
const char* fnServiceStartTypeWord(unsigned long startType);
// "4 (running)", "2 (automatic)", each or, when the service was not read, "not installed" or
// "not read: OpenService failed (error 5)".
std::string fnDescribeServiceState(const ServiceReading& reading);
std::string fnDescribeServiceStartType(const ServiceReading& reading);
// For log lines and events: "state 4 (running), start type 2 (automatic)", "not installed (error 1060)" or
// "not read: OpenService failed (error 5)".
std::string fnDescribeServiceReading(const ServiceReading& reading);
// Whether the service is as a mode wants it: Roaming running and set to start automatically, Non-Roaming stopped
// and disabled. A service that was not read is in line with nothing.
bool fnServiceInLineWith(const ServiceReading& reading, bool roaming);

// A record that the system copies into a buffer of the caller's and whose size it tells only when asked, such as a
// service's configuration (QueryServiceConfig): read(buffer, size, &needed) gives 0 or the system's error, and with
// kBufferTooSmall the size needed. The size is asked first (a null buffer of size 0), then the record read into a
// buffer of that size; while the answer is kBufferTooSmall (the record grew between the two calls) it is read again
// with the new size, kConfigReads reads at most. 0 and the record in `buffer` (aligned for any structure), or the
// last error; a size query that fails otherwise than with kBufferTooSmall, or a read that asks for no more than it
// was given, ends it.
using RecordBuffer = std::vector<std::max_align_t>;
unsigned long fnReadGrowingRecord(RecordBuffer& buffer,
                                  const std::function<unsigned long(void* buffer, unsigned long size,
                                                                    unsigned long* needed)>& read);

// The named service's state and start type from the service control manager (ServiceState_win.cpp).
ServiceReading fnReadService(const char* name);

namespace seams {
// The service control manager's answer (under Wine every process may read every service, and sc start of a
// service that stops at once ends differently than on Windows: docs/wine-and-windows.md).
extern Seam<ServiceReading(const std::string& name)> serviceRead;
}  // namespace seams
