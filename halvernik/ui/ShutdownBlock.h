// The reason Windows shows for a window that asks it to wait with the end of the session, behind a seam.
#pragma once

#include <windows.h>

#include <string>

#include "Seam.h"

// ShutdownBlockReasonCreate with reason (8-bit text in the ANSI code page) for window, or ShutdownBlockReasonDestroy
// when reason is empty (seams::shutdownBlockReason); false when the system refused, with its error code in error.
bool fnSetShutdownBlockReason(HWND window, const std::string& reason, unsigned long& error);

namespace seams {
extern Seam<bool(HWND window, const std::string& reason, unsigned long& error)> shutdownBlockReason;
}  // namespace seams
