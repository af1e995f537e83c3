// The command line's verbs, one file each beside this header: /status (StatusCommand_win.cpp), /mode:
// (ModeCommand_win.cpp), /check (CheckCommand_win.cpp); /collect (CollectCommand_win.cpp) reads more than the box and has a
// header of its own. They share the box search (fnSearchBox) and the frame's output; the steps they run are the
// ones the window runs (mode/).
#pragma once

#include <functional>
#include <string>

#include "CommandLine.h"
#include "CommandRun.h"
#include "Network.h"
#include "RunSettings.h"

namespace commandline {

// Seconds the box is given to report its new mode after a change when /wait: is not given: the window's
// reconnection countdown.
constexpr int kDefaultConfirmSeconds = 130;
constexpr int kDefaultSearchSeconds = 10;

// One level-1 line in Halvernik.Log.
void LogLine(const std::string& text);

class CommandVerbs {
public:
    // moduleType: the box kind the verb works with (0 hinge type, 1 lite version).
    CommandVerbs(const CommandRequest& request, int moduleType, CommandOutput& out, const RunSettings& settings)
        : m_request(request), m_moduleType(moduleType), m_out(out), m_settings(settings) {}

    int Status();  // StatusCommand_win.cpp
    int Mode();    // ModeCommand_win.cpp
    int Check();   // CheckCommand_win.cpp

    // The box as /status shows it, after a search; 0 when read, else the exit code.
    int Search(int seconds);
    // How long the box is looked for: /wait:, else ScanTime, else the default.
    int SearchSeconds() const { return fnSearchSeconds(m_request); }
    void PrintReading();
    // "Reboot: 0 (default)" and "ScanTime: 5 (policy)": the settings in force and where each came from.
    void PrintSettings();
    // The search's outcome and the adapter, for /json.
    void NoteBox(SearchEnd end);
    void ReadAdapter();
    // /mode:'s last line before the result: "Mode: " and the mode the box reports now (null: not known); returns code.
    int ModeNow(int code, const char* mode);

private:
    const CommandRequest& m_request;
    const int m_moduleType;
    CommandOutput& m_out;
    const RunSettings& m_settings;
    BoxReading m_reading;
    NetworkReading m_network;
};

}  // namespace commandline
