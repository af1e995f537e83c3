// While a mode change is in flight the main window asks Windows to wait with the end of the session.
#include <string>

#include "AppState.h"
#include "MarvessaDlg.h"
#include "Nimbrel.h"
#include "SessionEnd.h"
#include "ShutdownBlock.h"

namespace {

void LogLine(int level, const std::string& line) {
    fnNBLog(g_nLogLevel, level, static_cast<int>(line.size()), "%s", line.c_str());
}

}  // namespace

// A session's end between the box step and the service step would leave the two apart, and one during the watch
// would cut off the step a Non-Roaming change may still owe. Windows Installer at a silent UI level closes running
// programs through the Restart Manager, which asks with WM_QUERYENDSESSION too (ENDSESSION_CLOSEAPP).
// https://learn.microsoft.com/windows/win32/shutdown/wm-queryendsession
void CMarvessaDlg::BeginChange(bool roaming) {
    m_changeStage = ChangeStage::kSwitching;
    m_bChangeRoaming = roaming;
    unsigned long error = 0;
    if (!fnSetShutdownBlockReason(m_hWnd, fnShutdownBlockReason(roaming), error)) {
        // The answer to WM_QUERYENDSESSION still asks Windows to wait; only the text beside the window is missing.
        LogLine(
            2, "The reason to wait with the end of the session could not be set (error " + std::to_string(error) + ")");
    }
}

void CMarvessaDlg::EndChange() {
    if (m_changeStage == ChangeStage::kNone) {
        return;
    }
    m_changeStage = ChangeStage::kNone;
    unsigned long error = 0;
    fnSetShutdownBlockReason(m_hWnd, std::string(), error);
}

BOOL CMarvessaDlg::OnQueryEndSession(LPARAM reasons) {
    const SessionEndAnswer answer =
        fnAnswerSessionEnd(m_changeStage, m_bChangeRoaming, static_cast<unsigned long>(reasons));
    if (!answer.logLine.empty()) {
        LogLine(1, answer.logLine);
    }
    return answer.mayEnd ? TRUE : FALSE;
}

// Windows may end the session all the same (the operator chose to end it now, or it was forced): the log keeps
// that the change was cut, since the process is ended once this returns.
// https://learn.microsoft.com/windows/win32/shutdown/wm-endsession
void CMarvessaDlg::OnEndSession(BOOL ending, LPARAM reasons) {
    const std::string line =
        fnSessionEndLine(m_changeStage, m_bChangeRoaming, ending != FALSE, static_cast<unsigned long>(reasons));
    if (!line.empty()) {
        LogLine(1, line);
    }
}
