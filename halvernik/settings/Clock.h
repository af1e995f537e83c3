// The local clock and pauses, behind a seam so that tests run on a clock of their own.
#pragma once

#include <windows.h>

#include <functional>

// GetLocalTime, unless a test hook is set.
void fnGetLocalTime(SYSTEMTIME* time);
// Sleep, unless a test hook is set.
void fnSleep(DWORD milliseconds);
// A pause during which the thread's windows go on painting (and so are not shown as "Not Responding") while
// their input waits in the queue until the pause is over. The sleep hook, when set, takes it like fnSleep.
void fnSleepPainting(DWORD milliseconds);

using LocalTimeHook = std::function<void(SYSTEMTIME* time)>;
using SleepHook = std::function<void(DWORD milliseconds)>;
// Test seams; an empty hook restores the system's clock or pause.
void fnSetLocalTimeHook(LocalTimeHook hook);
void fnSetSleepHook(SleepHook hook);
