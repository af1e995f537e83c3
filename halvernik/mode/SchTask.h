// Resume task: launcher copy, the task definition's Arguments line, registration and removal.
#pragma once

#include <windows.h>

#include <string>

#include "ArgumentsRewrite.h"

// folder ends with a backslash (as fnNBOSGetCurPath gives it). True only when the task is registered (schtasks
// ended with exit code 0); otherwise one log line says why, the operator is told where the reason is his to mend
// (the task would belong to another account, or other users can change the program folder), and no launcher
// copy is left behind.
bool fnSetSchTask(const char* folder);
// Rewrites the definition's Arguments lines for the folder and its UserId lines (the logon trigger's user) for the
// account, then runs Ostivar on it. fnModifyXmlFor returns what went wrong (empty when the definition was
// rewritten and the tool ended with 0): a definition that cannot be opened (after the "Open file fail!" box), a
// temporary definition that cannot be written, a move that fails, a tool that cannot start or ends non-zero.
// fnModifyXml takes the account Halvernik runs as and returns whether all went well.
bool fnModifyXml(const char* folder);
std::string fnModifyXmlFor(const char* folder, const std::string& account);
// Removes the task and the launcher copy, or what of them an earlier call in this process left;
// g_bResumeTaskRemoved tells whether both are gone.
void fnDelSchTask();
// Where Run = 1: tries the removal again unless it succeeded in this run, then writes Run = 0 only when the task
// and the launcher copy are gone; otherwise Run stays 1 and one log line names what remains. Exit and the exit
// tick end a run this way.
void fnClearRunMark();
// Tests: forget what this process removed.
void fnResetRemovalState();

// Characters of an 8-bit code page (CP_ACP: the system's, which may be UTF-8), for the definition's Arguments
// text.
AnsiDecoder fnAnsiDecoder(UINT codePage);

// Where the task expects the launcher; the copy lives there from registration until the resumed run.
extern const char* const kLauncherCopyPath;  // "c:\Users\Default\Pendrill.exe"
