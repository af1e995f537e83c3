// The console twin never cuts Halvernik.exe: what it does for each control event its console sends.
#include <gtest/gtest.h>

#include <string>

#include "console/ControlEvents.h"

namespace {

TEST(ControlEvents, KeysAndCloseAreAnsweredWithALineLogoffWithoutAndUnknownEventsGoOn) {
    const struct {
        const char* name;
        unsigned long event;
        bool tell;
        bool handled;
    } cases[] = {
        {"Ctrl+C", 0, true, true},
        {"Ctrl+Break", 1, true, true},
        // The system ends the twin after its handler all the same; Halvernik.exe, another process, goes on.
        {"console closed", 2, true, true},
        // Any user's sign-off reaches a console program started by a service: nothing to say, nothing to end.
        {"logoff", 5, false, true},
        {"shutdown", 6, false, true},
        // An event this program does not know goes to the next handler, as it always did.
        {"unknown", 3, false, false},
        {"far out of range", 0xFFFFFFFFul, false, false},
    };
    for (const auto& c : cases) {
        const ControlResponse response = fnControlResponse(c.event);
        EXPECT_EQ(c.tell, response.tell) << c.name;
        EXPECT_EQ(c.handled, response.handled) << c.name;
    }
}

TEST(ControlEvents, TheLineSaysHalvernikGoesOnAndWhereItsLogIs) {
    const std::string line = fnGoesOnLine("C:\\Program Files (x86)\\Halvernik\\Halvernik.Log");
    EXPECT_EQ(
        "Halvernik goes on until its command has ended and cannot be cut; it says each step in "
        "C:\\Program Files (x86)\\Halvernik\\Halvernik.Log",
        line);
}

}  // namespace
