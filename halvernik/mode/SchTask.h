// Resume task: launcher copy, the task definition's Arguments line, registration and removal.
#pragma once

// folder ends with a backslash (as fnNBOSGetCurPath gives it).
bool fnSetSchTask(const char* folder);
bool fnModifyXml(const char* folder);
void fnDelSchTask();

// Where the task expects the launcher; the copy lives there from registration until the resumed run.
extern const char* const kLauncherCopyPath;  // "c:\Users\Default\Pendrill.exe"
