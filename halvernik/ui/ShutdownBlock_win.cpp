// The reason Windows shows for a window that asks it to wait with the end of the session.
#include "ShutdownBlock.h"

#include <vector>

namespace {

// Windows Vista and newer list the programs that keep the session from ending with the reasons they set, and a
// window that set one is listed even while its thread cannot answer (waiting for sc). The reason does not block by
// itself: the window's answer to WM_QUERYENDSESSION does. Only the thread that made the window may set or remove it.
// Wine has both calls as stubs that fail. See
// https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-shutdownblockreasoncreate,
// https://learn.microsoft.com/windows/win32/shutdown/shutdown-changes-for-windows-vista and Microsoft's paper
// "Application Shutdown Changes in Windows Vista".
bool SystemShutdownBlockReason(HWND window, const std::string& reason, unsigned long& error) {
    BOOL done = FALSE;
    if (reason.empty()) {
        done = ShutdownBlockReasonDestroy(window);
    } else {
        const int length = MultiByteToWideChar(CP_ACP, 0, reason.c_str(), -1, nullptr, 0);
        std::vector<wchar_t> wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
        if (length > 0) {
            MultiByteToWideChar(CP_ACP, 0, reason.c_str(), -1, wide.data(), length);
        }
        done = ShutdownBlockReasonCreate(window, wide.data());
    }
    error = done ? 0 : GetLastError();
    return done != FALSE;
}

}  // namespace

Seam<bool(HWND window, const std::string& reason, unsigned long& error)> seams::shutdownBlockReason{
    &SystemShutdownBlockReason};

bool fnSetShutdownBlockReason(HWND window, const std::string& reason, unsigned long& error) {
    error = 0;
    return seams::shutdownBlockReason(window, reason, error);
}
