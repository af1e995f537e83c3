// What the window answers when Windows wants to end the session, and what the log says (portable).
#include "SessionEnd.h"

namespace {

const char* ModeWord(bool roaming) {
    return roaming ? "Roaming" : "Non-Roaming";
}

// Where the change stands: what a session's end would cut off.
std::string StageText(ChangeStage stage) {
    if (stage == ChangeStage::kSwitching) {
        return "while the client service and the box are being switched";
    }
    return "before the box has confirmed it";
}

}  // namespace

std::string fnSessionEndCause(unsigned long reasons) {
    std::string cause;
    if (reasons & kEndSessionLogoff) {
        cause = "the user signs off";
    } else if (reasons & kEndSessionCloseApp) {
        cause = "a program needs Halvernik closed (an installer replacing its files)";
    } else {
        cause = "the computer shuts down or restarts";
    }
    if (reasons & kEndSessionCritical) {
        cause += ", forced";
    }
    return cause;
}

SessionEndAnswer fnAnswerSessionEnd(ChangeStage stage, bool roaming, unsigned long reasons) {
    if (stage == ChangeStage::kNone) {
        return {true, std::string()};
    }
    return {false, "Windows asks to end the session (" + fnSessionEndCause(reasons) + ") during the change to " +
                       ModeWord(roaming) + ", " + StageText(stage) + ": asked to wait"};
}

std::string fnSessionEndLine(ChangeStage stage, bool roaming, bool ending, unsigned long reasons) {
    if (!ending || stage == ChangeStage::kNone) {
        return std::string();
    }
    return "The session ends (" + fnSessionEndCause(reasons) + ") during the change to " + ModeWord(roaming) + ", " +
           StageText(stage) + ": the change may be cut short, start Halvernik again to see the box's mode";
}

std::string fnShutdownBlockReason(bool roaming) {
    return std::string("Switching the I/O box to ") + ModeWord(roaming) + " mode.";
}
