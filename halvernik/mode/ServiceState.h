// The client service's state as the service control command prints it, and what a change waits for.
// This file and ServiceState.cpp never include windows.h; they are also built natively under sanitizers.
#pragma once

#include <optional>
#include <string>

// The service control command's parameters that read the client service's state: the mode change waits with it,
// the check asks whether the service is there.
constexpr const char* kClientServiceQuery = "query \"vhclient\"";
// The same service's configuration (its start type), for the support report.
constexpr const char* kClientServiceConfigQuery = "qc \"vhclient\"";

// Service states as the service control manager numbers them (SERVICE_STOPPED ... SERVICE_PAUSED).
constexpr int kServiceStopped = 1;
constexpr int kServiceRunning = 4;

// How often and how long a change asks for the state it waits for: every 500 ms, for at most 30 s.
constexpr unsigned kServicePollMs = 500;
constexpr int kServicePolls = 60;

// The number after "STATE" and its colon in the output of a service query ("        STATE              : 4  RUNNING");
// the word after the number is in the system's language, the field name is not. No value when no line holds a
// state, or the number is missing or out of range.
std::optional<int> fnServiceStateFromQuery(const std::string& output);
