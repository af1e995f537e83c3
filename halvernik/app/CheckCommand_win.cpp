// /check: whether a change with restart can succeed on this computer, one PASS or FAIL line per item.
#include <string>
#include <vector>

#include "AppState.h"
#include "CommandVerbs.h"
#include "EventReport.h"
#include "Network.h"
#include "Nimbrel.h"
#include "Preflight.h"

namespace commandline {

// Every item is asked whatever the ones before it found, so that one run names every problem; the order is fixed,
// so that a management suite can read a line by its place. Nothing here writes the settings file.
int CommandVerbs::Check() {
    char folder[1024] = {};
    int reserved = 0;
    fnNBOSGetCurPath(folder, sizeof(folder), &reserved);
    folder[sizeof(folder) - 1] = '\0';
    std::vector<CheckItem> items = fnRestartPathChecks(folder);

    ReadAdapter();
    const int seconds = SearchSeconds();
    const auto anyMode = [](int) { return true; };
    const char* const kind = fnBoxKindText(m_moduleType);
    // The box is no part of the computer's set-up: unplugged or restarting, it ends the check as /status ends.
    int boxCode = kExitDone;
    CheckItem box;
    const SearchEnd end = fnSearchBox(m_moduleType, seconds, anyMode, m_reading, nullptr);
    NoteBox(end);
    switch (end) {
        case SearchEnd::kNotFound:
            boxCode = kExitNoBox;
            box = {"box", CheckResult::kFail,
                   std::string("the ") + kind + " box was not found within " + std::to_string(seconds) + " s"};
            break;
        case SearchEnd::kUnreadable:
        case SearchEnd::kReadOther:
            boxCode = kExitStatusUnreadable;
            box = {"box", CheckResult::kFail, "found on " + m_reading.port + ", status unreadable"};
            break;
        case SearchEnd::kRead:
            box = {"box", CheckResult::kPass,
                   std::string(kind) + ", " + fnModeName(m_reading.status == 1) + ", version " + m_reading.version +
                       ", port " + m_reading.port};
            break;
    }
    const std::size_t boxPlace = items.size();
    items.push_back(box);
    if (m_network.adapter.found) {
        items.push_back({"adapter", CheckResult::kPass, m_network.adapter.ip + " " + m_network.adapter.mac});
    } else {
        items.push_back({"adapter", CheckResult::kFail, "no USB Ethernet adapter"});
    }

    bool setUpFailed = false;
    bool setUpNotTried = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string line = fnCheckLine(items[i].result, items[i].item, items[i].detail);
        LogLine("Check: " + line);
        m_out.Line(line);
        m_out.Facts().checks.push_back({items[i].item, items[i].result, items[i].detail});
        if (i != boxPlace) {
            setUpFailed = setUpFailed || items[i].result == CheckResult::kFail;
            setUpNotTried = setUpNotTried || items[i].result == CheckResult::kNotTried;
        }
    }
    // A management suite reads 12 as "this computer needs work", 14 as "ask again when the operator is signed in"
    // (never 0: what was not tried did not pass) and 2 or 7 as "try again with the box".
    if (setUpFailed) {
        return kExitCheckFailed;
    }
    return setUpNotTried ? kExitCheckNotTried : boxCode;
}

}  // namespace commandline
