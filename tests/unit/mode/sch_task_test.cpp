// Resume task: launcher copy, definition rewrite on disk, tool and scheduler runs, log lines, removal.
#include <algorithm>
#include <fstream>
#include <functional>

#include "AppState.h"
#include "CaseTrace.h"
#include "Framework.h"
#include "ModeTestRig.h"
#include "OwnedHandle.h"
#include "ProgramFolder.h"
#include "RestartGuard.h"
#include "SchTask.h"
#include "TaskPresence.h"
#include "TestFiles.h"
#include "TrialFolder.h"

namespace {

using modetest::ModeTest;

// The window's notice: the fake framework keeps every message box's text.
void ShowBox(const std::string& text) {
    AfxMessageBox(text.c_str());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SystemFolder() {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    return system;
}

// The Task Scheduler's answers.
const TaskReading kStillThere{TaskPresence::kThere, std::string()};
const TaskReading kGone{TaskPresence::kGone, std::string()};
TaskReading Unknown(const char* why) {
    return {TaskPresence::kUnknown, why};
}

class SchTaskTest : public ModeTest {
protected:

    // What the launcher copy is copied from; without it no task is registered.
    void PlaceLauncher(const std::string& in) { WriteFile(in + "Pendrill.exe", "launcher"); }

    // A line composed beforehand and logged with its own length as the bound: level 2 for outside programs,
    // level 1 for the registration's failure.
    static std::string RunLine(const std::string& text) { return ComposedLine(2, text); }
    static std::string FailureLine(const std::string& why) {
        return ComposedLine(1, "Schedule create failed, no restart: " + why);
    }
    static std::string ComposedLine(int level, const std::string& text) {
        return "6|" + std::to_string(level) + "|" + std::to_string(text.size()) + "|%s|" + text;
    }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        for (const fakes::LogLine& l : libs().log) {
            lines.push_back(std::to_string(l.logLevel) + "|" + std::to_string(l.messageLevel) + "|" +
                            std::to_string(l.bound) + "|" + l.format + "|" + l.text);
        }
        return lines;
    }

    const fakes::ProgramFolder scratch{"halvernik-task-"};
    const std::string folder = scratch.Path();
    const std::string definition = folder + "Halvernik.xml";
};

TEST_F(SchTaskTest, RegistrationRewritesRunsTheToolPausesThenCreatesTheTaskWithReplace) {
    WriteFile(definition, "<Task>\n    <Arguments>/old</Arguments>\n</Task>");
    PlaceLauncher(folder);
    EXPECT_TRUE(fnSetSchTask(folder.c_str(), false, ShowBox));

    EXPECT_EQ(fakes::ReadFileText(definition), "<Task>\r\n    <Arguments> /file:\"" + folder +
                                        "Halvernik.exe\"</Arguments>\r\n</Task>\r\n");
    EXPECT_FALSE(Exists(definition + "New"));

    ASSERT_EQ(runs.size(), 2u);
    // The tool gets the bare file name and the program folder as its working folder.
    EXPECT_EQ(runs[0].program, folder + "Ostivar.exe");
    EXPECT_EQ(runs[0].parameters, "Halvernik.xml");
    EXPECT_EQ(runs[0].workingFolder, folder);
    EXPECT_EQ(runs[0].sleepsBefore, 0u);
    EXPECT_EQ(runs[1].program, SystemFolder() + "\\schtasks.exe");
    EXPECT_EQ(runs[1].parameters, "/Create /TN Halvernik /XML \"" + folder + "Halvernik.xml\" /F");
    EXPECT_EQ(runs[1].sleepsBefore, 1u);
    EXPECT_EQ(libs().sleeps, std::vector<DWORD>{1000});

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "6|3|50|fnSetSchTask in|fnSetSchTask in",
                              "6|3|50|fnModifyXml in|fnModifyXml in",
                              RunLine("Run Ostivar.exe Halvernik.xml : exit code 0"),
                              "6|3|50|fnModifyXml exit|fnModifyXml exit",
                              "6|2|1024|%s|Schedule create : schtasks " + runs[1].parameters,
                              RunLine("Run schtasks.exe " + runs[1].parameters + " : exit code 0"),
                              "6|3|50|fnSetSchTask exit|fnSetSchTask exit",
                          }));
}

TEST_F(SchTaskTest, LauncherCopyReplacesAnOlderOneAndRemovalDeletesIt) {
    WriteFile(definition, "");
    WriteFile(folder + "Pendrill.exe", "new launcher");
    WriteFile(kLauncherCopyPath, "old launcher, longer than the new one");
    fnSetSchTask(folder.c_str(), false, ShowBox);
    EXPECT_EQ(fakes::ReadFileText(kLauncherCopyPath), "new launcher");

    runs.clear();
    fnDelSchTask();
    EXPECT_FALSE(Exists(kLauncherCopyPath));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, SystemFolder() + "\\schtasks.exe");
    EXPECT_EQ(runs[0].parameters, "/delete /TN Halvernik /F");
    EXPECT_EQ(LogLines().back(), RunLine("Run schtasks.exe /delete /TN Halvernik /F : exit code 0"));
    EXPECT_EQ(g_bResumeTaskRemoved, 1);
}

TEST_F(SchTaskTest, RemovalWithoutALauncherCopyLogsTheFailure) {
    fnDelSchTask();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{RunLine("Run schtasks.exe /delete /TN Halvernik /F : exit code 0"),
                                                    "6|2|50|Delete batch file error|Delete batch file error"}));
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(g_bResumeTaskRemoved, 1) << "nothing is left to remove";
}

// schtasks also refuses to delete a task that is not there, and its exit code does not say which: only the Task
// Scheduler's "no such task" lets Run go back to 0. A task it still has, or one it cannot tell about (not running,
// access denied), keeps Run at 1 with a line that says so.
TEST_F(SchTaskTest, RemovalThatSchtasksRefusesCountsOnlyWhenTheSchedulerSaysTheTaskIsGone) {
    const struct {
        const char* name;
        TaskReading reading;
        int run;           // Run afterwards
        const char* left;  // what the line says is left
    } cases[] = {
        {"task still registered", kStillThere, 1, "schtasks exit code 5, the Task Scheduler still has it"},
        {"task already gone (an earlier try, or by hand)", kGone, 0, ""},
        {"scheduler not running", Unknown("connecting to the Task Scheduler failed (0x80041315)"), 1,
         "schtasks exit code 5, the Task Scheduler cannot tell whether it is still there: connecting to the Task "
         "Scheduler failed (0x80041315)"},
        {"task not readable for this account", Unknown("reading the task failed (0x80070005)"), 1,
         "schtasks exit code 5, the Task Scheduler cannot tell whether it is still there: reading the task failed "
         "(0x80070005)"},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        fnResetRemovalState();
        g_bResumeTaskRemoved = 0;
        runs.clear();
        libs().log.clear();
        libs().taskReads.clear();
        libs().Ini("Status", "Run") = 1;
        libs().runAnswer = [](const std::string&, const std::string&) { return RunResult::Exited(5); };
        libs().taskAnswer = [&c](const std::string&) { return c.reading; };
        fnClearRunMark();
        ASSERT_EQ(runs.size(), 1u) << "the delete, and no schtasks query";
        EXPECT_EQ(runs[0].parameters, "/delete /TN Halvernik /F");
        EXPECT_EQ(libs().taskReads, std::vector<std::string>{"Halvernik"});
        EXPECT_EQ(libs().IniOr("Status", "Run", 99), c.run);
        const std::vector<std::string> lines = LogLines();
        const std::string told = ComposedLine(1, std::string("Run stays 1, not removed: the task \"Halvernik\" (") +
                                                     c.left + "); the next start tries again");
        EXPECT_EQ(c.run == 1, std::find(lines.begin(), lines.end(), told) != lines.end()) << told;
    }
}

// The check's trial task, whose delete schtasks refuses, is left behind unless the Task Scheduler says it is gone.
TEST_F(SchTaskTest, TrialTaskWhoseDeleteIsRefusedIsLeftUnlessTheSchedulerSaysItIsGone) {
    WriteFile(definition, "<Task>\r\n    <Arguments>/old</Arguments>\r\n</Task>\r\n");
    const std::string trialName = "Halvernik-check-" + std::to_string(GetCurrentProcessId());
    const struct {
        const char* name;
        TaskReading reading;
        std::string cleanup;
    } cases[] = {
        {"gone after all", kGone, ""},
        {"still registered", kStillThere,
         "the task \"" + trialName +
             "\" could not be deleted (schtasks exit code 5, the Task Scheduler still has it): delete it by hand"},
        {"the scheduler cannot tell", Unknown("opening the Task Scheduler's root folder failed (0x80070005)"),
         "the task \"" + trialName +
             "\" could not be deleted (schtasks exit code 5, the Task Scheduler cannot tell whether it is still "
             "there: opening the Task Scheduler's root folder failed (0x80070005)): delete it by hand"},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        libs().taskReads.clear();
        bool registered = false;
        libs().runAnswer = [&registered](const std::string&, const std::string& parameters) {
            registered = registered || parameters.rfind("/Create", 0) == 0;
            return RunResult::Exited(parameters.rfind("/delete", 0) == 0 ? 5 : 0);
        };
        // No such task before the registration (the name is free), then the case's answer.
        libs().taskAnswer = [&](const std::string&) { return registered ? c.reading : kGone; };
        const DefinitionTrial trial = fnTryDefinition(folder.c_str(), "PC7\\op");
        EXPECT_EQ(trial.problem, "");
        EXPECT_EQ(trial.cleanupProblem, c.cleanup);
        EXPECT_EQ(libs().taskReads, (std::vector<std::string>{trialName, trialName}));
    }
}

// Ends the ceiling's bookkeeping with the test, as the command line ends it with its run.
struct CeilingReset {
    ~CeilingReset() { fnSetRunCeiling(0); }
};

// The trial's files lie in a folder made new for this run in the program folder, for SYSTEM and the administrators
// only; the tool runs there. Whatever becomes of the steps, the task is deleted (also after the ceiling ended its
// registration) and the folder goes with the files this run made, the tool's halfway copy too.
TEST_F(SchTaskTest, TrialLivesInAFolderOfItsOwnThatGoesWithEverythingItMade) {
    WriteFile(definition, "<Task>\r\n    <Arguments>/old</Arguments>\r\n</Task>\r\n");
    const std::string name = "Halvernik-check-" + std::to_string(GetCurrentProcessId());
    const std::string place = folder + name + "\\";
    const struct {
        const char* name;
        RunResult tool;
        RunResult create;
        const char* problem;
        std::vector<std::string> commands;  // schtasks' parameters, in order
    } cases[] = {
        {"all accepted", RunResult::Exited(0), RunResult::Exited(0), "",
         {"/Create /TN " + name + " /XML \"" + place + name + ".xml\" /F", "/delete /TN " + name + " /F"}},
        {"the tool ended at the ceiling halfway", RunResult::TimedOut(true), RunResult::Exited(0),
         "Ostivar.exe had not ended after", {}},
        {"the registration ended at the ceiling", RunResult::Exited(0), RunResult::TimedOut(true),
         "schtasks refused it: had not ended after",
         {"/Create /TN " + name + " /XML \"" + place + name + ".xml\" /F", "/delete /TN " + name + " /F"}},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        const CeilingReset ceiling;
        runs.clear();
        std::string sddl;
        const ScopedFake<unsigned long(const std::wstring&, const char*)> made(
            seams::createFolder, [&sddl](const std::wstring& path, const char* given) -> unsigned long {
                sddl = given;
                return CreateDirectoryW(path.c_str(), nullptr) ? 0 : GetLastError();
            });
        std::vector<std::string> schtasks;
        libs().runAnswer = [&](const std::string& program, const std::string& parameters) {
            if (program.find("Ostivar.exe") != std::string::npos) {
                // The tool finds the bare file name in its working folder, and leaves its copy when it is ended.
                EXPECT_EQ(runs.back().workingFolder, place);
                EXPECT_EQ(parameters, name + ".xml");
                EXPECT_TRUE(Exists(place + parameters));
                WriteFile(place + parameters + ".ostivar", "halfway");
                return c.tool;
            }
            schtasks.push_back(parameters);
            return parameters.rfind("/Create", 0) == 0 ? c.create : RunResult::Exited(0);
        };
        const DefinitionTrial trial = fnTryDefinition(folder.c_str(), "PC7\\op");
        EXPECT_EQ(sddl, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
        EXPECT_EQ(trial.taskName, name);
        EXPECT_EQ(trial.problem.rfind(c.problem, 0), 0u) << trial.problem;
        EXPECT_EQ(trial.cleanupProblem, "");
        EXPECT_EQ(schtasks, c.commands);
        EXPECT_FALSE(Exists(place)) << "the trial's folder is gone";
        EXPECT_EQ(fakes::ReadFileText(definition), "<Task>\r\n    <Arguments>/old</Arguments>\r\n</Task>\r\n");
    }
}

// A name that is taken (a folder of that name in the program folder, or a task registered under it: another check,
// one ended halfway, or anybody's) is passed over and left as it is; a folder that cannot be made, or a scheduler that
// cannot tell, registers nothing and says why.
TEST_F(SchTaskTest, TrialTakesOverNothingThatIsThereAlready) {
    WriteFile(definition, "<Task>\r\n    <Arguments>/old</Arguments>\r\n</Task>\r\n");
    const std::string first = "Halvernik-check-" + std::to_string(GetCurrentProcessId());
    const std::string second = first + "-2";
    const struct {
        const char* name;
        bool folderThere;
        TaskReading firstTask;  // the Task Scheduler's answer for the first name
        unsigned long makeError;  // the folder's making, 0: as the system answers
        const char* problem;    // the start of the problem; empty: registered under the second name
    } cases[] = {
        {"a folder of the first name", true, kGone, 0, ""},
        {"a task of the first name", false, kStillThere, 0, ""},
        {"the scheduler cannot tell", false, Unknown("connecting to the Task Scheduler failed (0x80041315)"), 0,
         "the Task Scheduler cannot tell whether a task \"Halvernik-check-"},
        {"the program folder takes no folder", false, kGone, ERROR_ACCESS_DENIED,
         "the trial's folder "},
        {"the program folder's path is too long", false, kGone, ERROR_FILENAME_EXCED_RANGE, "the trial's folder "},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        runs.clear();
        const std::string planted = folder + first;
        if (c.folderThere) {
            CreateDirectoryA(planted.c_str(), nullptr);
            WriteFile(planted + "\\" + first + ".xml", "<Task>planted</Task>");
        }
        libs().taskAnswer = [&](const std::string& task) { return task == first ? c.firstTask : kGone; };
        const ScopedFake<unsigned long(const std::wstring&, const char*)> made(
            seams::createFolder, [&c](const std::wstring& path, const char*) -> unsigned long {
                if (c.makeError) {
                    return c.makeError;
                }
                return CreateDirectoryW(path.c_str(), nullptr) ? 0 : GetLastError();
            });
        const DefinitionTrial trial = fnTryDefinition(folder.c_str(), "PC7\\op");
        if (*c.problem) {
            EXPECT_EQ(trial.problem.rfind(c.problem, 0), 0u) << trial.problem;
            EXPECT_TRUE(runs.empty()) << "nothing is run";
        } else {
            EXPECT_EQ(trial.problem, "");
            EXPECT_EQ(trial.taskName, second);
            ASSERT_EQ(runs.size(), 3u);
            EXPECT_EQ(runs[0].workingFolder, folder + second + "\\");
            EXPECT_EQ(runs[2].parameters, "/delete /TN " + second + " /F");
        }
        EXPECT_EQ(trial.cleanupProblem, "");
        EXPECT_FALSE(Exists(folder + second));
        if (c.folderThere) {
            EXPECT_EQ(fakes::ReadFileText(planted + "\\" + first + ".xml"), "<Task>planted</Task>") << "not touched";
            DeleteFileA((planted + "\\" + first + ".xml").c_str());
            RemoveDirectoryA(planted.c_str());
        }
        EXPECT_FALSE(Exists(planted));
    }
}

// The trial copy of the launcher in the default profile is open, delete-on-close, while it is judged: it holds the
// launcher's bytes then, and is gone as soon as its handle closes.
TEST_F(SchTaskTest, TrialLauncherCopyIsThereOnlyWhileItsHandleIsOpen) {
    PlaceLauncher(folder);
    std::string seen;
    const ScopedFake<std::optional<ObjectAccess>(const std::string&)> lists(
        seams::objectAccess, [&seen](const std::string& path) {
            if (path == kLauncherCopyPath) {
                // Another reader lets the copy's writer go on writing and deleting.
                OwnedHandle copy(CreateFileA(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
                char bytes[64] = {};
                DWORD got = 0;
                seen = copy && ReadFile(copy.get(), bytes, sizeof(bytes), &got, nullptr)
                           ? std::string(bytes, got)
                           : "error " + std::to_string(GetLastError());
            }
            ObjectAccess access;
            access.owner = kSidAdministrators;
            access.entries.push_back({true, false, kSidAdministrators, 0x1F01FFul});
            return std::optional<ObjectAccess>(access);
        });
    EXPECT_EQ(fnTryLauncherCopy(folder.c_str(), "S-1-5-21-7-7-7-1001"), "");
    EXPECT_EQ(seen, "launcher");
    EXPECT_FALSE(Exists(kLauncherCopyPath));
}

TEST_F(SchTaskTest, RunGoesBackToZeroOnlyOnceTheTaskAndTheCopyAreGone) {
    libs().Ini("Status", "Run") = 1;
    WriteFile(kLauncherCopyPath, "launcher");
    // A transient scheduler failure while the task is still there.
    libs().runAnswer = [](const std::string&, const std::string&) { return RunResult::Exited(1); };
    libs().taskAnswer = [](const std::string&) { return kStillThere; };
    fnDelSchTask();
    EXPECT_FALSE(Exists(kLauncherCopyPath));
    EXPECT_EQ(g_bResumeTaskRemoved, 0);

    // Exit (or the exit tick) tries again; the scheduler still fails: Run stays 1 and the log says what is left.
    libs().log.clear();
    runs.clear();
    fnClearRunMark();
    EXPECT_EQ(libs().IniOr("Status", "Run", 99), 1);
    ASSERT_EQ(runs.size(), 1u) << "the task is tried again; the copy, already gone, is not";
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        ComposedLine(1,
                                     "Run stays 1, not removed: the task \"Halvernik\" (schtasks exit code 1, the "
                                     "Task Scheduler still has it); the next start tries again")),
              lines.end());

    // The next try succeeds.
    libs().runAnswer = nullptr;
    runs.clear();
    fnClearRunMark();
    EXPECT_EQ(libs().IniOr("Status", "Run", 99), 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parameters, "/delete /TN Halvernik /F");

    // Removed once in this run: nothing runs again.
    libs().Ini("Status", "Run") = 1;
    runs.clear();
    fnClearRunMark();
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(libs().IniOr("Status", "Run", 99), 0);
}

TEST_F(SchTaskTest, LauncherCopyHeldByAnotherProgramKeepsRunAtOne) {
    libs().Ini("Status", "Run") = 1;
    WriteFile(kLauncherCopyPath, "launcher");
    HANDLE held = CreateFileA(kLauncherCopyPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    fnClearRunMark();
    CloseHandle(held);
    EXPECT_EQ(libs().IniOr("Status", "Run", 99), 1);
    EXPECT_TRUE(fakes::HasLineStarting(libs().LogTexts(), std::string("Run stays 1, not removed: ") + kLauncherCopyPath));
}

TEST_F(SchTaskTest, DefinitionThatCannotBePreparedRegistersNothing) {
    const struct {
        const char* name;
        bool definition;        // the definition is there
        bool tempIsAFolder;     // the temporary definition cannot be created
        RunResult tool;         // how Ostivar ends
        const char* why;
        std::vector<std::string> boxes;
    } cases[] = {
        {"definition missing", false, false, RunResult::Exited(1), "the definition ", {"Open file fail!"}},
        {"temporary file cannot be created", true, true, RunResult::Exited(0), "the temporary definition ", {}},
        {"tool refuses the definition", true, false, RunResult::Exited(1), "Ostivar.exe exit code 1", {}},
        {"tool missing", true, false, RunResult::NotStarted(2), "Ostivar.exe could not be started (error 2)", {}},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        runs.clear();
        libs().log.clear();
        libs().sleeps.clear();
        libs().messageBoxes.clear();
        DeleteFileA(definition.c_str());
        RemoveDirectoryA((definition + "New").c_str());
        if (c.definition) {
            WriteFile(definition, "<Arguments>x</Arguments>\n");
        }
        if (c.tempIsAFolder) {
            ASSERT_TRUE(CreateDirectoryA((definition + "New").c_str(), nullptr));
        }
        PlaceLauncher(folder);
        libs().runAnswer = [&c](const std::string& program, const std::string&) {
            return program.find("Ostivar") != std::string::npos ? c.tool : RunResult::Exited(0);
        };
        EXPECT_FALSE(fnSetSchTask(folder.c_str(), false, ShowBox));
        EXPECT_EQ(libs().messageBoxes, c.boxes);
        ASSERT_EQ(runs.size(), 1u) << "the tool runs, schtasks does not";
        EXPECT_EQ(runs[0].program, folder + "Ostivar.exe");
        EXPECT_TRUE(libs().sleeps.empty());
        EXPECT_FALSE(Exists(kLauncherCopyPath));
        const std::string failure = fakes::LineStarting(libs().LogTexts(), "Schedule create failed, no restart: ");
        ASSERT_FALSE(failure.empty());
        EXPECT_NE(failure.find(c.why), std::string::npos) << failure;
        if (c.definition && !c.tempIsAFolder) {
            EXPECT_EQ(fakes::ReadFileText(definition).find("<Arguments>x"), std::string::npos) << "rewritten before the tool ran";
        }
    }
}

TEST_F(SchTaskTest, CommandThatWouldBeCutShortByItsBufferIsNotRun) {
    // A shortened path would name another file, so nothing of it runs. 600 characters overflow the tool path's
    // 500-byte buffer; 1000 characters also overflow the scheduler's 1024-byte parameters, which is known before
    // anything is touched: no box, no launcher copy, no registration.
    const std::string folder600 = "C:\\" + std::string(600, 'a') + "\\";
    EXPECT_FALSE(fnModifyXml(folder600.c_str(), ShowBox));
    EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{"Open file fail!"});
    EXPECT_TRUE(runs.empty());

    libs().messageBoxes.clear();
    libs().log.clear();
    const std::string folder1000 = "C:\\" + std::string(1000, 'a') + "\\";
    EXPECT_FALSE(fnSetSchTask(folder1000.c_str(), false, ShowBox));
    EXPECT_TRUE(libs().messageBoxes.empty());
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(LogLines()[1], FailureLine("its command line would not fit 1024 bytes"));
}

TEST_F(SchTaskTest, FailedRegistrationRemovesTheLauncherCopyAgain) {
    WriteFile(definition, "<Arguments>x</Arguments>\n");
    PlaceLauncher(folder);
    libs().runAnswer = [](const std::string& program, const std::string&) {
        return program.find("schtasks") != std::string::npos ? RunResult::Exited(0x80070005) : RunResult::Exited(0);
    };
    EXPECT_FALSE(fnSetSchTask(folder.c_str(), false, ShowBox));
    EXPECT_FALSE(Exists(kLauncherCopyPath));
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), FailureLine("schtasks exit code 2147942405")), lines.end());
}

TEST_F(SchTaskTest, SystemCodePagesGiveCharacterReferences) {
    const struct {
        UINT codePage;
        const char* folder;
        const char* element;
    } cases[] = {
        {1252, "C:\\\xdc" "berwachung\\", " /file:\"C:\\&#xDC;berwachung\\Halvernik.exe\""},
        {1252, "C:\\\x80 & \xe9\\", " /file:\"C:\\&#x20AC; &amp; &#xE9;\\Halvernik.exe\""},
        {932, "C:\\\x83\x5c\x83t\\", " /file:\"C:\\&#x30BD;&#x30D5;\\Halvernik.exe\""},
        {932, "C:\\\xb1\\", " /file:\"C:\\&#xFF71;\\Halvernik.exe\""},
        // UTF-8 as the system's code page (Windows 10 and 11): characters of two to four bytes.
        {65001, "C:\\M\xc3\xbcnchen\\\xe8\xa1\xa8\\", " /file:\"C:\\M&#xFC;nchen\\&#x8868;\\Halvernik.exe\""},
        {65001, "C:\\\xf0\x9f\x98\x80\\", " /file:\"C:\\&#x1F600;\\Halvernik.exe\""},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.folder);
        const AnsiDecoder decode = fnAnsiDecoder(c.codePage);
        EXPECT_EQ(fnArgumentsText(c.folder, decode), c.element);
        EXPECT_TRUE(fnFolderFitsDefinition(c.folder, decode));
    }
    EXPECT_FALSE(fnFolderFitsDefinition("C:\\\x83", fnAnsiDecoder(932)));
    EXPECT_FALSE(fnFolderFitsDefinition("C:\\M\xfcnchen\\", fnAnsiDecoder(65001)));  // 1252 bytes
}

TEST_F(SchTaskTest, DefinitionHeldOpenByAnotherProgramCannotBeOpened) {
    WriteFile(definition, "<Arguments>x</Arguments>\n");
    HANDLE held = CreateFileA(definition.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    fnModifyXml(folder.c_str(), ShowBox);
    CloseHandle(held);
    EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{"Open file fail!"});
    EXPECT_EQ(fakes::ReadFileText(definition), "<Arguments>x</Arguments>\n");
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(SchTaskTest, TemporaryFileThatCannotBeCreatedLeavesTheDefinitionUntouched) {
    const std::string original = "<Task>\n<Arguments>x</Arguments>\n</Task>\n";
    WriteFile(definition, original);
    ASSERT_TRUE(CreateDirectoryA((definition + "New").c_str(), nullptr));
    EXPECT_FALSE(fnModifyXml(folder.c_str(), ShowBox));
    EXPECT_EQ(fakes::ReadFileText(definition), original);
    EXPECT_TRUE(libs().messageBoxes.empty());
    EXPECT_EQ(runs.size(), 1u);  // the tool still runs
}

TEST_F(SchTaskTest, StaleTemporaryFileIsEmptiedFirstAndRemoved) {
    WriteFile(definition, "<a/>\n");
    WriteFile(definition + "New", std::string(4096, 'z'));
    fnModifyXml(folder.c_str(), ShowBox);
    EXPECT_EQ(fakes::ReadFileText(definition), "<a/>\r\n");
    EXPECT_FALSE(Exists(definition + "New"));
}

TEST_F(SchTaskTest, EmptyDefinitionStaysEmptyAndRewritingTwiceIsStable) {
    WriteFile(definition, "");
    fnModifyXml(folder.c_str(), ShowBox);
    EXPECT_EQ(fakes::ReadFileText(definition), "");

    WriteFile(definition, "  <Arguments>a</Arguments><WorkingDirectory>x</WorkingDirectory>");
    fnModifyXml(folder.c_str(), ShowBox);
    const std::string once = fakes::ReadFileText(definition);
    fnModifyXml(folder.c_str(), ShowBox);
    EXPECT_EQ(fakes::ReadFileText(definition), once);
    EXPECT_EQ(once, "  <Arguments> /file:\"" + folder + "Halvernik.exe\"</Arguments>\r\n");
}

TEST_F(SchTaskTest, FolderWithAmpersandIsEscapedInTheDefinitionButNotInTheCommands) {
    const std::string odd = fakes::ScratchFolder("R&D ");
    WriteFile(odd + "Halvernik.xml", "<Arguments></Arguments>\r\n");
    PlaceLauncher(odd);
    fnSetSchTask(odd.c_str(), false, ShowBox);
    std::string escaped;
    for (char c : odd) {
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    EXPECT_EQ(fakes::ReadFileText(odd + "Halvernik.xml"), "<Arguments> /file:\"" + escaped + "Halvernik.exe\"</Arguments>\r\n");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].parameters, "/Create /TN Halvernik /XML \"" + odd + "Halvernik.xml\" /F");
    DeleteFileA((odd + "Halvernik.xml").c_str());
    DeleteFileA((odd + "Pendrill.exe").c_str());
    RemoveDirectoryA(odd.c_str());
}

// The task runs with the highest rights at the next logon: it is registered only for the account that logs on here,
// and only from a folder nobody else may change.
class SchTaskGuardTest : public SchTaskTest {
protected:
    void SetUp() override {
        SchTaskTest::SetUp();
        WriteFile(definition, "<Task>\n  <LogonTrigger>\n    <UserId></UserId>\n  </LogonTrigger>\n<Arguments/>\n");
        PlaceLauncher(folder);
        // The real SID: the scratch folder's access list is the system's and names this account.
        const std::optional<TaskAccounts> real = fnReadTaskAccounts();
        accounts = TaskAccounts{"PC7\\op", real ? real->tokenSid : std::string(), "pc7\\OP"};
        accountsFake.emplace(seams::taskAccounts, [this] { return accounts; });
    }

    bool Registered() const {
        return std::any_of(runs.begin(), runs.end(),
                           [](const modetest::CommandRun& r) { return r.parameters.rfind("/Create", 0) == 0; });
    }

    std::optional<TaskAccounts> accounts;
    std::optional<ScopedFake<std::optional<TaskAccounts>()>> accountsFake;  // from SetUp, after the real read
};

TEST_F(SchTaskGuardTest, SameAccountNamesItAsTheTriggersUser) {
    EXPECT_TRUE(fnSetSchTask(folder.c_str(), false, ShowBox));
    EXPECT_TRUE(Registered());
    EXPECT_NE(fakes::ReadFileText(definition).find("    <UserId>PC7\\op</UserId>\r\n"), std::string::npos) << fakes::ReadFileText(definition);
    EXPECT_TRUE(libs().messageBoxes.empty());
}

TEST_F(SchTaskGuardTest, AnotherAccountOrNoneTakesNoRestart) {
    const struct {
        const char* name;
        std::optional<TaskAccounts> accounts;
        const char* line;
        const char* box;  // null: none
    } cases[] = {
        {"elevated with an administrator's name", TaskAccounts{"PC7\\admin", "S-1-5-21-1-2-3-500", "PC7\\op"},
         "the task would belong to PC7\\admin, not to the logged-on PC7\\op",
         "The computer was not restarted: after a restart, only PC7\\admin could finish the change. Restart the "
         "computer yourself once the box reports the new mode."},
        {"nobody logged on", TaskAccounts{"PC7\\op", "S-1-5-21-1-2-3-1001", ""},
         "the task would belong to PC7\\op, not to the logged-on (nobody)",
         "The computer was not restarted: after a restart, only PC7\\op could finish the change. Restart the "
         "computer yourself once the box reports the new mode."},
        {"accounts unreadable", std::nullopt, "the task's account cannot be read", nullptr},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        runs.clear();
        libs().log.clear();
        libs().messageBoxes.clear();
        accounts = c.accounts;
        EXPECT_FALSE(fnSetSchTask(folder.c_str(), false, ShowBox));
        EXPECT_TRUE(runs.empty()) << "nothing rewritten, run or registered";
        EXPECT_FALSE(Exists(kLauncherCopyPath));
        EXPECT_EQ(LogLines()[1], FailureLine(c.line));
        EXPECT_EQ(libs().messageBoxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    }
}

// Everything that decides what the task runs is read before it is used: the program folder, its files (the
// definition and the tool run on it among them), every folder above it, the launcher copy's folder and the folders
// above that before the copy is written, and the copy right after. The first one another principal may change
// stops the restart, and the operator is told where it is.
TEST_F(SchTaskGuardTest, AnythingOthersCouldChangeTakesNoRestartAndNamesWhereItIs) {
    WriteFile(folder + "KVX3Link.dll", "library");
    WriteFile(folder + "Ostivar.exe", "tool");
    const std::string programFolder = folder.substr(0, folder.size() - 1);
    const std::string temp = programFolder.substr(0, programFolder.rfind('\\'));
    const std::string copyFolder = "c:\\Users\\Default";

    const ObjectAccess safe{kSidAdministrators, true, {{true, false, kSidSystem, 0x1F01FF}}};
    auto with = [&safe](const char* sid, unsigned long mask) {
        ObjectAccess access = safe;
        access.entries.push_back({true, false, sid, mask});
        return access;
    };
    const ObjectAccess modify = with(kSidAuthenticatedUsers, 0x1301BF);
    const ObjectAccess deleteChild = with("S-1-5-32-545", 0x1200A9 | 0x40);
    const ObjectAccess writeDac = with(kSidEveryone, 0x1200A9 | 0x40000);
    ObjectAccess otherOwner = safe;
    otherOwner.owner = "S-1-5-21-1-2-3-1002";

    const std::string program =
        ". Install Halvernik with its installer, or let only administrators change that folder.";
    const std::string launcher = ". Let only administrators change that folder.";
    const std::string start = "The computer was not restarted: other users can change the files in ";
    const std::string otherUser = "S-1-5-21-1-2-3-1002";  // no account has it: its SID text stands for its name
    const struct {
        const char* name;
        std::string path;  // the one object others may change
        ObjectAccess access;
        std::string message;
        std::string line;  // the failure's log line after "Schedule create failed, no restart: "
        std::string end;   // and how it ends, after the principal's name
    } cases[] = {
        {"the program folder", programFolder, modify, start + folder + program,
         "the folder " + folder + " can be changed by ", " (" + programFolder + ")"},
        {"a library", folder + "KVX3Link.dll", modify, start + folder + program,
         "the folder " + folder + " can be changed by ", " (" + folder + "KVX3Link.dll)"},
        {"the definition", folder + "Halvernik.xml", modify, start + folder + program,
         "the folder " + folder + " can be changed by ", " (" + folder + "Halvernik.xml)"},
        {"the tool run on the definition", folder + "Ostivar.exe", otherOwner, start + folder + program,
         "the folder " + folder + " can be changed by ", otherUser + " (" + folder + "Ostivar.exe)"},
        {"a folder above, whose children users may delete", temp, deleteChild, start + temp + program,
         "the folder " + folder + " can be replaced by ", " through " + temp},
        {"the drive's root, whose list everyone may change", "C:\\", writeDac, start + "C:\\" + program,
         "the folder " + folder + " can be replaced by ", " through C:\\"},
        {"the launcher copy's folder, made by another user", copyFolder, otherOwner, start + copyFolder + launcher,
         "the launcher copy's folder " + copyFolder + " can be changed by ", otherUser},
        {"the folder above the launcher copy's", "c:\\Users", deleteChild, start + "c:\\Users" + launcher,
         "the launcher copy's folder " + copyFolder + " can be replaced by ", " through c:\\Users"},
        {"the launcher copy once written", kLauncherCopyPath, modify, start + copyFolder + launcher,
         std::string("the launcher copy ") + kLauncherCopyPath + " can be changed by ", ""},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        runs.clear();
        libs().log.clear();
        libs().messageBoxes.clear();
        const ScopedFake access(seams::objectAccess, [&](const std::string& path) {
            EXPECT_TRUE(runs.empty()) << path << " read after the tool or the scheduler ran";
            return std::optional<ObjectAccess>(path == c.path ? c.access : safe);
        });
        EXPECT_FALSE(fnSetSchTask(folder.c_str(), false, ShowBox));
        EXPECT_TRUE(runs.empty()) << "nothing rewritten, run or registered";
        EXPECT_FALSE(Exists(kLauncherCopyPath)) << "no launcher copy left";
        EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{c.message});
        const std::string line = libs().log[1].text;
        EXPECT_EQ(line.rfind("Schedule create failed, no restart: " + c.line, 0), 0u) << line;
        EXPECT_NE(line.find(c.path), std::string::npos) << line;
        ASSERT_GE(line.size(), c.end.size()) << line;
        EXPECT_EQ(line.substr(line.size() - c.end.size()), c.end) << line;
    }
    DeleteFileA((folder + "KVX3Link.dll").c_str());
    DeleteFileA((folder + "Ostivar.exe").c_str());
}

// A folder that cannot be judged refuses the restart with a log line only: one that names no drive and no share, and
// one whose access list (or that of a folder above it) cannot be read.
TEST_F(SchTaskGuardTest, FolderThatCannotBeJudgedRefusesWithALogLineOnly) {
    const std::string programFolder = folder.substr(0, folder.size() - 1);
    const std::string relative = "halvernik-relative-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(relative.c_str(), nullptr));
    const std::string sid = accounts->tokenSid;
    const struct {
        const char* name;
        std::function<std::optional<RestartRefusal>()> refusal;
        std::string unreadable;  // the object whose access list cannot be read
        std::string line;
    } cases[] = {
        {"a program folder without a drive", [] { return fnFolderRefusal("Halvernik\\", ""); }, "",
         "the program folder Halvernik\\ names no drive and no share"},
        {"a launcher copy's folder without a drive",
         [&] { return fnLauncherFolderRefusal(relative + "\\Pendrill.exe", ""); }, "",
         "the launcher copy's folder " + relative + "\\ names no drive and no share"},
        {"the program folder's list", [&] { return fnFolderRefusal(folder, sid); }, programFolder,
         "the access list of " + programFolder + " cannot be read (error 5)"},
        {"a folder above the program folder's", [&] { return fnFolderRefusal(folder, sid); }, folder.substr(0, 3),
         "the access list of " + folder.substr(0, 3) + " cannot be read (error 5)"},
        {"the launcher copy's folder's list", [&] { return fnLauncherFolderRefusal(kLauncherCopyPath, sid); },
         "c:\\Users\\Default", "the access list of c:\\Users\\Default cannot be read (error 5)"},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        const ScopedFake access(seams::objectAccess, [&c](const std::string& path) -> std::optional<ObjectAccess> {
            if (path == c.unreadable) {
                SetLastError(ERROR_ACCESS_DENIED);
                return std::nullopt;
            }
            return ObjectAccess{kSidAdministrators, true, {{true, false, kSidSystem, 0x1F01FF}}};
        });
        const std::optional<RestartRefusal> refusal = c.refusal();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->logLine, c.line);
        EXPECT_EQ(refusal->message, "");
    }
    RemoveDirectoryA(relative.c_str());
}

// With nothing open to others: each object is read once under its plain name, whatever doubled backslash the folder
// text holds; the launcher copy's folder before the copy is there, the copy after; a folder above that lets users
// create folders (as the root of the system drive does) does not stop the restart.
TEST_F(SchTaskGuardTest, EverythingIsReadOnceInItsPlaceAndCreatingFoldersAboveIsFine) {
    const std::string programFolder = folder.substr(0, folder.size() - 1);
    std::vector<std::string> above;
    for (std::string f = programFolder; f.rfind('\\') > 2;) {
        f.erase(f.rfind('\\'));
        above.push_back(f);
    }
    above.push_back(folder.substr(0, 3));
    std::vector<std::string> expected = {programFolder, folder + "Pendrill.exe", folder + "Halvernik.xml"};
    expected.insert(expected.end(), above.begin(), above.end());
    for (const char* late :
         {"c:\\Users\\Default", "c:\\Users", "c:\\", "c:\\Users\\Default\\Pendrill.exe (copy there)"}) {
        expected.push_back(late);
    }

    const ObjectAccess safe{kSidAdministrators, true, {{true, false, kSidSystem, 0x1F01FF}}};
    ObjectAccess createFolders = safe;
    createFolders.entries.push_back({true, false, kSidAuthenticatedUsers, 0x1200A9 | 0x4 | 0x2});
    std::vector<std::string> parents = above;
    parents.insert(parents.end(), {"c:\\Users", "c:\\"});
    const std::size_t last = programFolder.rfind('\\');
    for (const std::string& given : {folder, folder.substr(0, last) + "\\" + folder.substr(last)}) {
        const fakes::CaseTrace trace(given);
        runs.clear();
        libs().messageBoxes.clear();
        std::vector<std::string> asked;
        const ScopedFake access(seams::objectAccess, [&](const std::string& path) {
            asked.push_back(path + (Exists(kLauncherCopyPath) ? " (copy there)" : ""));
            const bool parent = std::find(parents.begin(), parents.end(), path) != parents.end();
            return std::optional<ObjectAccess>(parent ? createFolders : safe);
        });
        EXPECT_TRUE(fnSetSchTask(given.c_str(), false, ShowBox));
        EXPECT_TRUE(Registered());
        EXPECT_TRUE(libs().messageBoxes.empty());
        EXPECT_EQ(asked, expected);
        DeleteFileA(kLauncherCopyPath);
    }
}

TEST_F(SchTaskGuardTest, SystemAccessListsAreReadForReal) {
    const ScopedFake realAccounts(seams::taskAccounts, nullptr);
    const std::optional<TaskAccounts> real = fnReadTaskAccounts();
    ASSERT_TRUE(real);
    EXPECT_FALSE(real->token.empty());
    EXPECT_EQ(real->tokenSid.rfind("S-1-", 0), 0u);
    // A folder this account made for itself, the folders above it up to the root and the default profile as Wine
    // makes them (owner this account; SYSTEM and this account full control, Everyone read and execute): nobody
    // else may change them.
    EXPECT_FALSE(fnFolderRefusal(folder, real->tokenSid)) << fnFolderRefusal(folder, real->tokenSid)->logLine;
    const auto launcherFolder = fnLauncherFolderRefusal(kLauncherCopyPath, real->tokenSid);
    EXPECT_FALSE(launcherFolder) << launcherFolder->logLine;
}

}  // namespace
