// /check: whether a change with restart can succeed on this computer, one PASS or FAIL line per item.
#include <string>
#include <vector>

#include "AppState.h"
#include "CommandVerbs.h"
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

    fnReadNetworkInfo(m_mac);
    const int seconds = SearchSeconds();
    const auto anyMode = [](int) { return true; };
    const char* const kind = fnBoxKindText(g_nModuleType);
    switch (fnSearchBox(seconds, anyMode, m_reading, nullptr)) {
        case SearchEnd::kNotFound:
            items.push_back(
                {"box", false,
                 std::string("the ") + kind + " box was not found within " + std::to_string(seconds) + " s"});
            break;
        case SearchEnd::kUnreadable:
        case SearchEnd::kReadOther:
            items.push_back({"box", false, std::string("found on ") + g_szPortName + ", status unreadable"});
            break;
        case SearchEnd::kRead:
            items.push_back({"box", true,
                             std::string(kind) + ", " + ModeName(m_reading.status == 1) + ", version " +
                                 m_reading.version + ", port " + g_szPortName});
            break;
    }
    if (g_szIpAddress[0] != '\0') {
        items.push_back({"adapter", true, std::string(g_szIpAddress) + " " + m_mac});
    } else {
        items.push_back({"adapter", false, "no USB Ethernet adapter"});
    }

    bool passed = true;
    for (const CheckItem& item : items) {
        const std::string line = fnCheckLine(item.passed, item.item, item.detail);
        LogLine("Check: " + line);
        m_out.Line(line);
        passed = passed && item.passed;
    }
    return passed ? kExitDone : kExitCheckFailed;
}

}  // namespace commandline
