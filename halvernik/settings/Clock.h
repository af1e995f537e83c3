// The local clock and pauses, behind a seam so that tests run on a clock of their own.
#pragma once

#include <windows.h>

#include "Seam.h"

// Milliseconds since the system started, never going back (GetTickCount64, seams::tickCount): what a wait
// measures itself by.
ULONGLONG fnTickCount();
// GetLocalTime (seams::localTime).
void fnGetLocalTime(SYSTEMTIME* time);
// Sleep (seams::sleep).
void fnSleep(DWORD milliseconds);
// A pause during which the thread's windows go on painting (and so are not shown as "Not Responding") while
// their input waits in the queue until the pause is over (seams::sleepPainting).
void fnSleepPainting(DWORD milliseconds);

namespace seams {
extern Seam<void(SYSTEMTIME* time)> localTime;
extern Seam<ULONGLONG()> tickCount;
extern Seam<void(DWORD milliseconds)> sleep;
extern Seam<void(DWORD milliseconds)> sleepPainting;
}  // namespace seams
