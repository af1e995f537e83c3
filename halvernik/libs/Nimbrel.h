// Contract of the utility library Nimbrel.dll: settings file, log, OS queries, restart, serial port release.
// Every function is cdecl with 8-bit text; the export names are undecorated (see Nimbrel.def).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(NIMBREL_BUILD)
#define NIMBREL_API __declspec(dllexport)
#else
// Plain declarations: the import library's thunks resolve them in the product, test fakes in unit tests.
#define NIMBREL_API
#endif

NIMBREL_API int __cdecl fnNBInitial(void);
NIMBREL_API int __cdecl fnNBIniSetFile(const char* path);
NIMBREL_API int __cdecl fnNBIniReadInt(const char* section, const char* key, int defaultValue);
NIMBREL_API int __cdecl fnNBIniWriteInt(const char* section, const char* key, int value);
NIMBREL_API int __cdecl fnNBLogSetLogFile(const char* path, int reserved1, const char* programName, int reserved2);
NIMBREL_API int __cdecl fnNBLog(int logLevel, int messageLevel, int lengthBound, const char* format, ...);
NIMBREL_API int __cdecl fnNBOSIs64BitOS(void);
NIMBREL_API int __cdecl fnNBOSGetCurPath(char* buffer, int size, int* reserved);
NIMBREL_API int __cdecl fnNBOSSystemOff(int reboot, int force);
NIMBREL_API int __cdecl fnNBSPClosePort(void);

#ifdef __cplusplus
}
#endif
