// Administrator rights for a mode change: the process token's elevation, behind a seam for tests.
#include "AdminRights.h"

#include <windows.h>

#include <utility>

#include "AppState.h"
#include "Framework.h"
#include "Nimbrel.h"

const char* const kAdminRightsNeeded =
    "Administrator rights are needed to change the mode. Close Halvernik and start it with \"Run as "
    "administrator\".";

namespace {

AdminRightsHook& AdminRightsHookSlot() {
    static AdminRightsHook hook;
    return hook;
}

// The service commands, the task and the restart all need an elevated token: membership of the administrators
// group alone is not enough while UAC hands out a filtered one. A token that cannot be asked (no elevation on
// this system) counts as elevated, so that nothing is refused for a question the system cannot answer.
bool TokenIsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return true;
    }
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool known = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != FALSE;
    CloseHandle(token);
    return !known || elevation.TokenIsElevated != 0;
}

}  // namespace

bool fnHasAdminRights() {
    if (AdminRightsHookSlot()) {
        return AdminRightsHookSlot()();
    }
    return TokenIsElevated();
}

bool fnModeChangeAllowed() {
    if (fnHasAdminRights()) {
        return true;
    }
    fnNBLog(g_nLogLevel, 1, 100, "%s", "Mode change refused: no administrator rights");
    return false;
}

bool fnCheckAdminRights() {
    if (fnModeChangeAllowed()) {
        return true;
    }
    AfxMessageBox(kAdminRightsNeeded);
    return false;
}

void fnSetAdminRightsHook(AdminRightsHook hook) {
    AdminRightsHookSlot() = std::move(hook);
}
