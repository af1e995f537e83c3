// Administrator rights for a mode change: the process token's elevation, behind a seam for tests.
#include "AdminRights.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <utility>

#include "AppState.h"
#include "Framework.h"
#include "Nimbrel.h"
#include "ProcessToken.h"

const char* const kAdminRightsNeeded =
    "Administrator rights are needed to change the mode. Close Halvernik and start it with \"Run as "
    "administrator\".";

namespace {

// The service commands, the task and the restart all need an elevated token: membership of the administrators
// group alone is not enough while UAC hands out a filtered one. A token that cannot be asked (no elevation on
// this system) counts as elevated, so that nothing is refused for a question the system cannot answer.
bool TokenIsElevated() {
    return fnReadTokenElevation().state != ElevationState::kNotElevated;
}

}  // namespace

Seam<bool()> seams::adminRights{&TokenIsElevated};

bool fnHasAdminRights() {
    return seams::adminRights();
}

bool fnModeChangeAllowed() {
    if (fnHasAdminRights()) {
        return true;
    }
    fnNBLog(g_nLogLevel, 1, 100, "%s", "Mode change refused: no administrator rights");
    return false;
}

namespace {

unsigned long StartElevated(const std::string& program, const std::string& parameters) {
    char folder[MAX_PATH + 1] = {};
    const DWORD folderLength = GetCurrentDirectoryA(MAX_PATH, folder);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    // This process ends right after the call: the shell must finish starting the copy before it returns
    // (Microsoft's SHELLEXECUTEINFO page, SEE_MASK_NOASYNC). The elevation prompt is the system's own window and
    // is shown whatever the flags; an error box of the shell's would be, too, which is what a person expects.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = "runas";
    info.lpFile = program.c_str();  // a full path, unquoted: it names this very file, never one found by a search
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folderLength > 0 && folderLength < MAX_PATH ? folder : nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info)) {
        const DWORD error = GetLastError();
        return error != 0 ? error : ERROR_CANCELLED;
    }
    return 0;
}

}  // namespace

Seam<unsigned long(const std::string& program, const std::string& parameters)> seams::elevatedStart{&StartElevated};

unsigned long fnStartElevatedCopy() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    return seams::elevatedStart(path, kElevatedCopyArgument);
}
