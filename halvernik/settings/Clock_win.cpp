// The local clock and pauses.
#include "Clock.h"

namespace {

void SystemLocalTime(SYSTEMTIME* time) {
    GetLocalTime(time);
}

ULONGLONG SystemTickCount() {
    return GetTickCount64();
}

void SystemSleep(DWORD milliseconds) {
    Sleep(milliseconds);
}

void PaintingPause(DWORD milliseconds) {
    // Windows counts a window as not responding when its thread has not looked at its queue for 5 s
    // (IsHungAppWindow); a thread that calls PeekMessage is responding. Only paint messages (and messages sent
    // by other threads, which PeekMessage always delivers) are taken: a click queued meanwhile is handled after
    // the pause, as it would be after a blocking call, never in the middle of the step that paused.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_PAINT | QS_SENDMESSAGE);
        MSG message;
        // Bounded: a window that never validates would otherwise keep this loop from its deadline check.
        for (int i = 0; i < 32 && PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
            DispatchMessageA(&message);
        }
    }
}

}  // namespace

Seam<void(SYSTEMTIME* time)> seams::localTime{&SystemLocalTime};
Seam<ULONGLONG()> seams::tickCount{&SystemTickCount};
Seam<void(DWORD milliseconds)> seams::sleep{&SystemSleep};
Seam<void(DWORD milliseconds)> seams::sleepPainting{&PaintingPause};

void fnGetLocalTime(SYSTEMTIME* time) {
    seams::localTime(time);
}

ULONGLONG fnTickCount() {
    return seams::tickCount();
}

void fnSleep(DWORD milliseconds) {
    seams::sleep(milliseconds);
}

void fnSleepPainting(DWORD milliseconds) {
    seams::sleepPainting(milliseconds);
}
