// Resume task: launcher copy, the task definition's Arguments line, registration and removal.
#pragma once

// folder ends with a backslash (as fnNBOSGetCurPath gives it).
bool fnSetSchTask(const char* folder);
bool fnModifyXml(const char* folder);
void fnDelSchTask();
