// The box's port, mode and version as the library reports them, shared by the window's watch and the command line.
#pragma once

#include <optional>
#include <string>

#include "WatchLogic.h"
#include "Seam.h"

// The box a step works with, as its log lines and events name it: the kind chosen (0 hinge type, 1 lite version)
// and the port a search found it on.
struct BoxAt {
    int moduleType = 1;
    std::string port;
};

// One port search for a box of moduleType (0 hinge type, 1 lite version): logs "Check lock try 0", tries both USB
// serial adapter kinds and returns the port's name, logged as "Find <port>"; nothing when the box is not there.
std::optional<std::string> fnFindBoxPort(int moduleType);

// The mode the box reports (1 roaming, anything else non-roaming), or nothing when the status cannot be read
// (logged as "Read status error").
std::optional<int> fnReadBoxStatus();

// Reads the box's version and logs it; shown gets the version as the window shows it. False when the library
// reports a failed read.
bool fnReadDeviceVersion(char (&shown)[kShownVersionSize]);

enum class BoxModeSet {
    kAccepted,
    kRefused,       // the mode is not in force (or the library says no more than that)
    kNotConfirmed,  // the command went out and nothing settled what the box did with it
};

// fnKVX3RoamSet with the mode. A zero low byte is a refusal, unless the library also exports
// KVX3RoamSetOutcome (ours does, the maker's does not) and that says the outcome was not confirmed.
BoxModeSet fnSetBoxMode(int mode);

namespace seams {
// The library's KVX3RoamSetOutcome export, looked up at the call (no value: the library has none, as the maker's).
// The unit tests link fakes of the library's functions, not a library that could lack the export.
extern Seam<std::optional<int>()> roamSetOutcome;
}  // namespace seams
