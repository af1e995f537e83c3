// The command line's run against the library fakes: exit codes, what is left untouched, no box and no restart.
#include "mode/NetworkCalls.h"  // winsock2.h before windows.h

#include <delayimp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppState.h"
#include "CaseTrace.h"
#include "Clock.h"
#include "Policy.h"
#include "CommandLine.h"
#include "CommandRun.h"
#include "ConsoleOperator.h"
#include "ConsoleText.h"
#include "FakeTest.h"
#include "KVX3Link.h"
#include "MarvessaApp.h"
#include "OwnedHandle.h"
#include "OtherAccountMarks.h"
#include "ProgramFolder.h"
#include "RestartGuard.h"
#include "RunAndWait.h"
#include "SchTask.h"
#include "ServiceState.h"
#include "TestFiles.h"

namespace {

std::vector<std::string> g_arguments;
std::vector<std::string> Arguments() {
    return g_arguments;
}

class CommandRun : public fakes::FakeTest {
protected:
    int Run(std::vector<std::string> arguments) {
        g_arguments = std::move(arguments);
        CMarvessaApp app(Arguments);
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(libs().modals.empty());
        EXPECT_TRUE(libs().messageBoxes.empty());
        EXPECT_EQ(0u, libs().Count("fnNBOSSystemOff"));
        EXPECT_FALSE(app.m_bRegisteredForRestart);
        return app.m_nExitCode;
    }
    bool Logged(const std::string& text) {
        const auto lines = libs().LogTexts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    void BoxThere(std::deque<int> statuses, int later) {
        libs().boxVendor = "0403";
        libs().boxProduct = "6001";
        libs().roamStatus = std::move(statuses);
        libs().roamStatusDefault = later;
    }
};

TEST_F(CommandRun, ChangeToRoamingRunsTheWindowsStepsAndNeitherRestartsNorMarksARun) {
    libs().Ini("Status", "Module") = 2;
    libs().Ini("Setting", "Reboot") = 1;
    BoxThere({0}, 1);
    EXPECT_EQ(0, Run({"/mode:roaming", "/wait:5"}));
    EXPECT_EQ((std::vector<std::string>{"fnKVX3RoamSet(1)"}), libs().TextsOf("fnKVX3RoamSet"));
    // sc runs the two commands; the start type, the state before the start and after it are read from the service
    // manager.
    ASSERT_EQ(2u, libs().runs.size());
    EXPECT_EQ("start \"vhclient\"", libs().runs[1].parameters);
    EXPECT_EQ((std::vector<std::string>{"vhclient", "vhclient", "vhclient"}), libs().serviceReads);
    EXPECT_FALSE(libs().HasIni("Status", "Run"));
    EXPECT_TRUE(libs().HasIni("Time", "Year"));
    EXPECT_TRUE(Logged("Reboot is 1, but the command line does not restart the computer: going on without"));
    EXPECT_EQ("Command line: Exit code 0: done", libs().LogTexts().back());
}

TEST_F(CommandRun, OutcomesWithoutAChange) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool admin;
        bool box;
        std::deque<int> statuses;
        int later;
        int roamSet;
        int code;
        bool boxAsked;  // fnKVX3RoamSet was called
    } cases[] = {
        {"no rights", {"/mode:roaming"}, false, true, {}, 0, 1, 5, false},
        {"already there", {"/mode:nonroaming"}, true, true, {}, 0, 1, 0, false},
        {"no box", {"/status", "/wait:3"}, true, false, {}, 0, 1, 2, false},
        {"status unreadable", {"/status", "/wait:3"}, true, true, {}, 239, 1, 7, false},
        {"refused", {"/mode:roaming"}, true, true, {}, 0, 0, 3, true},
        {"never confirmed", {"/mode:roaming", "/wait:4"}, true, true, {}, 0, 1, 4, true},
    };
    for (const auto& c : cases) {
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;
        libs().adminRights = c.admin;
        if (c.box)
            BoxThere(c.statuses, c.later);
        libs().roamSetResult = c.roamSet;
        EXPECT_EQ(c.code, Run(c.arguments)) << c.name;
        EXPECT_EQ(c.boxAsked ? 1u : 0u, libs().Count("fnKVX3RoamSet")) << c.name;
        // Saved time only for a box that switched.
        EXPECT_EQ(std::string(c.name) == "never confirmed", libs().HasIni("Time", "Year")) << c.name;
        EXPECT_EQ("Command line: " + fnResultLine(c.code), libs().LogTexts().back()) << c.name;
    }
}

// A retry after a change that ended with 8: the box needs nothing, the service is brought in line unless the
// service manager already has it as the mode wants it.
TEST_F(CommandRun, BoxAlreadyInTheModeStillBringsTheServiceInLine) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int boxStatus;
        ServiceReading before;      // what the service manager has before anything is done
        unsigned long failingExit;  // exit code of the service command named below (0: every command ends 0)
        const char* failing;
        std::vector<std::string> runs;
        int code;
    } cases[] = {
        {"roaming, service follows", {"/mode:roaming"}, 1, ServiceReading::Read(1, 3), 0, "",
         {"config \"vhclient\" start= auto", "start \"vhclient\""}, 0},
        {"roaming, service already running and automatic", {"/mode:roaming"}, 1, ServiceReading::Read(4, 2), 0, "", {},
         0},
        {"roaming, running but on demand", {"/mode:roaming"}, 1, ServiceReading::Read(4, 3), 0, "",
         {"config \"vhclient\" start= auto", "start \"vhclient\""}, 0},
        {"roaming, service missing", {"/mode:roaming"}, 1, ServiceReading::Read(1, 3), 1060, "start \"vhclient\"",
         {"config \"vhclient\" start= auto", "start \"vhclient\""}, 8},
        {"non-roaming, service follows", {"/mode:nonroaming"}, 0, ServiceReading::Read(4, 2), 0, "",
         {"stop \"vhclient\"", "config \"vhclient\" start= disabled"}, 0},
        {"non-roaming, already stopped and disabled", {"/mode:nonroaming"}, 0, ServiceReading::Read(1, 4), 0, "", {}, 0},
        {"non-roaming, cannot be disabled", {"/mode:nonroaming"}, 0, ServiceReading::Read(1, 3), 5,
         "config \"vhclient\" start= disabled", {"stop \"vhclient\"", "config \"vhclient\" start= disabled"}, 8},
        // A state that cannot be read is in line with nothing, and after the commands it is still no success.
        {"non-roaming, state cannot be read", {"/mode:nonroaming"}, 0, ServiceReading::Unknown("OpenService", 5), 0, "",
         {"stop \"vhclient\"", "config \"vhclient\" start= disabled"}, 8},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        BoxThere({}, c.boxStatus);
        if (c.before.found == ServiceFound::kRead) {
            libs().serviceState = static_cast<int>(c.before.state);
            libs().serviceStartType = static_cast<int>(c.before.startType);
        } else {
            libs().serviceAnswer = [&c](const std::string&) { return c.before; };
        }
        libs().runAnswer = [&c](const std::string&, const std::string& parameters) {
            return RunResult::Exited(parameters == c.failing ? c.failingExit : 0);
        };
        EXPECT_EQ(c.code, Run(c.arguments));
        std::vector<std::string> ran;
        for (const auto& run : libs().runs) {
            ran.push_back(run.parameters);
        }
        EXPECT_EQ(c.runs, ran);
        EXPECT_EQ(0u, libs().Count("fnKVX3RoamSet")) << "the box is sent nothing";
        EXPECT_FALSE(libs().HasIni("Time", "Year")) << "nothing is saved";
        EXPECT_EQ("Command line: " + fnResultLine(c.code), libs().LogTexts().back());
    }
}

// What the run prints, caught at the output's one door.
class PrintedText {
public:
    PrintedText() : m_door(seams::commandOutput, [this](void*, const std::string& text) { m_text += text; }) {}
    PrintedText(const PrintedText&) = delete;
    PrintedText& operator=(const PrintedText&) = delete;
    const std::string& Text() const { return m_text; }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = m_text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            lines.push_back(m_text.substr(start, end - start));
        }
        return lines;
    }
    void Clear() { m_text.clear(); }

private:
    std::string m_text;
    const ScopedFake<void(void*, const std::string&)> m_door;
};

// The box took the mode command without confirming it (our library's "not confirmed": its echo lost, a status read
// in the old mode before the restart that applies the new one): never a refusal. The box is waited for as after a
// confirmed change; Non-Roaming's service step runs once it reports that mode. A box that does not report it in
// time ends with 4, the service left as it was, and a later run finishes the service through the "already" path.
// With a library that says no more than its result (the maker's), a zero stays a refusal.
TEST_F(CommandRun, ABoxThatDoesNotConfirmIsWaitedForAndNeverRefused) {
    const std::vector<std::string> roamingRuns{"config \"vhclient\" start= auto", "start \"vhclient\""};
    const std::vector<std::string> nonRoamingRuns{"stop \"vhclient\"", "config \"vhclient\" start= disabled"};
    const std::string noAnswer = "2004 warning: it did not answer the command for ";
    const struct {
        const char* name;
        const char* argument;
        int before;  // the box's mode before the change
        int after;   // what it reports afterwards (239: it cannot be read)
        std::optional<int> outcome;
        const char* failing;  // sc parameters that end with exit code 5
        int code;
        std::vector<std::string> runs;
        const char* mode;  // the "Mode:" line's mode
        std::vector<std::string> events;
    } cases[] = {
        {"roaming, reported then", "/mode:roaming", 0, 1, KVX3_ROAMSET_NOT_CONFIRMED, "", 0, roamingRuns, "Roaming",
         {noAnswer + "Roaming mode on COM3; changed before: the client service was set to start automatically and "
                     "started; they stay so | lite version | command line",
          "1000 information: Roaming | COM3 | 2.07 | command line"}},
        {"non-roaming, reported then: the service step runs", "/mode:nonroaming", 1, 0, KVX3_ROAMSET_NOT_CONFIRMED,
         "", 0, nonRoamingRuns, "Non-Roaming",
         {noAnswer + "Non-Roaming mode on COM3; changed before: nothing | lite version | command line",
          "1000 information: Non-Roaming | COM3 | 2.07 | command line"}},
        {"non-roaming, reported then, the service does not follow", "/mode:nonroaming", 1, 0,
         KVX3_ROAMSET_NOT_CONFIRMED, "stop \"vhclient\"", 8, nonRoamingRuns, "Non-Roaming",
         {noAnswer + "Non-Roaming mode on COM3; changed before: nothing | lite version | command line",
          "2001 warning: Non-Roaming | sc stop \"vhclient\" | exit code 5 | command line",
          "1000 information: Non-Roaming | COM3 | 2.07 | command line"}},
        {"non-roaming, the box keeps its old mode", "/mode:nonroaming", 1, 1, KVX3_ROAMSET_NOT_CONFIRMED, "", 4, {},
         "Roaming",
         {noAnswer + "Non-Roaming mode on COM3; changed before: nothing | lite version | command line",
          "2006 warning: Roaming | lite version | Non-Roaming | COM3 | command line"}},
        {"non-roaming, the box not read again", "/mode:nonroaming", 1, 239, KVX3_ROAMSET_NOT_CONFIRMED, "", 4, {},
         "not known: run /status",
         {noAnswer + "Non-Roaming mode on COM3; changed before: nothing | lite version | command line",
          "2004 warning: it did not report Non-Roaming within 130 s after the change | lite version | command line"}},
        {"a library without the outcome", "/mode:nonroaming", 1, 0, std::nullopt, "", 3, {}, "Roaming",
         {"2000 warning: Non-Roaming | COM3 | nothing | command line"}},
        {"a library that says refused", "/mode:nonroaming", 1, 0, KVX3_ROAMSET_REFUSED, "", 3, {}, "Roaming",
         {"2000 warning: Non-Roaming | COM3 | nothing | command line"}},
    };
    const auto serviceCommands = [this] {
        std::vector<std::string> ran;
        for (const auto& run : libs().runs) {
            if (run.parameters.rfind("query ", 0) != 0) {
                ran.push_back(run.parameters);
            }
        }
        return ran;
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        const PrintedText printed;
        libs().Ini("Status", "Module") = 2;
        libs().serviceState = c.before == 1 ? 4 : 1;
        BoxThere({c.before}, c.after);
        libs().roamSetResult = 0;
        libs().roamSetOutcome = c.outcome;
        libs().runAnswer = [&c](const std::string&, const std::string& parameters) {
            return RunResult::Exited(parameters == c.failing ? 5 : 0);
        };
        EXPECT_EQ(c.code, Run({c.argument}));
        EXPECT_EQ(c.runs, serviceCommands());
        EXPECT_EQ(c.code != kExitRefused, libs().HasIni("Time", "Year")) << "saved unless refused";
        EXPECT_EQ(1u, libs().Count("fnKVX3RoamSet")) << "the mode command goes out once";
        EXPECT_EQ(c.events, libs().EventTexts());
        const std::vector<std::string> lines = printed.Lines();
        ASSERT_LE(2u, lines.size());
        EXPECT_EQ(std::string("Mode: ") + c.mode, lines[lines.size() - 2]);
        EXPECT_EQ("Command line: " + fnResultLine(c.code), libs().LogTexts().back());
        if (c.outcome == KVX3_ROAMSET_NOT_CONFIRMED) {
            EXPECT_EQ(c.code == 3, printed.Text().find("refused") != std::string::npos);
        }
        if (c.code != kExitNotConfirmed || c.after != 239) {
            continue;
        }
        // The box had applied the mode after all: the next run finds it there and brings the service in line.
        libs().runs.clear();
        BoxThere({}, 1 - c.before);
        EXPECT_EQ(0, Run({c.argument}));
        EXPECT_EQ(1u, libs().Count("fnKVX3RoamSet")) << "the box is sent nothing the second time";
        EXPECT_EQ(c.before == 1 ? nonRoamingRuns : roamingRuns, serviceCommands());
    }
}

// "Mode:" means in every verb what the box reports now: after a change the new mode, after a refusal the old one,
// after a silent box nothing known. The mode before a change has a line of its own.
TEST_F(CommandRun, ModeLineAtTheEndIsTheModeTheBoxReportsNow) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::deque<int> statuses;
        int later;
        int roamSet;
        std::optional<int> outcome;
        std::vector<std::string> modeLines;  // the lines that start with "Mode", in order
        int code;
    } cases[] = {
        {"changed", {"/mode:roaming", "/wait:5"}, {0}, 1, 1, std::nullopt,
         {"Mode before: Non-Roaming", "Mode successful changed to Roaming", "Mode: Roaming"}, 0},
        {"already there", {"/mode:nonroaming"}, {}, 0, 1, std::nullopt, {"Mode: Non-Roaming"}, 0},
        {"refused", {"/mode:roaming"}, {}, 0, 0, std::nullopt, {"Mode before: Non-Roaming", "Mode: Non-Roaming"}, 3},
        {"silent after the command", {"/mode:roaming", "/wait:3"}, {0}, 239, 0, KVX3_ROAMSET_NOT_CONFIRMED,
         {"Mode before: Non-Roaming", "Mode: not known: run /status"}, 4},
        {"not confirmed, then reported", {"/mode:roaming", "/wait:3"}, {0}, 1, 0, KVX3_ROAMSET_NOT_CONFIRMED,
         {"Mode before: Non-Roaming", "Mode successful changed to Roaming", "Mode: Roaming"}, 0},
        {"not confirmed, then the old mode", {"/mode:roaming", "/wait:3"}, {0}, 0, 0, KVX3_ROAMSET_NOT_CONFIRMED,
         {"Mode before: Non-Roaming", "Mode: Non-Roaming"}, 4},
        {"still the old mode at the wait's end", {"/mode:roaming", "/wait:3"}, {}, 0, 1, std::nullopt,
         {"Mode before: Non-Roaming", "Mode: Non-Roaming"}, 4},
        {"status", {"/status"}, {}, 1, 1, std::nullopt, {"Mode: Roaming"}, 0},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        BoxThere(c.statuses, c.later);
        libs().roamSetResult = c.roamSet;
        libs().roamSetOutcome = c.outcome;
        const PrintedText printed;
        EXPECT_EQ(c.code, Run(c.arguments));
        const std::vector<std::string> lines = printed.Lines();
        std::vector<std::string> modeLines;
        for (const std::string& line : lines) {
            if (line.rfind("Mode", 0) == 0) {
                modeLines.push_back(line);
            }
        }
        EXPECT_EQ(c.modeLines, modeLines);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(fnResultLine(c.code), lines.back());
        if (c.arguments[0] != "/status") {
            EXPECT_EQ(c.modeLines.back(), lines[lines.size() - 2]) << "the last line before the result";
        }
    }
}

// /json: one line, one object, ASCII only; the lines it replaces are inside it, the facts are members.
TEST_F(CommandRun, JsonIsOneAsciiObjectWithTheFactsInsteadOfTheLines) {
    libs().Ini("Status", "Module") = 2;
    libs().Ini("Setting", "ScanTime") = 4;
    libs().serviceState = 4;
    libs().serviceStartType = 2;
    BoxThere({}, 1);
    const PrintedText printed;
    EXPECT_EQ(0, Run({"/status", "/json"}));
    const std::string& text = printed.Text();
    ASSERT_EQ(1u, printed.Lines().size()) << text;
    EXPECT_EQ('{', text.front());
    for (const char byte : text.substr(0, text.size() - 2)) {
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(static_cast<unsigned char>(byte));
    }
    for (const char* member :
         {R"("verb":"status","exitCode":0,"exitMeaning":"done")", R"("found":true,"port":"COM)",
          R"("mode":"Roaming")", R"("clientService":{"state":"running","startType":"automatic","problem":null})",
          R"("settings":{"Reboot":{"value":0,"source":"default"},"ScanTime":{"value":4,"source":"Halvernik.ini"}})",
          R"("Mode: Roaming")", R"("Exit code 0: done"]})"}) {
        EXPECT_NE(std::string::npos, text.find(member)) << member << "\n" << text;
    }

    // A usage mistake with /json is JSON too, without the usage text.
    fakes::Reset();
    PrintedText usage;
    EXPECT_EQ(1, Run({"/status", "/wait:0", "/json"}));
    EXPECT_EQ(1u, usage.Lines().size()) << usage.Text();
    EXPECT_NE(std::string::npos,
              usage.Text().find(R"("verb":null,"exitCode":1,"exitMeaning":"usage")"))
        << usage.Text();
    EXPECT_EQ(std::string::npos, usage.Text().find("Usage:")) << usage.Text();
}

TEST_F(CommandRun, VersionAndHelpShowTheVersion) {
    for (const char* argument : {"/version", "/?"}) {
        fakes::Reset();
        const PrintedText printed;
        EXPECT_EQ(0, Run({argument}));
        ASSERT_FALSE(printed.Lines().empty());
        EXPECT_EQ("Halvernik " + g_strVersion, printed.Lines()[0]) << argument;
        EXPECT_FALSE(libs().HasIni("Status", "Run"));
    }
}

// Started by the console twin (its variable set, a pipe as the standard output) the lines go in UTF-8, which the twin
// converts once for its own output; any other output gets them in the console's output code page, as before.
TEST_F(CommandRun, LinesGoInUtf8IntoTheTwinsPipeAndInTheOutputCodePageElsewhere) {
    // A character of the ANSI code page beyond ASCII, typed in an unknown option that the first line repeats.
    std::wstring typed = L"\u00e9";
    BOOL lossy = FALSE;
    char probe[8] = {};
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, typed.c_str(), 1, probe, sizeof probe, nullptr, &lossy);
    if (lossy) {
        typed = L"\u65e5";  // a double-byte code page without Latin letters
    }
    const std::string option = "/x" + fnNarrowed(CP_UTF8, typed);  // arguments reach the run in UTF-8
    const struct {
        const char* name;
        const char* variable;  // null: not set
        unsigned codePage;
    } cases[] = {
        {"the twin's pipe", kRelayUtf8, CP_UTF8},
        {"a pipe of someone else's", nullptr, fnOutputCodePage()},
        {"a variable of another value", "UTF-16", fnOutputCodePage()},
    };
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
        const OwnedHandle pipe(readEnd);
        OwnedHandle output(writeEnd);
        SetStdHandle(STD_OUTPUT_HANDLE, output.get());
        SetEnvironmentVariableA(kRelayVariable, c.variable);
        const int code = Run({option});
        SetEnvironmentVariableA(kRelayVariable, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, saved);
        output.close();
        EXPECT_EQ(kExitUsage, code);
        std::string text;
        char buffer[4096];
        for (DWORD read = 0; ReadFile(pipe.get(), buffer, sizeof buffer, &read, nullptr) && read > 0;) {
            text.append(buffer, read);
        }
        const std::string first = "Unknown option \"/x" + fnNarrowed(c.codePage, typed) + "\": options are ASCII";
        EXPECT_EQ(first, text.substr(0, first.size()));
        EXPECT_NE(std::string::npos, text.find("\r\nExit code 1: usage\r\n"));
    }
}

// An outside command that outlives the ceiling ends the verb with its failure code, names the command, and no
// command after it runs: Roaming's box is then not switched.
TEST_F(CommandRun, CommandThatOutlivesTheCeilingEndsTheVerbAndNamesIt) {
    libs().Ini("Status", "Module") = 2;
    libs().serviceState = 1;
    libs().serviceStartType = 3;
    BoxThere({0}, 1);
    libs().runAnswer = [](const std::string&, const std::string& parameters) {
        return parameters == "config \"vhclient\" start= auto" ? RunResult::TimedOut(true) : RunResult::Exited(0);
    };
    const PrintedText printed;
    EXPECT_EQ(kExitServiceNotChanged, Run({"/mode:roaming", "/wait:5"}));
    ASSERT_EQ(1u, libs().runs.size()) << "nothing after the command that hung";
    EXPECT_EQ(0u, libs().Count("fnKVX3RoamSet"));
    const std::vector<std::string> lines = printed.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(
        "The command \"sc.exe config \"vhclient\" start= auto\" had not ended after 5 minutes and was ended; "
        "commands after it were not run",
        lines[lines.size() - 2]);
    EXPECT_EQ("", fnRunCeilingPassedBy()) << "the ceiling is the command line's: gone with it";

    // The next run starts afresh.
    fakes::Reset();
    libs().Ini("Status", "Module") = 2;
    BoxThere({0}, 1);
    EXPECT_EQ(0, Run({"/mode:roaming", "/wait:5"}));
    EXPECT_EQ(2u, libs().runs.size());
}

TEST_F(CommandRun, SearchIsOnceASecondForTheWaitOnTheFakeClock) {
    libs().Ini("Status", "Module") = 1;
    EXPECT_EQ(2, Run({"/status", "/wait:3"}));
    EXPECT_EQ((std::vector<DWORD>{1000, 1000, 1000}), libs().sleeps);
    EXPECT_EQ(4u, libs().Count("fnKVX3FindCOMPort") / 2);  // both adapter kinds on each of the four tries
    // The hinge box was asked for: Module 1.
    for (const std::string& call : libs().TextsOf("fnKVX3FindCOMPort")) {
        EXPECT_EQ(",0)", call.substr(call.size() - 3)) << call;
    }
}

// /kind: wins over the saved Module; without it only Module 1 (hinge) or 2 (lite) chooses a kind.
TEST(BoxKindChoice, KindGivenWinsElseTheSavedModuleElseNone) {
    const struct {
        BoxKind kind;
        int savedModule;
        std::optional<int> moduleType;
    } cases[] = {
        {BoxKind::kSaved, 1, 0},
        {BoxKind::kSaved, 2, 1},
        {BoxKind::kSaved, 0, std::nullopt},
        {BoxKind::kSaved, 3, std::nullopt},
        {BoxKind::kSaved, -1, std::nullopt},
        {BoxKind::kHinge, 2, 0},
        {BoxKind::kHinge, 0, 0},
        {BoxKind::kLite, 1, 1},
        {BoxKind::kLite, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.moduleType, fnChosenModuleType(c.kind, c.savedModule))
            << "kind " << static_cast<int>(c.kind) << ", Module " << c.savedModule;
    }
}

TEST_F(CommandRun, FaultEndsTheCommandWithItsOwnCodeTheLogSaysWhatItWas) {
    libs().Ini("Status", "Module") = 1;
    const ScopedFake stopped(seams::sleep, [](DWORD) { throw std::runtime_error("clock stopped"); });
    g_arguments = {"/status", "/wait:3"};
    CMarvessaApp app(Arguments);
    EXPECT_EQ(10, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_HIDE));
    EXPECT_TRUE(Logged("Fault in command line: clock stopped"));
    EXPECT_EQ("Command line: Exit code 10: internal fault: see Halvernik.Log", libs().LogTexts().back());
    EXPECT_EQ(1u, libs().Count("fnNBSPClosePort"));
    EXPECT_TRUE(libs().messageBoxes.empty());
    EXPECT_EQ(std::vector<std::string>{"3000 error: Fault in command line: clock stopped | command line"},
              libs().EventTexts());
}

// The command line reports the same events as the window, marked "command line"; a status alone reports none.
TEST_F(CommandRun, EachOutcomeReportsItsEvent) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool box;
        std::deque<int> statuses;
        int later;
        int roamSet;
        const char* failing;  // sc parameters that end with exit code 5
        std::vector<std::string> events;
        std::optional<int> outcome = std::nullopt;  // the library's KVX3RoamSetOutcome
    } cases[] = {
        {"changed", {"/mode:roaming", "/wait:5"}, true, {0}, 1, 1, "",
         {"1000 information: Roaming | COM3 | 2.07 | command line"}},
        {"refused", {"/mode:roaming"}, true, {}, 0, 0, "",
         {"2000 warning: Roaming | COM3 | the client service was set to start automatically and started; they stay "
          "so | command line"}},
        {"not confirmed, then the old mode", {"/mode:nonroaming"}, true, {}, 1, 0, "",
         {"2004 warning: it did not answer the command for Non-Roaming mode on COM3; changed before: nothing | "
          "hinge type | command line",
          "2006 warning: Roaming | hinge type | Non-Roaming | COM3 | command line"},
         KVX3_ROAMSET_NOT_CONFIRMED},
        {"not confirmed, then not read", {"/mode:nonroaming", "/wait:2"}, true, {1}, 239, 0, "",
         {"2004 warning: it did not answer the command for Non-Roaming mode on COM3; changed before: nothing | "
          "hinge type | command line",
          "2004 warning: it did not report Non-Roaming within 2 s after the change | hinge type | command line"},
         KVX3_ROAMSET_NOT_CONFIRMED},
        {"service not started", {"/mode:roaming"}, true, {}, 0, 1, "start \"vhclient\"",
         {"2001 warning: Roaming | sc start \"vhclient\" | exit code 5 | command line"}},
        {"no box", {"/mode:nonroaming", "/wait:3"}, false, {}, 0, 1, "",
         {"2003 warning: not found within 3 s | hinge type | command line"}},
        // The box read in its old mode only: the event the window writes for the same sight.
        {"never confirmed", {"/mode:roaming", "/wait:4"}, true, {}, 0, 1, "",
         {"2006 warning: Non-Roaming | hinge type | Roaming | COM3 | command line"}},
        {"never read again", {"/mode:roaming", "/wait:4"}, true, {0}, 239, 1, "",
         {"2004 warning: it did not report Roaming within 4 s after the change | hinge type | command line"}},
        {"status", {"/status"}, true, {}, 1, 1, "", {}},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;
        if (c.box)
            BoxThere(c.statuses, c.later);
        libs().roamSetResult = c.roamSet;
        libs().roamSetOutcome = c.outcome;
        libs().runAnswer = [&c](const std::string&, const std::string& parameters) {
            return RunResult::Exited(parameters == c.failing ? 5 : 0);
        };
        Run(c.arguments);
        EXPECT_EQ(c.events, libs().EventTexts());
    }
}

// The event log is a by-product: when reporting fails the outcome and its exit code stay what they were.
TEST_F(CommandRun, EventLogThatFailsChangesNoOutcome) {
    const struct {
        std::vector<std::string> arguments;
        int roamSet;
        int code;
    } cases[] = {{{"/mode:roaming", "/wait:5"}, 1, 0}, {{"/mode:roaming"}, 0, 3}};
    for (const auto& c : cases) {
        fakes::Reset();
        const ScopedFake full(seams::reportEvent, [](const ReportedEvent&) { throw std::runtime_error("event log full"); });
        libs().Ini("Status", "Module") = 1;
        BoxThere({0}, 1);
        libs().roamSetResult = c.roamSet;
        EXPECT_EQ(c.code, Run(c.arguments));
        EXPECT_TRUE(libs().faults.empty());
    }
}

TEST_F(CommandRun, CopyOfAnotherAccountEndsTheCommandWith6AndNothingIsTouched) {
    using fakes::OtherMark;
    const struct {
        const char* name;
        std::map<std::string, OtherMark> marks;
        int code;
    } cases[] = {
        {"this version", {{fakes::kInstanceMark, OtherMark::kThisVersion}}, 6},
        {"an older copy", {{fakes::kInstanceMark, OtherMark::kOlderCopy}}, 6},
        // Refused global names are no copy: the session's own names still keep two commands apart.
        {"global names refused to this process",
         {{fakes::kInstanceMark, OtherMark::kNoGlobalNames}, {fakes::kCommandMark, OtherMark::kNoGlobalNames}},
         2},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;
        std::vector<std::string> calls;
        const ScopedFake scripted(seams::instanceMark, fakes::ScriptedMarks(c.marks, &calls));
        EXPECT_EQ(c.code, Run({"/status", "/wait:1"}));
        if (c.code == 6) {
            // Nothing touched: no box, no settings read or written; only the trace of who holds the box.
            for (const std::string& name : libs().Names()) {
                EXPECT_TRUE(name == "fnNBLog" || name == "fnNBInitial" || name == "fnNBIniSetFile" ||
                            name == "fnNBLogSetLogFile")
                    << name;
            }
        } else {
            EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "create Halvernik.Instance"));
            EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "create Halvernik.Command"));
        }
    }
}

// The whole text against a pattern in which every character but the given groups stands for itself.
bool Matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// Exit 6 says what holds the box, in the log and in an event: a window seen here by its caption (its process and
// session), else another command line or a window in another session.
TEST_F(CommandRun, AnotherCopyLeavesATraceOfWhatHoldsTheBox) {
    using fakes::OtherMark;
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const std::string ownWindow =
        "its window, process " + std::to_string(GetCurrentProcessId()) + " in session " + std::to_string(session);
    const struct {
        const char* name;
        bool window;
        std::map<std::string, OtherMark> marks;
        std::string holder;
    } cases[] = {
        {"an operator's window on this desktop", true, {}, ownWindow},
        {"a command line", false,
         {{fakes::kInstanceMark, OtherMark::kThisVersion}, {fakes::kCommandMark, OtherMark::kThisVersion}},
         "a command line"},
        {"a window in another session", false, {{fakes::kInstanceMark, OtherMark::kOlderCopy}},
         "a window in another session"},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 1;
        std::vector<std::string> calls;
        const ScopedFake scripted(seams::instanceMark, fakes::ScriptedMarks(c.marks, &calls));
        HWND window = nullptr;
        if (c.window) {
            fnGetFileVersion();
            const std::string caption = "Halvernik v" + g_strVersion;
            window = CreateWindowExA(0, "STATIC", caption.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
            if (!window) {
                GTEST_SKIP() << "no windows here (run the tests with a display, e.g. under Xvfb)";
            }
        }
        EXPECT_EQ(6, Run({"/status", "/wait:1"}));
        if (window) {
            DestroyWindow(window);
        }
        // Without a window here, the processes of the program's name follow where they can be seen (the test
        // program's own name: tests run side by side may add some).
        const std::string more = c.window ? "" : "(, process .*)?";
        const std::vector<std::string> log = libs().LogTexts();
        ASSERT_GE(log.size(), 3u);
        EXPECT_TRUE(Matches(log[log.size() - 2], "Command line: another copy of Halvernik holds the box: " + c.holder +
                                                     more))
            << log[log.size() - 2];
        EXPECT_EQ("Command line: Exit code 6: another copy running", log.back());
        const std::vector<std::string> events = libs().EventTexts();
        ASSERT_EQ(1u, events.size());
        EXPECT_TRUE(Matches(events[0], "2010 warning: " + c.holder + more + " \\| command line")) << events[0];
        EXPECT_EQ(0u, libs().Count("fnNBIniReadInt"));
        EXPECT_EQ(0u, libs().Count("fnKVX3Initial"));
    }
}

// /check: the fakes fresh, a scratch program folder with a definition and a launcher, the box kind chosen (hinge
// type), and the accounts and access lists from the seams.
struct CheckRig {
    CheckRig() {
        fakes::Reset();
        scratch.Put("Halvernik.xml", kDefinition);
        scratch.Put("Pendrill.exe", "launcher");
        fakes::Libs().curPath = folder;
        fakes::Libs().Ini("Status", "Module") = 1;
    }
    // What a check may have left: the copy, a test copy, a temporary definition, the trial's folder.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> left;
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        for (const std::string& pattern :
             {std::string("c:\\Users\\Default\\Halvernik-check-*"), std::string(kLauncherCopyPath),
              std::string(temp) + "Halvernik-check-*", folder + "Halvernik.xmlNew", folder + "Halvernik-check-*"}) {
            WIN32_FIND_DATAA found;
            HANDLE find = FindFirstFileA(pattern.c_str(), &found);
            for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &found)) {
                // A folder where the temporary definition goes is a test's own; the trial's folder is the check's.
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                    std::string(found.cFileName).rfind("Halvernik-check-", 0) == 0) {
                    left.push_back(found.cFileName);
                }
            }
            if (find != INVALID_HANDLE_VALUE) {
                FindClose(find);
            }
        }
        return left;
    }

    static constexpr const char* kDefinition =
        "<?xml version=\"1.0\"?>\r\n<Task>\r\n  <Triggers>\r\n    <LogonTrigger>\r\n      <Enabled>true</Enabled>\r\n"
        "      <UserId></UserId>\r\n    </LogonTrigger>\r\n  </Triggers>\r\n  <Actions>\r\n    <Exec>\r\n"
        "      <Command>c:\\Users\\Default\\Pendrill.exe</Command>\r\n      <Arguments> "
        "/file:\"C:\\old\\Halvernik.exe\""
        "</Arguments>\r\n    </Exec>\r\n  </Actions>\r\n</Task>\r\n";
    const fakes::ProgramFolder scratch{"halvernik-check-"};
    const std::string folder = scratch.Path();
    std::optional<TaskAccounts> accounts = TaskAccounts{"PC7\\op", "S-1-5-21-7-7-7-1001", "pc7\\OP"};
    std::string changeable;  // the path whose access list lets Everyone write
    std::string owner;       // SID text of every object's owner; empty: the administrators
    const ScopedFake<std::optional<TaskAccounts>()> accountsFake{seams::taskAccounts, [this] { return accounts; }};
    const ScopedFake<std::optional<ObjectAccess>(const std::string&)> accessFake{
        seams::objectAccess, [this](const std::string& path) {
            ObjectAccess access;
            access.owner = owner.empty() ? std::string(kSidAdministrators) : owner;
            access.entries.push_back({true, false, kSidAdministrators, 0x1F01FFul});
            if (path == changeable) {
                access.entries.push_back({true, false, kSidEveryone, 0x2ul});
            }
            return std::optional<ObjectAccess>(access);
        }};
};

// The system's IP helper, as a computer with one USB Ethernet adapter answers.
ULONG WINAPI OneUsbAdapter(PIP_ADAPTER_INFO info, PULONG size) {
    if (!info || *size < sizeof(IP_ADAPTER_INFO)) {
        *size = sizeof(IP_ADAPTER_INFO);
        return ERROR_BUFFER_OVERFLOW;
    }
    *info = IP_ADAPTER_INFO();
    std::snprintf(info->Description, sizeof(info->Description), "%s", "ASIX AX88179 USB 3.0 to Gigabit Ethernet");
    info->AddressLength = 6;
    const BYTE mac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    std::memcpy(info->Address, mac, sizeof(mac));
    std::snprintf(info->IpAddressList.IpAddress.String, sizeof(info->IpAddressList.IpAddress.String), "%s",
                  "192.168.10.5");
    return NO_ERROR;
}

// The item lines as logged, PASS or FAIL and the item's name only.
std::vector<std::string> Verdicts(const std::vector<std::string>& log) {
    std::vector<std::string> verdicts;
    for (const std::string& line : log) {
        if (line.rfind("Check: ", 0) == 0) {
            const std::size_t colon = line.find(':', 7);
            verdicts.push_back(line.substr(7, colon == std::string::npos ? std::string::npos : colon - 7));
        }
    }
    return verdicts;
}

// The unit rig has no USB Ethernet adapter (the real IP helper lists the host's interfaces), so every case ends
// with the adapter's FAIL and exit code 12; the e2e test sees all eight pass.
TEST_F(CommandRun, CheckNamesEveryItemInItsPlaceAndWhichOneFailedForWhichCause) {
    // Each case names what differs from a good computer.
    const struct {
        const char* name;
        bool admin = true;
        std::optional<TaskAccounts> accounts = TaskAccounts{"PC7\\op", "S-1-5-21-7", "PC7\\op"};
        std::string changeable = {};  // "folder": the program folder
        std::string failingProgram = {};
        std::string failingParameters = {};  // prefix
        unsigned long failingExit = 0;
        bool box = true;
        std::vector<const char*> failed = {};
        const char* detail = "";  // a piece of the first failed item's line
    } cases[] = {
        {.name = "a good computer"},
        {.name = "no rights",
         .admin = false,
         .failed = {"administrator rights", "task definition", "launcher copy"},
         .detail = "runs without them"},
        {.name = "an administrator's name over the operator's session",
         .accounts = TaskAccounts{"PC7\\admin", "S-1-5-21-7", "PC7\\op"},
         .failed = {"account"},
         .detail = "the task would belong to PC7\\admin, not to the logged-on PC7\\op"},
        {.name = "accounts unreadable",
         .accounts = std::nullopt,
         .failed = {"account", "folder rights", "launcher copy"},
         .detail = "the task's account cannot be read"},
        // The trial's folder would lie in it: not tried.
        {.name = "program folder open to everyone",
         .changeable = "folder",
         .failed = {"folder rights", "task definition"},
         .detail = "can be changed by"},
        {.name = "default profile open to everyone",
         .changeable = "c:\\Users\\Default",
         .failed = {"launcher copy"},
         .detail = "the launcher copy's folder c:\\Users\\Default"},
        {.name = "the tool refuses the definition",
         .failingProgram = "Ostivar.exe",
         .failingExit = 1,
         .failed = {"task definition"},
         .detail = "Ostivar.exe exit code 1"},
        {.name = "the scheduler refuses it",
         .failingProgram = "schtasks.exe",
         .failingParameters = "/Create",
         .failingExit = 1,
         .failed = {"task definition"},
         .detail = "schtasks refused it: exit code 1"},
        {.name = "the temporary task cannot be deleted",
         .failingProgram = "schtasks.exe",
         .failingParameters = "/delete",
         .failingExit = 5,
         .failed = {"task definition"},
         .detail = "could not be deleted (schtasks exit code 5, the Task Scheduler still has it)"},
        {.name = "client service not installed",
         .failingProgram = "service manager",
         .failingExit = 1060,
         .failed = {"client service"},
         .detail = "vhclient is not installed"},
        {.name = "client service cannot be read",
         .failingProgram = "service manager",
         .failingExit = 5,
         .failed = {"client service"},
         .detail = "vhclient not read: OpenService failed (error 5)"},
        {.name = "no box", .box = false, .failed = {"box"}, .detail = "the hinge type box was not found within 2 s"},
    };
    const char* const items[] = {"administrator rights", "account",        "folder rights", "task definition",
                                 "launcher copy",        "client service", "box",           "adapter"};
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        CheckRig rig;
        libs().adminRights = c.admin;
        rig.accounts = c.accounts;
        rig.changeable = c.changeable == "folder" ? rig.folder.substr(0, rig.folder.size() - 1) : c.changeable;
        if (c.box) {
            BoxThere({}, 1);
        }
        bool registered = false;
        if (c.failingParameters == "/delete") {
            // The refused delete leaves the trial task registered; before its registration the name was free.
            libs().taskAnswer = [&registered](const std::string&) {
                return TaskReading{registered ? TaskPresence::kThere : TaskPresence::kGone, std::string()};
            };
        }
        if (c.failingProgram == "service manager") {
            libs().serviceAnswer = [&c](const std::string&) {
                return c.failingExit == kNoSuchService ? ServiceReading::NotInstalled()
                                                       : ServiceReading::Unknown("OpenService", c.failingExit);
            };
        }
        libs().runAnswer = [&c, &registered](const std::string& program, const std::string& parameters) {
            registered = registered || parameters.rfind("/Create", 0) == 0;
            const bool failing = !c.failingProgram.empty() && program.find(c.failingProgram) != std::string::npos &&
                                 parameters.rfind(c.failingParameters, 0) == 0;
            return RunResult::Exited(failing ? c.failingExit : 0);
        };
        const std::string before = fakes::ReadFileText(rig.folder + "Halvernik.xml");

        EXPECT_EQ(12, Run({"/check", "/wait:2"}));

        std::vector<std::string> expected;
        for (const char* item : items) {
            const bool fails = std::string(item) == "adapter" ||
                               std::find_if(c.failed.begin(), c.failed.end(),
                                            [item](const char* f) { return std::string(f) == item; }) != c.failed.end();
            expected.push_back(std::string(fails ? "FAIL " : "PASS ") + item);
        }
        const std::vector<std::string> log = libs().LogTexts();
        EXPECT_EQ(expected, Verdicts(log));
        if (!c.failed.empty()) {
            const std::string line = fakes::LineStarting(log, std::string("Check: FAIL ") + c.failed[0] + ":");
            ASSERT_FALSE(line.empty());
            EXPECT_NE(std::string::npos, line.find(c.detail)) << line;
            // A trial task that stayed registered is never said to be deleted.
            EXPECT_EQ(std::string::npos, line.find("and deleted")) << line;
        }
        EXPECT_EQ("Command line: Exit code 12: check found a problem", log.back());
        // Changes nothing the operator uses.
        EXPECT_EQ(before, fakes::ReadFileText(rig.folder + "Halvernik.xml"));
        EXPECT_EQ(std::vector<std::string>{}, rig.Leftovers());
        EXPECT_EQ(0u, libs().Count("fnNBIniWriteInt"));
        for (const auto& run : libs().runs) {
            EXPECT_EQ(std::string::npos, run.parameters.find("/TN Halvernik "))
                << "the operator's task: " << run.parameters;
            EXPECT_EQ(std::string::npos, run.parameters.find("vhclient\" start")) << run.parameters;
        }
    }
}

// The trial registers a disabled copy under its own name and deletes it, also after a refused registration.
TEST_F(CommandRun, CheckRegistersADisabledRewrittenCopyUnderItsOwnNameAndAlwaysDeletesIt) {
    for (const unsigned long createExit : {0ul, 1ul}) {
        const fakes::CaseTrace trace(createExit);
        CheckRig rig;
        BoxThere({}, 0);
        std::string registered;
        libs().runAnswer = [&](const std::string& program, const std::string& parameters) {
            if (program.find("Ostivar.exe") != std::string::npos) {
                // The tool reads a bare name from its working folder.
                EXPECT_EQ(std::string::npos, parameters.find('\\')) << parameters;
            }
            if (parameters.rfind("/Create", 0) == 0) {
                const std::size_t open = parameters.find('"');
                registered = fakes::ReadFileText(parameters.substr(open + 1, parameters.rfind('"') - open - 1));
                return RunResult::Exited(createExit);
            }
            return RunResult::Exited(0);
        };
        Run({"/check", "/wait:1"});

        std::vector<std::string> scheduler;
        std::string ostivarFolder;
        for (const auto& run : libs().runs) {
            if (run.program.find("schtasks.exe") != std::string::npos) {
                scheduler.push_back(run.parameters);
            }
            if (run.program == rig.folder + "Ostivar.exe") {
                ostivarFolder = run.workingFolder;
            }
        }
        // A folder of the run's own in the program folder, never the temporary folder.
        const std::string name = "Halvernik-check-" + std::to_string(GetCurrentProcessId());
        const std::string place = rig.folder + name + "\\";
        EXPECT_EQ(place, ostivarFolder);
        EXPECT_EQ((std::vector<std::string>{"/Create /TN " + name + " /XML \"" + place + name + ".xml\" /F",
                                            "/delete /TN " + name + " /F"}),
                  scheduler);
        EXPECT_NE(std::string::npos, registered.find("<LogonTrigger>\r\n      <Enabled>false</Enabled>")) << registered;
        EXPECT_NE(std::string::npos, registered.find("<UserId>PC7\\op</UserId>")) << registered;
        EXPECT_NE(std::string::npos, registered.find("/file:\"" + rig.folder + "Halvernik.exe\"")) << registered;
        EXPECT_EQ(std::vector<std::string>{}, rig.Leftovers());
    }
}

// The line of one item as logged ("Check: PASS item: ..."), empty when there is none.
std::string CheckLineOf(const std::vector<std::string>& log, const std::string& item) {
    for (const char* word : {"PASS", "FAIL", "NOT TRIED"}) {
        const std::string line = fakes::LineStarting(log, std::string("Check: ") + word + " " + item + ":");
        if (!line.empty()) {
            return line;
        }
    }
    return std::string();
}

// A file under the name the trial once had in the temporary folder (C:\Windows\Temp for a run as SYSTEM, where
// every user may create files) is neither written to, registered nor deleted: the trial no longer goes there.
TEST_F(CommandRun, CheckNeitherUsesNorDeletesAFileSomeoneElsePutUnderItsOldName) {
    CheckRig rig;
    BoxThere({}, 0);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string planted = std::string(temp) + "Halvernik-check-" + std::to_string(GetCurrentProcessId()) + ".xml";
    { std::ofstream(planted, std::ios::binary) << "<Task>planted</Task>"; }
    Run({"/check", "/wait:1"});
    for (const auto& run : libs().runs) {
        EXPECT_EQ(std::string::npos, run.parameters.find(std::string(temp) + "Halvernik-check-")) << run.parameters;
        EXPECT_NE(std::string(temp), run.workingFolder);
    }
    const std::string line = CheckLineOf(libs().LogTexts(), "task definition");
    EXPECT_EQ(0u, line.rfind("Check: PASS task definition:", 0)) << line;
    EXPECT_EQ("<Task>planted</Task>", fakes::ReadFileText(planted));
    DeleteFileA(planted.c_str());
}

// The writes the restart makes are tried as it makes them: what would refuse the restart fails the check, and
// nothing of the operator's changes.
TEST_F(CommandRun, CheckTriesTheRestartsWritesAndChangesNone) {
    enum class Setup {
        kNothing,
        kDefinitionReadOnly,
        kDefinitionHeldOpen,
        kTemporaryPlaceIsAFolder,
        kToolCopyLeft,
        kCopyThere,
        kCopyReadOnly,
        kCopyHeldOpen,
    };
    const struct {
        const char* name;
        Setup setup;
        const char* item;
        const char* line;  // a piece of that item's line
    } cases[] = {
        {"nothing in the way", Setup::kNothing, "task definition", "PASS task definition: Halvernik.xml can be rewritten"},
        {"a read-only definition", Setup::kDefinitionReadOnly, "task definition", "Halvernik.xml is read-only (error 5)"},
        {"a definition held open", Setup::kDefinitionHeldOpen, "task definition",
         "Halvernik.xml is held open by another program (error 32)"},
        {"a folder where the temporary definition goes", Setup::kTemporaryPlaceIsAFolder, "task definition",
         "Halvernik.xmlNew is a folder"},
        {"the tool's copy left by a tool that was ended", Setup::kToolCopyLeft, "task definition",
         "Halvernik.xml.ostivar is there, left by an Ostivar.exe that was ended"},
        {"no launcher copy", Setup::kNothing, "launcher copy", "PASS launcher copy: c:\\Users\\Default\\Pendrill.exe can be written"},
        {"a launcher copy waiting for its restart", Setup::kCopyThere, "launcher copy", "PASS launcher copy"},
        {"a read-only launcher copy", Setup::kCopyReadOnly, "launcher copy",
         "FAIL launcher copy: c:\\Users\\Default\\Pendrill.exe is read-only, and a copy does not replace such a file"},
        {"a launcher copy held open", Setup::kCopyHeldOpen, "launcher copy",
         "FAIL launcher copy: c:\\Users\\Default\\Pendrill.exe is held open by another program (error 32)"},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        CheckRig rig;
        BoxThere({}, 0);
        const std::string definition = rig.folder + "Halvernik.xml";
        const bool copy = c.setup == Setup::kCopyThere || c.setup == Setup::kCopyReadOnly ||
                          c.setup == Setup::kCopyHeldOpen;
        if (copy) {
            std::ofstream(kLauncherCopyPath, std::ios::binary) << "the restart's copy";
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        switch (c.setup) {
            case Setup::kDefinitionReadOnly:
                SetFileAttributesA(definition.c_str(), FILE_ATTRIBUTE_READONLY);
                break;
            case Setup::kDefinitionHeldOpen:
            case Setup::kCopyHeldOpen:
                // Another program reading it and letting others read too, not write.
                held = CreateFileA(c.setup == Setup::kCopyHeldOpen ? kLauncherCopyPath : definition.c_str(),
                                   GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(INVALID_HANDLE_VALUE, held);
                break;
            case Setup::kTemporaryPlaceIsAFolder:
                CreateDirectoryA((definition + "New").c_str(), nullptr);
                break;
            case Setup::kToolCopyLeft:
                std::ofstream(definition + ".ostivar", std::ios::binary) << "halfway";
                break;
            case Setup::kCopyReadOnly:
                SetFileAttributesA(kLauncherCopyPath, FILE_ATTRIBUTE_READONLY);
                break;
            default:
                break;
        }

        Run({"/check", "/wait:1"});
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
        }

        const std::string line = CheckLineOf(libs().LogTexts(), c.item);
        EXPECT_NE(std::string::npos, line.find(c.line)) << line;
        EXPECT_EQ(CheckRig::kDefinition, fakes::ReadFileText(definition));
        EXPECT_EQ(copy ? std::string("the restart's copy") : std::string(), fakes::ReadFileText(kLauncherCopyPath));
        std::vector<std::string> left = rig.Leftovers();
        left.erase(std::remove(left.begin(), left.end(), copy ? "Pendrill.exe" : ""), left.end());
        EXPECT_EQ(std::vector<std::string>{}, left);
        EXPECT_EQ(0u, libs().Count("fnNBIniWriteInt"));
    }
}

// Run as SYSTEM (a management agent), the account line asks about the operator (the user at the console, else in
// the one active remote session), whose own elevated window would register the task; the later items judge with
// that user's account. With nobody to ask, or several to choose from, the line is NOT TRIED, never PASS.
TEST_F(CommandRun, CheckRunAsSystemAsksWhetherTheOperatorIsAnAdministrator) {
    using State = ConsoleOperator::State;
    const auto console = [](State state, const char* account = "", const char* sid = "", bool administrator = false,
                            bool adminKnown = false, const char* failedCall = "", unsigned long error = 0) {
        ConsoleOperator reading;
        reading.state = state;
        reading.account = account;
        reading.sid = sid;
        reading.administrator = administrator;
        reading.adminKnown = adminKnown;
        reading.failedCall = failedCall;
        reading.error = error;
        return reading;
    };
    // The same, found in a remote session (or, with kNoSession, the session list that could not be read).
    const auto remote = [](ConsoleOperator reading, unsigned long session) {
        reading.atConsole = false;
        reading.session = session;
        return reading;
    };
    ConsoleOperator several = console(State::kSeveral);
    several.atConsole = false;
    several.remoteUsers = {"PC7\\op in session 2", "PC7\\clerk in session 3"};
    const struct {
        const char* name;
        ConsoleOperator console;
        const char* line;
        const char* userId;  // the logon trigger's user in the trial definition; empty: no trial
        bool folderPasses;   // the program folder belongs to PC7\op
        const char* owner = "S-1-5-21-7-7-7-1001";  // of every object: PC7\op's own folder, unpacked from the zip
    } cases[] = {
        // Where the operator is not known to be an administrator, the trial's folder would lie in a folder that
        // someone other than SYSTEM and the administrators may change (PC7\op's): it is not tried.
        {"nobody signed in", console(State::kNobody),
         "NOT TRIED account: nobody is signed in at the console or in an active remote session", "", false},
        {"nobody signed in, an administrators' folder", console(State::kNobody),
         "NOT TRIED account: nobody is signed in at the console or in an active remote session",
         "NT AUTHORITY\\SYSTEM", true, ""},
        {"an administrator in the one active remote session",
         remote(console(State::kSignedIn, "PC7\\op", "S-1-5-21-7-7-7-1001", true, true), 2),
         "PASS account: PC7\\op, signed in through remote session 2 (nobody is at the console), is an administrator "
         "of this computer",
         "PC7\\op",
         true},
        {"a standard user in the one active remote session",
         remote(console(State::kSignedIn, "PC7\\clerk", "S-1-5-21-7-7-7-1002", false, true), 2),
         "FAIL account: a change with restart would be refused for PC7\\clerk, signed in through remote session 2 "
         "(nobody is at the console): that account is not an administrator of this computer",
         "",
         false},
        {"several users in active remote sessions", several,
         "NOT TRIED account: nobody is signed in at the console, and 2 users are signed in through active remote "
         "sessions (PC7\\op in session 2, PC7\\clerk in session 3): which of them would make the change is not known",
         "", false},
        {"the session list unreadable",
         remote(console(State::kUnread, "", "", false, false, "WTSEnumerateSessions", 5), kNoSession),
         "FAIL account: nobody is signed in at the console, and the remote sessions cannot be read "
         "(WTSEnumerateSessions, error 5)",
         "", false},
        {"a remote session's user unreadable",
         remote(console(State::kUnread, "", "", false, false, "WTSQueryUserToken", 1314), 2),
         "FAIL account: the user of remote session 2 cannot be read (WTSQueryUserToken, error 1314)",
         "NT AUTHORITY\\SYSTEM", true, ""},
        {"an administrator signed in",
         console(State::kSignedIn, "PC7\\op", "S-1-5-21-7-7-7-1001", true, true),
         "PASS account: PC7\\op, signed in at the console, is an administrator of this computer",
         "PC7\\op",
         true},
        {"a standard user signed in",
         console(State::kSignedIn, "PC7\\clerk", "S-1-5-21-7-7-7-1002", false, true),
         "FAIL account: a change with restart would be refused for PC7\\clerk, signed in at the console: that "
         "account is not an administrator of this computer",
         "",
         false},
        {"a standard user signed in, an administrators' folder",
         console(State::kSignedIn, "PC7\\clerk", "S-1-5-21-7-7-7-1002", false, true),
         "FAIL account: a change with restart would be refused for PC7\\clerk", "PC7\\clerk", true, ""},
        {"membership unreadable",
         console(State::kSignedIn, "PC7\\op", "S-1-5-21-7-7-7-1001", false, false, "CheckTokenMembership", 5),
         "FAIL account: whether PC7\\op, signed in at the console, is an administrator cannot be read "
         "(CheckTokenMembership, error 5)",
         "",
         true},
        {"console unreadable",
         console(State::kUnread, "", "", false, false, "WTSQueryUserToken", 1314),
         "FAIL account: the console's user cannot be read (WTSQueryUserToken, error 1314)",
         "NT AUTHORITY\\SYSTEM",
         true,
         ""},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        CheckRig rig;
        BoxThere({}, 0);
        rig.accounts = TaskAccounts{"NT AUTHORITY\\SYSTEM", kLocalSystemSid, ""};
        const ScopedFake consoleUser(seams::consoleOperator, [&c] { return c.console; });
        rig.owner = c.owner;
        std::string registered;
        libs().runAnswer = [&](const std::string&, const std::string& parameters) {
            if (parameters.rfind("/Create", 0) == 0) {
                const std::size_t open = parameters.find('"');
                registered = fakes::ReadFileText(parameters.substr(open + 1, parameters.rfind('"') - open - 1));
            }
            return RunResult::Exited(0);
        };
        Run({"/check", "/wait:1"});
        const std::vector<std::string> log = libs().LogTexts();
        EXPECT_EQ(0u, CheckLineOf(log, "account").rfind(std::string("Check: ") + c.line, 0)) << CheckLineOf(log, "account");
        EXPECT_EQ(c.folderPasses ? "PASS" : "FAIL", CheckLineOf(log, "folder rights").substr(7, 4));
        if (*c.userId) {
            EXPECT_NE(std::string::npos, registered.find(std::string("<UserId>") + c.userId + "</UserId>"))
                << registered;
        } else {
            EXPECT_EQ("", registered);
            EXPECT_EQ(0u, CheckLineOf(log, "task definition")
                              .rfind("Check: FAIL task definition: not tried: its trial would lie in the program "
                                     "folder, and the folder ",
                                     0))
                << CheckLineOf(log, "task definition");
        }
    }
}

// The exit code tells a management suite what to do: 12 the computer's set-up needs work, 2 or 7 the box only
// (try again later, as after /status), 0 all is well.
TEST_F(CommandRun, CheckExitCodeSeparatesTheComputersSetUpFromTheBox) {
    const struct {
        const char* name;
        bool box;
        int later;  // the box's status reads
        bool adapter;
        bool toolRefuses;
        int code;
        bool nobodyToAsk = false;  // run as SYSTEM with nobody signed in: the account is not tried
    } cases[] = {
        {"all passes", true, 1, true, false, 0},
        {"only the box not found", false, 0, true, false, 2},
        {"only the box unreadable", true, 239, true, false, 7},
        {"no box and the tool refuses the definition", false, 0, true, true, 12},
        {"no USB Ethernet adapter", true, 1, false, false, 12},
        {"the account not tried", true, 1, true, false, 14, true},
        {"the account not tried and no box", false, 0, true, false, 14, true},
        {"the account not tried and the tool refuses the definition", true, 1, true, true, 12, true},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        CheckRig rig;
        ConsoleOperator nobody;
        nobody.state = ConsoleOperator::State::kNobody;
        std::optional<ScopedFake<ConsoleOperator()>> nobodySignedIn;
        if (c.nobodyToAsk) {
            rig.accounts = TaskAccounts{"NT AUTHORITY\\SYSTEM", kLocalSystemSid, ""};
            nobodySignedIn.emplace(seams::consoleOperator, [&nobody] { return nobody; });
        }
        if (c.box) {
            BoxThere({}, c.later);
        }
        std::optional<ScopedFake<ULONG(IP_ADAPTER_INFO*, ULONG*)>> usbAdapter;
        if (c.adapter) {
            usbAdapter.emplace(seams::adaptersInfo, OneUsbAdapter);
        }
        libs().runAnswer = [&c](const std::string& program, const std::string&) {
            return RunResult::Exited(c.toolRefuses && program.find("Ostivar.exe") != std::string::npos ? 1 : 0);
        };
        EXPECT_EQ(c.code, Run({"/check", "/wait:2"}));
        EXPECT_EQ("Command line: " + fnResultLine(c.code), libs().LogTexts().back());
    }
}

// Where a fault can come from outside the verb and within it, each through the seam its step calls first.
enum class FaultPlace { kMarks, kSettings, kVerb, kClientService };

struct FaultCase {
    const char* name;
    FaultPlace place;
};

const FaultCase kFaultPlaces[] = {
    {"the single-instance marks", FaultPlace::kMarks},
    {"the settings in force", FaultPlace::kSettings},
    {"the verb", FaultPlace::kVerb},
    {"the client service's state for /json", FaultPlace::kClientService},
};

// Puts `fault` into the step of `place` for the rest of the scope.
class FaultAt {
public:
    FaultAt(FaultPlace place, const std::function<void()>& fault) {
        switch (place) {
            case FaultPlace::kMarks:
                m_marks.emplace(seams::instanceMark, [fault](const char*, bool) -> void* {
                    fault();
                    return nullptr;
                });
                break;
            case FaultPlace::kSettings:
                m_policy.emplace(seams::policyValue, [fault](const char*) {
                    fault();
                    return PolicyReading();
                });
                break;
            case FaultPlace::kVerb:
                m_sleep.emplace(seams::sleep, [fault](DWORD) { fault(); });
                break;
            case FaultPlace::kClientService:
                m_service.emplace(seams::serviceRead, [fault](const std::string&) {
                    fault();
                    return ServiceReading();
                });
                break;
        }
    }

private:
    std::optional<ScopedFake<void*(const char*, bool)>> m_marks;
    std::optional<ScopedFake<PolicyReading(const char*)>> m_policy;
    std::optional<ScopedFake<void(DWORD)>> m_sleep;
    std::optional<ScopedFake<ServiceReading(const std::string&)>> m_service;
};

// A C++ exception anywhere after the arguments were read ends the run through the frame: the fault's line and the
// result line in the log, the result line or the JSON object in the output, exit code 10.
TEST_F(CommandRun, ExceptionAnywhereInTheRunEndsItWithItsLineItsJsonAnd10) {
    for (const FaultCase& c : kFaultPlaces) {
        for (const bool json : {false, true}) {
            const fakes::CaseTrace trace(std::string(c.name) + (json ? ", /json" : ""));
            fakes::Reset();
            libs().Ini("Status", "Module") = 2;
            if (c.place != FaultPlace::kVerb) {
                BoxThere({}, 1);  // else the search waits between its tries
            }
            const FaultAt fault(c.place, [] { throw std::runtime_error("made to fail"); });
            const PrintedText printed;
            std::vector<std::string> arguments = {"/status", "/wait:2"};
            if (json || c.place == FaultPlace::kClientService) {
                arguments.push_back("/json");
            }
            EXPECT_EQ(kExitInternalFault, Run(arguments));
            EXPECT_TRUE(Logged("Fault in command line: made to fail"));
            EXPECT_EQ("Command line: Exit code 10: internal fault: see Halvernik.Log", libs().LogTexts().back());
            if (arguments.back() == "/json") {
                ASSERT_EQ(1u, printed.Lines().size()) << printed.Text();
                EXPECT_NE(std::string::npos, printed.Text().find(R"("exitCode":10,"exitMeaning":"internal fault)"))
                    << printed.Text();
                EXPECT_NE(std::string::npos, printed.Text().find(R"("Exit code 10: internal fault: see Halvernik.Log"])"))
                    << printed.Text();
            } else {
                ASSERT_FALSE(printed.Lines().empty());
                EXPECT_EQ("Exit code 10: internal fault: see Halvernik.Log", printed.Lines().back());
            }
            EXPECT_EQ(std::vector<std::string>{"3000 error: Fault in command line: made to fail | command line"},
                      libs().EventTexts());
        }
    }
}

// The death test's process is started by the test's own, which may hold the marks of a run before: its marks are
// its own.
void* UnnamedMark(const char*, bool create) {
    return create ? CreateMutexA(nullptr, FALSE, nullptr) : nullptr;
}

// Run in the death test's own process, which a structured exception ends: what the run writes, with the log as it
// is at that moment, goes to the standard error (on one line, as the death test's pattern matches within a line).
void RunAndTellOnStandardError(std::vector<std::string> arguments) {
    const ScopedFake told(seams::commandOutput, [](void*, const std::string& text) {
        std::string line = "OUT " + text;
        for (const std::string& logged : fakes::Libs().LogTexts()) {
            line += " | LOG " + logged;
        }
        std::replace(line.begin(), line.end(), '\r', ' ');
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    });
    g_arguments = std::move(arguments);
    CMarvessaApp app(Arguments);
    app.InitInstance();
}

// A structured exception (which no catch of MinGW's code sees) in the same places: the unhandled-exception filter of
// the run writes the same lines and JSON, and the process ends with 10 instead of the exception's code.
TEST_F(CommandRun, StructuredExceptionAnywhereEndsTheProcessWithItsLineItsJsonAnd10) {
    for (const FaultCase& c : kFaultPlaces) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().Ini("Status", "Module") = 2;
        if (c.place != FaultPlace::kVerb) {
            BoxThere({}, 1);
        }
        const ScopedFake ownMark(seams::instanceMark, UnnamedMark);
        const FaultAt fault(c.place, [] { RaiseException(0xE0000042, EXCEPTION_NONCONTINUABLE, 0, nullptr); });
        EXPECT_EXIT(RunAndTellOnStandardError({"/status", "/wait:2", "/json"}), ::testing::ExitedWithCode(10),
                    "OUT \\{.*\"exitCode\":10,\"exitMeaning\":\"internal fault: see Halvernik\\.Log\".*"
                    "LOG Fault in command line: structured exception 0xE0000042 at .*"
                    "LOG Command line: Exit code 10: internal fault: see Halvernik\\.Log");
    }
}

// The delay-load hook raises the helper's "module not found" for a system library the system folder lacks: the run
// ends through the frame and the line names the library.
TEST_F(CommandRun, SystemLibraryMissingFromTheSystemFolderEndsTheRunThroughTheFrame) {
    libs().Ini("Status", "Module") = 2;
    const ScopedFake ownMark(seams::instanceMark, UnnamedMark);
    const FaultAt fault(FaultPlace::kVerb, [] {
        DelayLoadInfo info = {};
        info.cb = sizeof(info);
        info.szDll = "halvernik-missing.dll";
        __pfnDliNotifyHook2(dliNotePreLoadLibrary, &info);
    });
    EXPECT_EXIT(RunAndTellOnStandardError({"/status", "/wait:2"}), ::testing::ExitedWithCode(10),
                "OUT Exit code 10: internal fault: see Halvernik\\.Log.*"
                "LOG Fault in command line: the system library halvernik-missing\\.dll could not be loaded from the "
                "system folder \\(error 126\\)");
}

}  // namespace
