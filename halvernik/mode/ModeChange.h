// Mode change: service commands, the box's new mode, the saved time and the run mark of a restart.
#pragma once

#include <optional>
#include <string>

#include "BoxQuery.h"

enum class ModeChangeOutcome {
    kDone,               // the box accepted the mode and the client service follows it
    kServiceNotStarted,  // Roaming: the client service could not be set up; the box was not asked
    kRefused,            // the box refused the mode
    kServiceNotStopped,  // Non-Roaming: the box switched, the client service did not follow
    kNotConfirmed,       // the box command went out and nothing settled what the box did with it; Non-Roaming's
                         // service step is owed until the box reports that mode (fnFinishOwedServiceStep)
};

// The change to Roaming (roaming true) or Non-Roaming, shared by the window and the command line: the service
// commands and the box command, with their log lines. box names the box in them; hubWritten is what the hub step
// of a Roaming change wrote just before (empty: nothing), for the events. Shows nothing; the caller tells the
// operator and, when the box switched (kDone, kServiceNotStopped), calls fnMarkModeChanged.
ModeChangeOutcome fnChangeMode(bool roaming, const BoxAt& box, const std::string& hubWritten);

// The client service brought in line with a mode, as that mode's change does, without the box: Roaming set to
// start automatically and running, Non-Roaming stopped and disabled, each state read back from the system. False
// (with its log lines) when the service did not follow.
bool fnServiceFollowsMode(bool roaming);

// The watch read the box after a Non-Roaming change it did not confirm (kNotConfirmed): a box that reports
// Non-Roaming accepted it, and the owed service step runs now; a box in the other mode did not, and the step is
// dropped. False only when the step ran and the service did not follow (with its log lines and event).
bool fnFinishOwedServiceStep(bool reportedRoaming);

// The box switched: g_bModeChanged set, the time of the change saved and read back into g_tmModeSet.
void fnMarkModeChanged();

// Run = 1 is what makes the run after the restart a resumed one: without it that run would ask for the box kind
// and never remove the task. Written and read back before anything is registered: false (with its log line and
// event) when the settings file did not take it, and then nothing may be registered. roaming is the mode the change
// asked for, saved beside Run.
bool fnStoreRunMark(bool roaming);
// The mode a resumed run's change asked for, as fnStoreRunMark saved it beside Run; none when it is not known.
std::optional<bool> fnAskedModeOfResumedRun();
