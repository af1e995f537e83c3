// Whether a scheduled task is registered, asked of the Task Scheduler itself, behind a seam for tests.
#pragma once

#include <string>

#include "Seam.h"

enum class TaskPresence {
    kThere,    // the scheduler has a task of that name
    kGone,     // the scheduler answered a process with administrator rights that it has none
    kUnknown,  // the scheduler could not be asked, answered something else, or answered "none" to a process without
               // administrator rights, which it does not show an administrator's task
};

struct TaskReading {
    TaskPresence presence = TaskPresence::kUnknown;
    // kUnknown: which step failed and its HRESULT ("connecting to the Task Scheduler failed (0x80041315)").
    std::string why;
};

// Asks the Task Scheduler for the task of that name in its root folder. Never guesses: only the scheduler's "no such
// file" for the task itself, given to a process with administrator rights (fnHasAdminRights), is kGone; the same
// answer to a process without them is kUnknown (kTaskHiddenWithoutRights), as is a scheduler that is not running,
// refuses this account or fails otherwise. Uses COM on the calling thread and leaves the thread's COM state as it
// found it.
TaskReading fnReadTaskPresence(const std::string& taskName);

// The why of a "none" seen without administrator rights.
extern const char* const kTaskHiddenWithoutRights;

namespace seams {
// The Task Scheduler's answer (Wine's scheduler registers what it is given and checks nothing, and its answers for
// a scheduler that is not running or refuses the account are not reached there).
extern Seam<TaskReading(const std::string& taskName)> taskPresence;
}  // namespace seams
