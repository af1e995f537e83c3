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

void fnSetLocalTimeHook(LocalTimeHook hook) {
    LocalTimeHookSlot() = std::move(hook);
}

void fnSetSleepHook(SleepHook hook) {
    SleepHookSlot() = std::move(hook);
}
