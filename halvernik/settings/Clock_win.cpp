// The local clock and pauses (system or test hook).
#include "Clock.h"

#include <utility>

namespace {

LocalTimeHook& LocalTimeHookSlot() {
    static LocalTimeHook hook;
    return hook;
}

SleepHook& SleepHookSlot() {
    static SleepHook hook;
    return hook;
}

}  // namespace

void fnGetLocalTime(SYSTEMTIME* time) {
    if (LocalTimeHookSlot()) {
        LocalTimeHookSlot()(time);
    } else {
        GetLocalTime(time);
    }
}

void fnSleep(DWORD milliseconds) {
    if (SleepHookSlot()) {
        SleepHookSlot()(milliseconds);
    } else {
        Sleep(milliseconds);
    }
}

void fnSleepPainting(DWORD milliseconds) {
    if (SleepHookSlot()) {
        SleepHookSlot()(milliseconds);
        return;
    }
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

void fnSetLocalTimeHook(LocalTimeHook hook) {
    LocalTimeHookSlot() = std::move(hook);
}

void fnSetSleepHook(SleepHook hook) {
    SleepHookSlot() = std::move(hook);
}
