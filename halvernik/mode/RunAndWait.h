// Runs an outside program hidden and waits for it without a time limit.
#pragma once

#include <functional>
#include <string>

// workingFolder null: the program inherits Halvernik's current folder.
void fnRunAndWait(const char* program, const char* parameters, const char* workingFolder = nullptr);

// Full path of a program in the system folder ("sc.exe" -> "C:\Windows\system32\sc.exe"). A bare name would
// be looked up in the current folder first, where a planted program would win. Empty if the folder is unknown.
std::string fnSystemProgram(const char* fileName);

// Test seam: when set, fnRunAndWait records the call here instead of starting anything.
using RunAndWaitHook = std::function<void(const std::string& program, const std::string& parameters,
                                          const std::string& workingFolder)>;
void fnSetRunAndWaitHook(RunAndWaitHook hook);
