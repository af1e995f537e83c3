// Runs an outside program hidden and waits for it: without a time limit in the window, up to a ceiling on the
// command line.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "Seam.h"

// What became of one outside program: it ran and ended with an exit code, or the system could not start it.
struct RunResult {
    bool started = false;
    unsigned long exitCode = 0;    // when started
    unsigned long startError = 0;  // when not started: the system's error code
    std::string output;            // fnRunAndRead only: what the program printed (cut at kRunOutputLimit)
    // It had not ended when the ceiling was reached and was ended (started true), or it was not started because an
    // earlier command of this run had outlived the ceiling (started false, startError ERROR_TIMEOUT 1460).
    bool timedOut = false;
    bool Succeeded() const { return started && exitCode == 0 && !timedOut; }
    static RunResult Exited(unsigned long code, std::string printed = std::string()) {
        return {true, code, 0, std::move(printed), false};
    }
    static RunResult NotStarted(unsigned long error) { return {false, 0, error, std::string(), false}; }
    static RunResult TimedOut(bool started, std::string printed = std::string()) {
        return {started, started ? kRunTimedOutCode : 0, started ? 0 : kRunTimedOutCode, std::move(printed), true};
    }
    // ERROR_TIMEOUT: the exit code given to a program ended at the ceiling, and the start error of one not started.
    static constexpr unsigned long kRunTimedOutCode = 1460;
};

// The ceiling of every outside command on the command line: an agent that runs Halvernik gets its answer within a
// time it can know beforehand, even when sc, schtasks or the outside tool hangs.
constexpr unsigned long kCommandLineRunCeilingMs = 5 * 60 * 1000;

// Sets the longest wait for one outside program, in milliseconds; 0 (the window's, and the start value) waits
// without limit. A program that has not ended by then is ended, the call gives RunResult::TimedOut, and every later
// call of this process starts nothing and gives the same, until the ceiling is set again: the verb then ends with
// its failure code at once instead of waiting once more for each command after it. fnRunCleanup alone still runs.
void fnSetRunCeiling(unsigned long milliseconds);
// "5 minutes", "30 s", "500 ms".
std::string fnDurationText(unsigned long milliseconds);
// The first command (program file name and parameters) that outlived the ceiling since it was set, or empty.
std::string fnRunCeilingPassedBy();

// Bytes of a program's output that fnRunAndRead keeps; the rest is read and dropped.
constexpr std::size_t kRunOutputLimit = 65536;

// "exit code 5" or "could not be started (error 2)", for log lines.
std::string fnDescribeRun(const RunResult& result);

// Each program runs in a job of its own where the system allows one: what it starts ends with it (at the latest
// when it has ended, or with it at the ceiling). workingFolder null: the program inherits Halvernik's current folder.
// The outcome is also logged on one line (level 2) with the program's file name and its parameters.
RunResult fnRunAndWait(const char* program, const char* parameters, const char* workingFolder = nullptr);

// Like fnRunAndWait, for a command that undoes what an earlier one of this run may have made (the check's trial task
// after its registration): it runs also once a command has outlived the ceiling, with a ceiling of its own, so that a
// hung registration does not leave its task behind. Outliving its ceiling counts as for any command.
RunResult fnRunCleanup(const char* program, const char* parameters);

// Like fnRunAndWait, for a program whose printed answer is needed (a service query): started directly (not
// through the shell) with its window hidden and its standard output and error in a pipe, read until it ends; it
// inherits only that pipe and an empty input.
// Logged on one line like fnRunAndWait.
RunResult fnRunAndRead(const char* program, const char* parameters);

// Full path of a program in the system folder ("sc.exe" -> "C:\Windows\system32\sc.exe"). A bare name would
// be looked up in the current folder first, where a planted program would win. Empty if the folder is unknown.
std::string fnSystemProgram(const char* fileName);

namespace seams {
// fnRunAndWait's start of the program and its wait (workingFolder empty: Halvernik's current one): sc, schtasks,
// Ostivar and shutdown change the computer, so no test starts them for real.
extern Seam<RunResult(const std::string& program, const std::string& parameters, const std::string& workingFolder)>
    runAndWait;
// fnRunAndRead's start of the program with its output in a pipe, and its reading.
extern Seam<RunResult(const std::string& program, const std::string& parameters)> runAndRead;
// AssignProcessToJobObject for each started program's job: Windows 7 refuses it when Halvernik itself runs in a job
// (an agent's), which Wine never does; the program is then watched and ended alone.
extern Seam<bool(void* job, void* process)> assignToJob;
}  // namespace seams
