// The box's port, mode and version as the library reports them, shared by the window's watch and the command line.
#include "BoxQuery.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "AppState.h"
#include "KVX3Link.h"
#include "Nimbrel.h"

namespace {

// USB serial adapters the box may sit behind, in the order they are tried.
const char* const kAdapterIds[][2] = {{"0403", "6001"}, {"067B", "2303"}};

// The library's status when the box did not answer the status request.
constexpr int kStatusReadError = 239;

// The library is a load-time import, so it is loaded already; only the export may be missing.
std::optional<int> LibraryRoamSetOutcome() {
    HMODULE library = GetModuleHandleA("KVX3Link.dll");
    if (!library) {
        return std::nullopt;
    }
    const auto outcome = reinterpret_cast<KVX3RoamSetOutcomeCall>(
        reinterpret_cast<void*>(GetProcAddress(library, KVX3_ROAMSET_OUTCOME_EXPORT)));
    if (!outcome) {
        return std::nullopt;
    }
    return outcome();
}

}  // namespace

Seam<std::optional<int>()> seams::roamSetOutcome{&LibraryRoamSetOutcome};

std::optional<std::string> fnFindBoxPort(int moduleType) {
    char tryText[100] = {};
    const int tryLength = std::snprintf(tryText, sizeof(tryText), "Check lock try %d", 0);
    fnNBLog(g_nLogLevel, 1, tryLength, "%s", tryText);

    // The library's port field: 100 bytes, as the window's copy of it.
    char port[100] = {};
    int attempt = 0;
    for (const auto& ids : kAdapterIds) {
        std::memset(port, 0, sizeof(port));
        const bool found = (fnKVX3FindCOMPort(ids[0], ids[1], port, sizeof(port), &attempt, moduleType) & 0xFF) == 1;
        port[sizeof(port) - 1] = '\0';
        if (found) {
            fnNBLog(g_nLogLevel, 1, 100, "Find %s", port);
            return std::string(port);
        }
    }
    return std::nullopt;
}

std::optional<int> fnReadBoxStatus() {
    const int status = fnKVX3RoamStatus();
    if (status == kStatusReadError) {
        fnNBLog(g_nLogLevel, 1, 100, "Read status error");
        return std::nullopt;
    }
    return status;
}

bool fnReadDeviceVersion(char (&shown)[kShownVersionSize]) {
    std::memset(shown, 0, sizeof(shown));
    // One byte more than the library is told, so the reply is terminated even when it fills its 50 bytes.
    char reply[51] = {};
    int length = 0;
    if ((fnKVX3ReadVersion(reply, 50, &length) & 0xFF) == 0) {
        return false;
    }
    fnNBLog(g_nLogLevel, 1, 100, "Device Version : %s", reply);
    fnTakeShownVersion(reply, 50, length, shown);
    return true;
}

BoxModeSet fnSetBoxMode(int mode) {
    if ((fnKVX3RoamSet(mode) & 0xFF) != 0) {
        return BoxModeSet::kAccepted;
    }
    // Only a zero is looked at more closely, and only a library that says so turns it into "not confirmed":
    // whatever else a library answers keeps the meaning the contract gives it.
    const std::optional<int> outcome = seams::roamSetOutcome();
    return outcome && *outcome == KVX3_ROAMSET_NOT_CONFIRMED ? BoxModeSet::kNotConfirmed : BoxModeSet::kRefused;
}
