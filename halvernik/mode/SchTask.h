// Resume task: launcher copy, the task definition's Arguments line, registration and removal.
#pragma once

#include <windows.h>

#include "ArgumentsRewrite.h"

// folder ends with a backslash (as fnNBOSGetCurPath gives it). True only when the task is registered (schtasks
// ended with exit code 0); otherwise one log line says why, and no launcher copy is left behind.
bool fnSetSchTask(const char* folder);
bool fnModifyXml(const char* folder);
// Removes the task and the launcher copy; g_bResumeTaskRemoved tells whether both are gone.
void fnDelSchTask();

// Characters of an 8-bit code page (CP_ACP: the system's), for the definition's Arguments text.
AnsiDecoder fnAnsiDecoder(UINT codePage);

// Where the task expects the launcher; the copy lives there from registration until the resumed run.
extern const char* const kLauncherCopyPath;  // "c:\Users\Default\Pendrill.exe"
