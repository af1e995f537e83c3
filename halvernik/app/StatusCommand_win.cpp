// /status: the box found, its mode, version and port, and the adapter; also the search every verb starts with.
#include <cstring>
#include <optional>
#include <string>

#include "AppState.h"
#include "BoxQuery.h"
#include "Clock.h"
#include "CommandVerbs.h"
#include "EventReport.h"
#include "Network.h"
#include "Nimbrel.h"

namespace commandline {

void LogLine(const std::string& text) {
    fnNBLog(g_nLogLevel, 1, 512, "%s", text.c_str());
}

int CommandVerbs::Search(int seconds) {
    m_out.Line(std::string("Looking for the ") + fnBoxKindText(m_moduleType) +
               " I/O box for up to " + std::to_string(seconds) + " s");
    const auto anyMode = [](int) { return true; };
    const SearchEnd end = fnSearchBox(m_moduleType, seconds, anyMode, m_reading, &m_out);
    NoteBox(end);
    switch (end) {
        case SearchEnd::kNotFound:
            m_out.Line("The box was not found");
            fnReportBoxNotFound("not found within " + std::to_string(seconds) + " s", m_moduleType);
            return kExitNoBox;
        case SearchEnd::kUnreadable:
        case SearchEnd::kReadOther:
            m_out.Line("The box's status could not be read");
            return kExitStatusUnreadable;
        case SearchEnd::kRead:
            break;
    }
    return kExitDone;
}

void CommandVerbs::NoteBox(SearchEnd end) {
    CommandFacts& facts = m_out.Facts();
    facts.boxSearched = true;
    facts.boxFound = end != SearchEnd::kNotFound;
    facts.port = facts.boxFound ? m_reading.port : "";
    if (end == SearchEnd::kRead || end == SearchEnd::kReadOther) {
        facts.firmware = m_reading.version;
        facts.mode = fnModeName(m_reading.status == 1);
    }
}

void CommandVerbs::ReadAdapter() {
    m_network = fnReadNetworkInfo();
    CommandFacts& facts = m_out.Facts();
    facts.adapterRead = true;
    facts.ip = m_network.adapter.ip;
    facts.mac = m_network.adapter.found ? m_network.adapter.mac : "";
}

void CommandVerbs::PrintReading() {
    m_out.Line(std::string("Mode: ") + fnModeName(m_reading.status == 1));
    m_out.Line(std::string("Version: ") + m_reading.version);
    m_out.Line("Port: " + m_reading.port);
    if (m_network.adapter.found) {
        m_out.Line("Adapter: " + m_network.adapter.ip + " " + m_network.adapter.mac);
    }
}

void CommandVerbs::PrintSettings() {
    m_out.Line(std::string(setting::kReboot.key) + ": " + fnSettingText(m_settings.reboot));
    m_out.Line(std::string(setting::kScanTime.key) + ": " + fnSettingText(m_settings.scanTime));
}

int CommandVerbs::Status() {
    PrintSettings();
    ReadAdapter();
    const int found = Search(SearchSeconds());
    if (found != kExitDone) {
        return found;
    }
    PrintReading();
    return kExitDone;
}

}  // namespace commandline

int fnSearchSeconds(const CommandRequest& request) {
    return request.waitSeconds ? request.waitSeconds
                               : (g_nScanTime > 0 ? g_nScanTime : commandline::kDefaultSearchSeconds);
}

const char* fnBoxKindText(int moduleType) {
    return moduleType == 0 ? "hinge type" : "lite version";
}

std::optional<int> fnChosenModuleType(BoxKind kind, int savedModule) {
    if (kind == BoxKind::kSaved && savedModule != 1 && savedModule != 2) {
        return std::nullopt;
    }
    const bool hinge = kind == BoxKind::kSaved ? savedModule == 1 : kind == BoxKind::kHinge;
    return hinge ? 0 : 1;
}

SearchEnd fnSearchBox(int moduleType,
                      int seconds,
                      const std::function<bool(int)>& wanted,
                      BoxReading& reading,
                      CommandOutput* out) {
    bool portSeen = false, unreadableTold = false, readSeen = false;
    for (int attempt = 0;; ++attempt) {
        const std::optional<std::string> port = fnFindBoxPort(moduleType);
        reading.port = port.value_or(std::string());
        if (port) {
            // Seen also where nothing is printed: the check tells an unreadable box from one not found.
            if (!portSeen && out) {
                out->Line("Box found on " + *port);
            }
            portSeen = true;
            const std::optional<int> status = fnReadBoxStatus();
            char shown[kShownVersionSize];
            if (status && fnReadDeviceVersion(shown)) {
                readSeen = true;
                reading.status = *status;
                std::memcpy(reading.version, shown, sizeof(shown));
                if (wanted(*status)) {
                    return SearchEnd::kRead;
                }
            } else if (!unreadableTold && out) {
                out->Line("The box's status could not be read; trying again");
                unreadableTold = true;
            }
        }
        if (attempt >= seconds) {
            break;
        }
        fnSleep(1000);
    }
    return readSeen ? SearchEnd::kReadOther : portSeen ? SearchEnd::kUnreadable : SearchEnd::kNotFound;
}
