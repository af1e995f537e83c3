// /collect against the library fakes and the report's system seam: every section is written or says why, nothing is
// changed, and a report is whole or absent.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ArgumentText.h"
#include "CaseTrace.h"
#include "CollectCommand.h"
#include "FakeTest.h"
#include "JsonWriter.h"
#include "MarvessaApp.h"
#include "OtherAccountMarks.h"
#include "ServiceState.h"
#include "SupportReport.h"
#include "TestFiles.h"

namespace {

std::vector<std::string> g_arguments;
std::vector<std::string> Arguments() {
    return g_arguments;
}

using fakes::FilesIn;
using fakes::ReadFileText;

class Collect : public fakes::FakeTest {
protected:
    void SetUp() override {
        fakes::FakeTest::SetUp();
        folder = fakes::ScratchFolder("halvernik-collect-");
        libs().curPath = folder;
        libs().Ini("Status", "Module") = 2;
        // Every file of the program folder as the seam shows it; a test takes some away.
        files = {{"Halvernik.ini", "[Setting]\r\nReboot=0\r\nScanTime=5\r\n"},
                 {"Halvernik.Log", "2026-12-03 16:22:59.000 Halvernik[7] 1: Dll Version : 3.1.4\r\n"},
                 {"Halvernik.xml", "<Task/>"}};
        versions = {{"Halvernik.exe", "1.6.0.0"}, {"Halvernik.com", "1.6.0.0"}, {"Pendrill.exe", "1.6.0.0"},
                    {"Ostivar.exe", "1.6.0.0"},   {"KVX3Link.dll", "3.1.4.0"},  {"Nimbrel.dll", "1.6.0.0"}};
    }
    void TearDown() override {
        for (const std::string& name : FilesIn(folder)) {
            DeleteFileA((folder + name).c_str());
        }
        RemoveDirectoryA(folder.c_str());
        fakes::FakeTest::TearDown();
    }

    int Run(std::vector<std::string> arguments) {
        g_arguments = std::move(arguments);
        CMarvessaApp app(Arguments);
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(libs().messageBoxes.empty());
        // Nothing changed: no settings write, no box command, no service or task command but the queries.
        EXPECT_EQ(0u, libs().Count("fnNBIniWriteInt"));
        EXPECT_EQ(0u, libs().Count("fnKVX3RoamSet"));
        for (const auto& run : libs().runs) {
            const bool query = run.parameters.rfind("query ", 0) == 0 || run.parameters.rfind("qc ", 0) == 0 ||
                               run.parameters.rfind("/query ", 0) == 0;
            EXPECT_TRUE(query) << run.program << " " << run.parameters;
        }
        return app.m_nExitCode;
    }
    std::string Report() {
        const std::vector<std::string> names = FilesIn(folder);
        EXPECT_EQ(1u, names.size()) << ::testing::PrintToString(names);
        return names.size() == 1 ? ReadFileText(folder + names[0]) : std::string();
    }
    bool Has(const std::string& text, const std::string& section) { return text.find(section) != std::string::npos; }
    void BoxThere(int status) {
        libs().boxVendor = "0403";
        libs().boxProduct = "6001";
        libs().roamStatusDefault = status;
    }

    static constexpr const char* kReportMissingWhy = "missing";
    SystemReading Answer(const std::map<std::string, std::string>& table, const std::string& path) {
        const auto failed = failures.find(path.substr(path.rfind('\\') + 1));
        if (failed != failures.end()) {
            return SystemReading::Failed(failed->second.first, failed->second.second);
        }
        const auto found = table.find(path.substr(0, folder.size()) == folder ? path.substr(folder.size()) : path);
        return found == table.end() ? SystemReading::Failed("missing", ERROR_FILE_NOT_FOUND)
                                    : SystemReading::Read(found->second);
    }

    std::string folder;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> versions;
    // File name -> why and error code, for any of the seam's calls.
    std::map<std::string, std::pair<std::string, unsigned long>> failures;

    const ScopedFake<SystemReading(const std::string&)> versionFake{
        seams::fileVersion, [this](const std::string& path) { return Answer(versions, path); }};
    const ScopedFake<SystemReading(const std::string&, std::size_t)> tailFake{
        seams::fileTail, [this](const std::string& path, std::size_t maxBytes) {
            SystemReading reading = Answer(files, path);
            if (reading.ok) {
                reading.size = reading.text.size();
                if (reading.text.size() > maxBytes) {
                    reading.text.erase(0, reading.text.size() - maxBytes);
                }
            }
            return reading;
        }};
    const ScopedFake<SystemReading(const std::string&)> accessFake{
        seams::accessList, [this](const std::string& path) {
            return path + "\\" == folder ? SystemReading::Read("O:BAG:SYD:(A;OICI;FA;;;BA)")
                                         : SystemReading::Failed(kReportMissingWhy, ERROR_FILE_NOT_FOUND);
        }};
    const ScopedFake<RunFacts()> factsFake{seams::runFacts, [] {
                                               RunFacts facts;
                                               facts.programVersion = "1.6.0.0";
                                               facts.windows =
                                                   WindowsFacts{true, 10, 0, 19045, 3803, "", false, true, false};
                                               facts.account = "PC7\\op";
                                               facts.elevation = Elevation::kElevated;
                                               facts.utcOffsetMinutes = 60;
                                               return facts;
                                           }};
    const ScopedFake<std::string()> nameFake{seams::computerName, [] { return std::string("PC7"); }};
};

// The report goes into a temporary file that is moved into place (beside the program folder's log by default); the
// files are written only by this test's seam, so only the report and no temporary file may remain.
TEST_F(Collect, WritesEveryPartAndThePathBesideTheLog) {
    BoxThere(1);
    EXPECT_EQ(0, Run({"/collect", "/wait:2"}));
    const std::vector<std::string> names = FilesIn(folder);
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ("Halvernik-support-PC7-20261216-230000.txt", names[0]);
    const std::string report = ReadFileText(folder + names[0]);
    for (const char* section : {"Halvernik support report\r\n",
                                "created: 2026-12-16 23:00:00 UTC+01:00\r\n",
                                "computer: PC7\r\n",
                                "command: /collect /wait:2\r\n",
                                "\r\n== Programs ==\r\n",
                                "Halvernik.com: 1.6.0.0\r\n",
                                "KVX3Link.dll: 3.1.4.0\r\n",
                                "Halvernik.xml: present, 7 bytes\r\n",
                                "launcher copy c:\\Users\\Default\\Pendrill.exe: missing\r\n",
                                "Windows version: 10.0.19045.3803\r\n",
                                "Windows: 64-bit\r\n",
                                "account: PC7\\op\r\n",
                                "elevated: yes\r\n",
                                "time zone: UTC+01:00\r\n",
                                "SDDL: O:BAG:SYD:(A;OICI;FA;;;BA)\r\n",
                                "query: sc.exe query \"vhclient\"\r\n",
                                "configuration: sc.exe qc \"vhclient\"\r\n",
                                "state: 1 (stopped)\r\n",
                                "start type: 3 (on demand)\r\n",
                                "query: schtasks.exe /query /TN Halvernik /V /FO LIST\r\n",
                                "kind: lite version (chosen in the window)\r\n",
                                "found: yes\r\n",
                                "port: COM3\r\n",
                                "firmware version: 2.07\r\n",
                                "mode: Roaming\r\n",
                                "masked: nothing",
                                "    [Setting]\r\n    Reboot=0\r\n    ScanTime=5\r\n",
                                "Dll Version : 3.1.4\r\n",
                                "End of report\r\n"}) {
        EXPECT_TRUE(Has(report, section)) << section;
    }
    EXPECT_EQ("Support report written: " + folder + names[0], libs().LogTexts()[libs().LogTexts().size() - 2]);
    EXPECT_EQ("Command line: Exit code 0: done", libs().LogTexts().back());
}

// The system's CreateFile with the access list, from inside a fake of the seam.
void* RealCreateReport(const std::wstring& path, const char* sddl) {
    const ScopedFake real(seams::createReport, nullptr);
    return seams::createReport(path, sddl);
}

// The report names people and computers: its head says so, and its file is made with an access list of its own for
// administrators, SYSTEM and its owner. What is checked is that the list is handed to CreateFile; that Windows then
// keeps everybody else out rests on its documentation (CollectCommand.cpp).
TEST_F(Collect, ReportSaysWhatItHoldsAndIsMadeForAdministratorsOnly) {
    std::vector<std::string> asked;
    const ScopedFake recorded(seams::createReport, [&asked](const std::wstring& path, const char* sddl) {
        asked.push_back(sddl);
        return RealCreateReport(path, sddl);
    });
    BoxThere(1);
    EXPECT_EQ(0, Run({"/collect", "/wait:1"}));
    EXPECT_EQ((std::vector<std::string>{"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;OW)"}), asked);
    const std::string report = Report();
    EXPECT_EQ(0u, report.find(std::string("Halvernik support report\r\n") + kReportNotice)) << report.substr(0, 600);
    for (const char* word : {"computer's name", "account", "IP and MAC addresses", "settings", "end of the log",
                             "Read it before you send it on"}) {
        EXPECT_NE(std::string::npos, std::string(kReportNotice).find(word)) << word;
    }

    // The system's call made the file with that list (it makes none when the text does not convert). Wine 8 keeps
    // no list given to CreateFile: the file reads back as every file of its account does,
    // "D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-0-0-0-1000)", so reading it back here would test Wine.
}

// A list the system cannot make is no report with the folder's list instead: nothing is written.
TEST_F(Collect, ReportWhoseAccessListCannotBeMadeIsNotWritten) {
    const ScopedFake unconvertible(seams::createReport, [](const std::wstring& path, const char*) {
        return RealCreateReport(path, "D:(not an access list)");
    });
    EXPECT_EQ(kExitReportNotWritten, Run({"/collect", "/wait:1"}));
    for (const std::string& name : FilesIn(folder)) {
        EXPECT_EQ(std::string::npos, name.find("support")) << name;
    }
}

TEST_F(Collect, EachSectionThatCannotBeReadSaysWhyAndTheReportIsStillWritten) {
    versions.erase("Ostivar.exe");
    failures["Nimbrel.dll"] = {"no version resource", 1813};
    failures["Halvernik.ini"] = {"the file cannot be opened", ERROR_SHARING_VIOLATION};
    failures["Halvernik.Log"] = {"the file cannot be opened", ERROR_ACCESS_DENIED};
    const ScopedFake unreadable(seams::accessList, [](const std::string&) {
        return SystemReading::Failed("the access list cannot be read", ERROR_ACCESS_DENIED);
    });
    libs().runAnswer = [](const std::string& program, const std::string& parameters) {
        if (program.find("schtasks") != std::string::npos) {
            return RunResult::NotStarted(ERROR_FILE_NOT_FOUND);
        }
        return parameters.rfind("qc ", 0) == 0 ? RunResult::Exited(1060, "The specified service does not exist")
                                               : RunResult::Exited(0);
    };
    libs().serviceAnswer = [](const std::string&) { return ServiceReading::Unknown("OpenService", ERROR_ACCESS_DENIED); };
    // No box: the search says so, and it is no failure of the report.
    EXPECT_EQ(0, Run({"/collect:" + folder + "r.txt", "/kind:hinge", "/wait:1"}));
    const std::string report = Report();
    for (const char* section :
         {"Ostivar.exe: missing\r\n", "Nimbrel.dll: not read: no version resource (error 1813)\r\n",
          "SDDL: not read: the access list cannot be read (error 5)\r\n",
          "text: not read: the file cannot be opened (error 32)\r\n",
          "Halvernik.Log: not read: the file cannot be opened (error 5)\r\n", "Halvernik.Log.1: missing\r\n",
          "exit code: 1060\r\n    The specified service does not exist\r\n",
          "state: not read: OpenService failed (error 5)\r\n",
          "start type: not read: OpenService failed (error 5)\r\n",
          "result: not read: the program could not be started (error 2)\r\n",
          "kind: hinge type (given with /kind:)\r\n", "found: no\r\n"}) {
        EXPECT_TRUE(Has(report, section)) << section;
    }
}

// The log's last 256 KB: Halvernik.Log.1 fills what a short Halvernik.Log leaves, each from a line start.
TEST_F(Collect, LogTailReachesIntoThePreviousLogOnlyWhenTheLogIsShort) {
    const std::string line(99, 'x');
    std::string previous = "first line\r\n";
    while (previous.size() < kReportLogBytes + 5000) {
        previous += line + "\r\n";
    }
    previous += "last of the previous\r\n";
    const std::string shortLog = "short log's line\r\n";
    const struct {
        const char* name;
        std::string log;
        bool previousShown;
    } cases[] = {
        {"short log", shortLog, true},
        {"full log", std::string(kReportLogBytes, 'y') + "\r\ntail\r\n", false},
    };
    for (const auto& c : cases) {
        files["Halvernik.Log"] = c.log;
        files["Halvernik.Log.1"] = previous;
        EXPECT_EQ(0, Run({"/collect:" + folder + "r.txt", "/kind:lite", "/wait:1"})) << c.name;
        const std::string report = Report();
        const std::size_t previousSection = report.find("\r\n== Halvernik.Log.1 (end) ==\r\n");
        const std::size_t currentSection = report.find("\r\n== Halvernik.Log (end) ==\r\n");
        ASSERT_NE(std::string::npos, currentSection) << c.name;
        EXPECT_EQ(c.previousShown, previousSection != std::string::npos) << c.name;
        if (c.previousShown) {
            const std::string shown = report.substr(previousSection, currentSection - previousSection);
            EXPECT_EQ(std::string::npos, shown.find("first line")) << c.name;
            EXPECT_NE(std::string::npos, shown.find("==\r\n" + line + "\r\n")) << "begins at a line start";
            EXPECT_NE(std::string::npos, shown.find("last of the previous\r\n")) << c.name;
            EXPECT_LE(shown.size(), kReportLogBytes - shortLog.size() + 64) << c.name;
            EXPECT_NE(std::string::npos, report.find("==\r\n" + shortLog, currentSection)) << c.name;
        } else {
            EXPECT_NE(std::string::npos, report.find("==\r\ntail\r\n", currentSection)) << "cut line dropped";
            EXPECT_TRUE(Has(report, "Halvernik.Log: last 6 of 262152 bytes\r\n")) << c.name;
        }
        DeleteFileA((folder + "r.txt").c_str());
    }
}

// The task's line is the Task Scheduler's own answer, whatever schtasks printed (in the system's language) or how it
// ended; its text stays in the report for people.
TEST_F(Collect, TaskLineIsTheSchedulersAnswerNotTheQuerysText) {
    const RunResult listed =
        RunResult::Exited(0, "\r\nFolder: \\\r\nTaskName:      \\Halvernik\r\nStatus:        Bereit\r\n");
    const RunResult notFound = RunResult::Exited(1, "FEHLER: Das System kann die angegebene Datei nicht finden.\r\n");
    const struct {
        const char* name;
        RunResult query;
        TaskReading reading;
        const char* verdict;
        bool rights = true;
    } cases[] = {
        {"registered", listed, {TaskPresence::kThere, ""}, "task: registered\r\n"},
        {"registered, the query refused",
         RunResult::Exited(1, "FEHLER: Zugriff verweigert\r\n"),
         {TaskPresence::kThere, ""},
         "task: registered\r\n"},
        {"none", notFound, {TaskPresence::kGone, ""}, "task: none\r\n"},
        {"the scheduler not running",
         notFound,
         {TaskPresence::kUnknown, "connecting to the Task Scheduler failed (0x80041315)"},
         "task: unknown (the Task Scheduler did not tell: connecting to the Task Scheduler failed (0x80041315))\r\n"},
        {"schtasks cannot be started",
         RunResult::NotStarted(ERROR_FILE_NOT_FOUND),
         {TaskPresence::kGone, ""},
         "task: none\r\n"},
        // A standard user's report: the scheduler shows them no administrator's task.
        {"none seen without administrator rights",
         notFound,
         {TaskPresence::kGone, ""},
         "task: unknown (the Task Scheduler did not tell: an administrator's task is shown only to a process with "
         "administrator rights, and this one runs without them)\r\n",
         false},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        libs().taskReads.clear();
        libs().runAnswer = [&c](const std::string& program, const std::string&) {
            return program.find("schtasks") != std::string::npos ? c.query : RunResult::Exited(0);
        };
        libs().taskAnswer = [&c](const std::string&) { return c.reading; };
        libs().adminRights = c.rights;
        EXPECT_EQ(0, Run({"/collect:" + folder + "r.txt", "/kind:lite", "/wait:1"}));
        const std::string report = Report();
        EXPECT_TRUE(Has(report, "query: schtasks.exe /query /TN Halvernik /V /FO LIST\r\n")) << report;
        EXPECT_TRUE(Has(report, c.verdict)) << report;
        EXPECT_EQ(std::vector<std::string>{"Halvernik"}, libs().taskReads);
        DeleteFileA((folder + "r.txt").c_str());
    }
}

TEST_F(Collect, BoxPartLeftOutBesideAnotherCopyOrWithoutAKind) {
    const struct {
        const char* name;
        bool anotherCopy;
        int module;
        const char* line;
    } cases[] = {
        {"another copy", true, 2, "box: not read: another copy of Halvernik is running and holds the box's port\r\n"},
        {"no kind", false, 0, "box: not read: no box kind chosen yet (give /kind:hinge or /kind:lite)\r\n"},
    };
    for (const auto& c : cases) {
        fakes::Reset();
        libs().curPath = folder;
        libs().Ini("Status", "Module") = c.module;
        BoxThere(0);
        std::vector<std::string> marks;
        const ScopedFake scripted(
            seams::instanceMark,
            c.anotherCopy ? fakes::ScriptedMarks({{fakes::kInstanceMark, fakes::OtherMark::kThisVersion}}, &marks)
                          : nullptr);
        EXPECT_EQ(0, Run({"/collect"})) << c.name;
        const std::string report = Report();
        EXPECT_TRUE(Has(report, c.line)) << c.name;
        EXPECT_TRUE(Has(report, "== Settings file ==")) << c.name;
        EXPECT_EQ(0u, libs().Count("fnKVX3RoamStatus")) << c.name;
        for (const std::string& name : FilesIn(folder)) {
            DeleteFileA((folder + name).c_str());
        }
    }
}

// Nowhere to write: exit code 13, one line that says why, no report and no temporary file, and no box search.
TEST_F(Collect, ReportThatCannotBeWrittenLeavesNoFile) {
    const struct {
        const char* name;
        std::string curPath;
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {"folder missing",
         folder,
         {"/collect:" + folder + "no such folder\\r.txt"},
         "The report cannot be written to " + folder + "no such folder\\r.txt: "},
        {"a folder given", folder, {"/collect:" + folder}, "The report cannot be written to "},
        {"log's folder missing",
         folder + "gone\\",
         {"/collect"},
         "The folder of Halvernik.Log takes no file: give one elsewhere, for example "
         "/collect:%TEMP%\\Halvernik-support.txt"},
    };
    for (const auto& c : cases) {
        fakes::Reset();
        libs().curPath = c.curPath;
        libs().Ini("Status", "Module") = 2;
        BoxThere(0);
        EXPECT_EQ(13, Run(c.arguments)) << c.name;
        const auto lines = libs().LogTexts();
        ASSERT_GE(lines.size(), 2u) << c.name;
        EXPECT_TRUE(Has(lines[lines.size() - 2], c.line)) << c.name << ": " << lines[lines.size() - 2];
        EXPECT_EQ("Command line: Exit code 13: report not written", lines.back()) << c.name;
        EXPECT_TRUE(FilesIn(folder).empty()) << c.name;
        EXPECT_EQ(0u, libs().Count("fnKVX3RoamStatus")) << c.name;
    }
}

// A file of the report's name is never replaced, also not one that appears while the report is made: exit code 13,
// a line that says it already exists, the file keeps its bytes and no temporary file is left.
TEST_F(Collect, ExistingFileIsNeverReplaced) {
    const std::string theirs = "[Status]\r\nModule=1\r\n";
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> arguments;
        bool appearsMeanwhile;  // written by someone else while the report's sections are read
    } cases[] = {
        {"the settings typed as the report's file", "Halvernik.ini", {"/collect:" + folder + "Halvernik.ini"}, false},
        {"the default name already taken", "Halvernik-support-PC7-20261216-230000.txt", {"/collect"}, false},
        {"a file that appears meanwhile", "r.txt", {"/collect:" + folder + "r.txt"}, true},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fakes::Reset();
        libs().curPath = folder;
        libs().Ini("Status", "Module") = 2;
        BoxThere(0);
        const std::string path = folder + c.file;
        if (c.appearsMeanwhile) {
            libs().runAnswer = [&](const std::string& program, const std::string&) {
                if (program.find("schtasks") != std::string::npos) {
                    std::ofstream(path, std::ios::binary) << theirs;
                }
                return RunResult::Exited(0);
            };
        } else {
            std::ofstream(path, std::ios::binary) << theirs;
        }
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("/wait:1");
        EXPECT_EQ(13, Run(arguments));
        const auto lines = libs().LogTexts();
        ASSERT_GE(lines.size(), 2u);
        const std::string& line = lines[lines.size() - 2];
        EXPECT_EQ(0u,
                  line.rfind("The report cannot be written to " + path +
                                 ": a file of that name already exists and is not replaced: give another name (error ",
                             0))
            << line;
        EXPECT_EQ(std::string::npos, line.find("takes no file")) << "the place is fine";
        EXPECT_EQ("Command line: Exit code 13: report not written", lines.back());
        EXPECT_EQ(theirs, ReadFileText(path));
        EXPECT_EQ(std::vector<std::string>{c.file}, FilesIn(folder));
        EXPECT_EQ(c.appearsMeanwhile, libs().Count("fnKVX3RoamStatus") > 0)
            << "an existing file is told before the box is searched for";
        DeleteFileA(path.c_str());
    }
}

// A path beyond the code page reaches the file system as the caller wrote it (through the ANSI calls a letter the code
// page lacks became '?', and a fullwidth quotation mark a '"'): the file has that name, the JSON names it exactly,
// and the lines and the log show what the code page lacks as '?'.
TEST_F(Collect, PathBeyondTheCodePageIsWrittenUnderItsOwnName) {
    BoxThere(1);
    // Devanagari (in no code page the tests run under), Greek, a fullwidth quotation mark, and a letter whose second
    // byte in code page 932 is 0x5C, the backslash.
    const std::string name = "Bericht-\xE0\xA4\x95\xCE\x91\xEF\xBC\x82\xE8\xA1\xA8.txt";
    const std::wstring path = fnWideFromProgramText(folder) + fnWideText(name);
    std::string printed;
    const ScopedFake<void(void*, const std::string&)> door(
        seams::commandOutput, [&printed](void*, const std::string& text) { printed += text; });
    EXPECT_EQ(0, Run({"/collect:" + folder + name, "/wait:1", "/json"}));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    EXPECT_NE(std::string::npos, printed.find("\"report\":\"" + fnJsonEscape(fnUtf16(path)) + "\"")) << printed;
    EXPECT_NE(std::string::npos, fnJsonEscape(fnUtf16(path)).find("\\u0915\\u0391\\uff02\\u8868.txt"));
    const std::string shown = fnProgramText(path);
    EXPECT_NE(std::string::npos, shown.find('?')) << shown;
    EXPECT_EQ("Support report written: " + shown, libs().LogTexts()[libs().LogTexts().size() - 2]);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_TRUE(FilesIn(folder).empty()) << "no temporary file is left";
}

}  // namespace
