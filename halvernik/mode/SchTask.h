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
// account, then runs Ostivar on it. fnModifyXml takes the account Halvernik runs as.
bool fnModifyXml(const char* folder);
bool fnModifyXmlFor(const char* folder, const std::string& account);
// Removes the task and the launcher copy; g_bResumeTaskRemoved tells whether both are gone.
void fnDelSchTask();

// Characters of an 8-bit code page (CP_ACP: the system's, which may be UTF-8), for the definition's Arguments
// text.
AnsiDecoder fnAnsiDecoder(UINT codePage);

// Where the task expects the launcher; the copy lives there from registration until the resumed run.
extern const char* const kLauncherCopyPath;  // "c:\Users\Default\Pendrill.exe"
