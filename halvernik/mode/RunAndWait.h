// Runs an outside program hidden and waits for it without a time limit.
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
    bool Succeeded() const { return started && exitCode == 0; }
    static RunResult Exited(unsigned long code, std::string printed = std::string()) {
        return {true, code, 0, std::move(printed)};
    }
    static RunResult NotStarted(unsigned long error) { return {false, 0, error, std::string()}; }
};

// Bytes of a program's output that fnRunAndRead keeps; the rest is read and dropped.
constexpr std::size_t kRunOutputLimit = 65536;

// "exit code 5" or "could not be started (error 2)", for log lines.
std::string fnDescribeRun(const RunResult& result);

// workingFolder null: the program inherits Halvernik's current folder. The outcome is also logged on one line
// (level 2) with the program's file name and its parameters.
RunResult fnRunAndWait(const char* program, const char* parameters, const char* workingFolder = nullptr);

// Like fnRunAndWait, for a program whose printed answer is needed (a service query): started directly (not
// through the shell) with its window hidden and its standard output and error in a pipe, read until it ends.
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
}  // namespace seams
