// The hidden command runner for real: it waits for the program, honours the working folder, passes over a
// program that cannot start, and finds system tools in the system folder.
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CaseTrace.h"
#include "OwnedHandle.h"
#include "RunAndWait.h"
#include "TestFiles.h"

namespace {

// The command interpreter the runner starts here. A 32-bit test program on 64-bit Windows starts the 64-bit
// one through Sysnative: the runner does not care which, and where the 32-bit loader is emulated every start of
// a 32-bit program costs a minute or more.
std::string Cmd() {
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        return std::string(windows) + "\\Sysnative\\cmd.exe";
    }
    return fnSystemProgram("cmd.exe");
}

class RunAndWaitTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fakes::ScratchFolder("halvernik-run-");
    }
    void TearDown() override {
        DeleteFileA((folder + "out.txt").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string folder;
};

TEST_F(RunAndWaitTest, ReturnsOnlyAfterTheProgramHasEnded) {
    // The command's output exists as soon as the call returns: the call waited for it (starting a program alone
    // takes longer than a call that does not wait).
    const std::string parameters = "/c echo done> \"" + folder + "out.txt\"";
    fnRunAndWait(Cmd().c_str(), parameters.c_str());
    EXPECT_EQ(fakes::ReadFileText(folder + "out.txt").substr(0, 4), "done");
}

TEST_F(RunAndWaitTest, RunsTheProgramInTheGivenWorkingFolder) {
    fnRunAndWait(Cmd().c_str(), "/c echo here> out.txt", folder.c_str());
    EXPECT_EQ(fakes::ReadFileText(folder + "out.txt").substr(0, 4), "here");
}

TEST_F(RunAndWaitTest, ProgramThatCannotStartSaysSoWithoutABox) {
    const DWORD before = GetTickCount();
    const RunResult result = fnRunAndWait((folder + "missing.exe").c_str(), "Halvernik.xml", folder.c_str());
    EXPECT_LT(GetTickCount() - before, 30000u);  // no error box waited for an answer
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.startError, static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(fnDescribeRun(result), "could not be started (error 2)");

    const RunResult noProgram = fnRunAndWait("", "x");
    EXPECT_FALSE(noProgram.started) << "an empty path starts nothing";
}

TEST_F(RunAndWaitTest, GivesTheProgramsExitCode) {
    for (const unsigned long code : {0ul, 1ul, 1056ul, 5ul}) {
        const std::string parameters = "/c exit " + std::to_string(code);
        const RunResult result = fnRunAndWait(Cmd().c_str(), parameters.c_str());
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, code);
        EXPECT_EQ(result.Succeeded(), code == 0);
    }
}

TEST_F(RunAndWaitTest, ReadsWhatTheProgramPrintsWithoutAConsoleOfItsOwn) {
    // The program runs detached from any console: what it prints reaches the caller through the pipe all the same.
    const RunResult printed = fnRunAndRead(Cmd().c_str(), "/c echo STATE : 4 RUNNING");
    EXPECT_TRUE(printed.Succeeded());
    EXPECT_NE(printed.output.find("STATE : 4 RUNNING"), std::string::npos) << printed.output;

    const RunResult failed = fnRunAndRead(Cmd().c_str(), "/c exit 1060");
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitCode, 1060ul);
    EXPECT_TRUE(failed.output.empty()) << failed.output;
}

// What a command leaves running: a copy of the command interpreter under a name of this test's own, which writes
// started.txt and then runs until the flag file run.flag is gone. Found among the system's processes by that name.
// The programs the runner starts are batch files that start it and end (or hang) once it has started.
class LeftoverTest : public RunAndWaitTest {
protected:
    void SetUp() override {
        RunAndWaitTest::SetUp();
        const std::string id = std::to_string(GetCurrentProcessId());
        leftover = "leftover-" + id + ".exe";
        outer = "outer-" + id + ".exe";
        ASSERT_FALSE(Running()) << "a leftover of an earlier run of this name";
        ASSERT_TRUE(CopyFileA(Cmd().c_str(), (folder + leftover).c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(Cmd().c_str(), (folder + outer).c_str(), FALSE));
        const std::string loop = "@for /l %%i in (1,0,2) do @if not exist \"%~dp0run.flag\" exit 0\r\n";
        const std::string start = "@start \"\" /b \"%~dp0" + leftover + "\" /c \"%~dp0leftover.cmd\"\r\n";
        const std::string untilStarted = "@for /l %%i in (1,0,2) do @if exist \"%~dp0started.txt\" exit 0\r\n";
        Write("leftover.cmd", "@echo started> \"%~dp0started.txt\"\r\n" + loop);
        Write("ends.cmd", start + untilStarted);  // starts the leftover and ends
        Write("hangs.cmd", start + loop);         // starts the leftover and runs on
        // Run by the leftover when the interpreter started it itself, passing on every handle it inherited: it
        // ends the interpreter, so that the runner sees its program end while the leftover runs on.
        Write("orphan.cmd", "@echo started> \"%~dp0started.txt\"\r\n@taskkill /f /im \"" + outer + "\" > nul\r\n" + loop);
    }
    void TearDown() override {
        DeleteFileA((folder + "run.flag").c_str());
        EXPECT_TRUE(Ended()) << "the leftover ends once its flag is gone";
        fnSetRunCeiling(0);
        for (const std::string& name : {leftover, outer, std::string("leftover.cmd"), std::string("ends.cmd"),
                                        std::string("hangs.cmd"), std::string("orphan.cmd"),
                                        std::string("started.txt")}) {
            DeleteFileA((folder + name).c_str());
        }
        RunAndWaitTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text) {
        OwnedHandle file(CreateFileA((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    }
    // A new round: the flag set, nothing started yet.
    void Arm() {
        Write("run.flag", "");
        DeleteFileA((folder + "started.txt").c_str());
    }
    bool HasStarted() const { return GetFileAttributesA((folder + "started.txt").c_str()) != INVALID_FILE_ATTRIBUTES; }
    bool Running() const {
        OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
            if (lstrcmpiA(entry.szExeFile, leftover.c_str()) == 0) {
                return true;
            }
        }
        return false;
    }
    // The leftover has ended, or not within 20 s: ending processes takes the system a moment after the call.
    bool Ended() const {
        for (int tries = 0; tries < 200 && Running(); ++tries) {
            Sleep(100);
        }
        return !Running();
    }
    std::string Batch(const char* name) const { return "/c \"" + folder + name + "\""; }
    std::string leftover;
    std::string outer;
};

TEST_F(LeftoverTest, WhatAProgramLeftRunningEndsWithItWhereAJobCouldTakeIt) {
    struct Case {
        const char* name;
        bool read;
        bool jobAllowed;
    };
    const Case cases[] = {
        {"waited, in a job", false, true},
        {"read, in a job", true, true},
        {"waited, job refused (Windows 7 inside an agent's job)", false, false},
        {"read, job refused (Windows 7 inside an agent's job)", true, false},
    };
    for (const Case& c : cases) {
        const fakes::CaseTrace trace(c.name);
        Arm();
        const ScopedFake job(seams::assignToJob, c.jobAllowed ? std::function<bool(void*, void*)>()
                                                              : [](void*, void*) { return false; });
        const RunResult result = c.read ? fnRunAndRead(Cmd().c_str(), Batch("ends.cmd").c_str())
                                        : fnRunAndWait(Cmd().c_str(), Batch("ends.cmd").c_str());
        EXPECT_TRUE(result.Succeeded()) << fnDescribeRun(result);
        EXPECT_TRUE(HasStarted());
        if (c.jobAllowed) {
            EXPECT_TRUE(Ended()) << "ended with its job";
        } else {
            EXPECT_TRUE(Running()) << "no job could take it: it runs on, as before";
            DeleteFileA((folder + "run.flag").c_str());
            EXPECT_TRUE(Ended());
        }
    }
}

TEST_F(LeftoverTest, AProgramEndedAtTheCeilingTakesWhatItStartedWithIt) {
    for (const bool read : {false, true}) {
        const fakes::CaseTrace trace(read ? "read" : "waited");
        Arm();
        fnSetRunCeiling(3000);
        const RunResult result = read ? fnRunAndRead(Cmd().c_str(), Batch("hangs.cmd").c_str())
                                      : fnRunAndWait(Cmd().c_str(), Batch("hangs.cmd").c_str());
        EXPECT_TRUE(result.timedOut);
        if (!HasStarted()) {
            GTEST_SKIP() << "the system took longer than the ceiling to start the leftover: nothing to end";
        }
        EXPECT_TRUE(Ended());
    }
}

TEST_F(LeftoverTest, WhatAReadStartsInheritsNoHandleButItsOwnPipe) {
    // An agent's output pipe, as Halvernik inherits it: what a read starts must not hold its write end, or the
    // agent waits for the end of its output after Halvernik has ended. The interpreter runs the leftover itself,
    // and the leftover ends the interpreter; without a job the leftover runs on.
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE agentRead = nullptr;
    HANDLE agentWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&agentRead, &agentWrite, &inheritable, 0));
    OwnedHandle reader(agentRead);
    OwnedHandle writer(agentWrite);
    const ScopedFake noJob(seams::assignToJob, [](void*, void*) { return false; });
    Arm();
    const std::string direct = "/c \"\"" + folder + leftover + "\" /c \"" + folder + "orphan.cmd\"\"";

    EXPECT_TRUE(fnRunAndRead((folder + outer).c_str(), direct.c_str()).started);
    ASSERT_TRUE(HasStarted());
    ASSERT_TRUE(Running());
    writer.close();
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(agentRead, nullptr, 0, nullptr, &available, nullptr))
        << "a program the read started still holds the agent's pipe";
    EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), GetLastError());
}

TEST(SystemProgram, LivesInTheSystemFolder) {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(fnSystemProgram("schtasks.exe"), std::string(system) + "\\schtasks.exe");
}

TEST(RunAndWaitSeamTest, FakeRecordsInsteadOfStarting) {
    std::string seen;
    const ScopedFake recorded(seams::runAndWait, [&](const std::string& program, const std::string& parameters,
                                                     const std::string& folder) {
        seen = program + "|" + parameters + "|" + folder;
        return RunResult::Exited(3);
    });
    const RunResult result = fnRunAndWait("C:\\nowhere\\x.exe", nullptr);
    EXPECT_EQ(seen, "C:\\nowhere\\x.exe||");
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 3u);
}

// The command line's ceiling, shortened here: a program that has not ended is ended at the ceiling, and every later
// command of the run is not even started, so that the verb ends with its failure code at once. Without a ceiling
// (the window) nothing changes.
class RunCeilingTest : public RunAndWaitTest {
protected:
    void TearDown() override {
        fnSetRunCeiling(0);
        RunAndWaitTest::TearDown();
    }
    // cmd's counting loop with a step of 0 never ends.
    static constexpr const char* kNeverEnds = "/c for /l %i in (1,0,2) do @rem";
};

TEST_F(RunCeilingTest, ProgramThatOutlivesTheCeilingIsEndedAndLaterOnesAreNotStarted) {
    for (const bool read : {false, true}) {
        fnSetRunCeiling(500);
        const ULONGLONG started = GetTickCount64();
        const RunResult hung = read ? fnRunAndRead(Cmd().c_str(), kNeverEnds) : fnRunAndWait(Cmd().c_str(), kNeverEnds);
        const ULONGLONG took = GetTickCount64() - started;
        EXPECT_TRUE(hung.timedOut) << read;
        EXPECT_TRUE(hung.started) << read;
        EXPECT_FALSE(hung.Succeeded()) << read;
        EXPECT_GE(took, 450u) << read;
        EXPECT_LT(took, 20000u) << read;
        EXPECT_EQ("cmd.exe " + std::string(kNeverEnds), fnRunCeilingPassedBy()) << read;

        const RunResult later = fnRunAndWait(Cmd().c_str(), ("/c echo ran> " + folder + "out.txt").c_str());
        EXPECT_TRUE(later.timedOut) << read;
        EXPECT_FALSE(later.started) << read;
        EXPECT_EQ(1460u, later.startError) << read;
        EXPECT_EQ("", fakes::ReadFileText(folder + "out.txt")) << "not started: " << read;
        EXPECT_EQ("cmd.exe " + std::string(kNeverEnds), fnRunCeilingPassedBy()) << "the first one stays named";
    }
}

// A cleanup (the check's trial task's delete) still runs once a command has outlived the ceiling, with a ceiling of
// its own; the commands after it are still refused, and the first command stays the one named.
TEST_F(RunCeilingTest, CleanupStillRunsAfterTheCeilingWasPassed) {
    fnSetRunCeiling(500);
    std::vector<std::string> started;
    const ScopedFake ran(seams::runAndWait, [&](const std::string&, const std::string& parameters, const std::string&) {
        started.push_back(parameters);
        return parameters == "/Create" || parameters == "/delete hangs" ? RunResult::TimedOut(true)
                                                                        : RunResult::Exited(0);
    });
    EXPECT_TRUE(fnRunAndWait("schtasks.exe", "/Create").timedOut);
    const RunResult cleanup = fnRunCleanup("schtasks.exe", "/delete");
    EXPECT_TRUE(cleanup.Succeeded());
    EXPECT_TRUE(fnRunCleanup("schtasks.exe", "/delete hangs").timedOut);
    const RunResult later = fnRunAndWait("schtasks.exe", "/later");
    EXPECT_FALSE(later.started);
    EXPECT_EQ((std::vector<std::string>{"/Create", "/delete", "/delete hangs"}), started);
    EXPECT_EQ("schtasks.exe /Create", fnRunCeilingPassedBy());

    // A cleanup that is the first to outlive the ceiling counts as any command does.
    fnSetRunCeiling(500);
    EXPECT_TRUE(fnRunCleanup("schtasks.exe", "/delete hangs").timedOut);
    EXPECT_EQ("schtasks.exe /delete hangs", fnRunCeilingPassedBy());
    EXPECT_FALSE(fnRunAndWait("schtasks.exe", "/later").started);
}

TEST_F(RunCeilingTest, ProgramsWithinTheCeilingAndWithoutOneRunAsBefore) {
    for (const unsigned long ceiling : {0ul, 60000ul}) {
        fnSetRunCeiling(ceiling);
        const RunResult printed = fnRunAndRead(Cmd().c_str(), "/c echo STATE : 4 RUNNING& exit 3");
        EXPECT_FALSE(printed.timedOut) << ceiling;
        EXPECT_EQ(3u, printed.exitCode) << ceiling;
        EXPECT_NE(std::string::npos, printed.output.find("STATE : 4 RUNNING")) << ceiling;
        const RunResult waited = fnRunAndWait(Cmd().c_str(), "/c exit 7");
        EXPECT_FALSE(waited.timedOut) << ceiling;
        EXPECT_EQ(7u, waited.exitCode) << ceiling;
        EXPECT_EQ("", fnRunCeilingPassedBy()) << ceiling;
    }
}

}  // namespace
