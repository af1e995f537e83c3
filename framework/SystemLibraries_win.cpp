// System libraries that are not KnownDLLs: loaded from the system folder and from nowhere else.
//
// Windows looks for a library imported at load time in the program's folder first unless its name is one of the
// KnownDLLs, so a version.dll put beside a copy of Halvernik would run with whatever rights the operator started it
// with, before any code of ours. The programs therefore import those libraries delay-loaded (cmake/DelayLoad.cmake)
// and the delay-load helper asks the hook below, which loads each by its full path in the system folder, at its
// first use. docs/system-libraries.md has the reasoning and the sources.
#include "Framework.h"

#include <delayimp.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "delayload.h"

namespace {

HMODULE LoadFromSystemFolder(const char* name) {
    const size_t length = std::strlen(name);
    if (std::strpbrk(name, "\\/:") != nullptr) {
        return nullptr;  // a name only: anything else is not one of ours
    }
    char path[MAX_PATH] = {};
    const UINT folder = GetSystemDirectoryA(path, MAX_PATH);
    if (folder == 0 || folder + 1 + length >= MAX_PATH) {
        return nullptr;
    }
    path[folder] = '\\';
    std::memcpy(path + folder + 1, name, length + 1);
    // With the altered search path the library's own imports are looked for beside it, in the system folder, and not
    // in the program's folder.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC WINAPI OnDelayLoad(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary) {
        return nullptr;
    }
    HMODULE module = LoadFromSystemFolder(info->szDll);
    if (!module) {
        // Returning nothing would make the helper load the bare name itself, the program's folder first. A system
        // library that the system folder lacks ends the program as a missing load-time import would.
        info->dwLastError = GetLastError();
        ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
        RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
    }
    return reinterpret_cast<FARPROC>(module);
}

}  // namespace

// Where the hook or the helper could not give a library or a function, it raises one of these two exceptions with
// the DelayLoadInfo as its one argument ("Error handling and notification", linker support for delay-loaded DLLs,
// https://learn.microsoft.com/en-us/cpp/build/reference/error-handling-and-notification).
std::string AfxDescribeStructuredException(const EXCEPTION_RECORD& record) {
    const DWORD code = record.ExceptionCode;
    const bool library = code == VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND);
    const bool function = code == VcppException(ERROR_SEVERITY_ERROR, ERROR_PROC_NOT_FOUND);
    char text[160] = {};
    std::snprintf(text, sizeof(text), "structured exception 0x%08lX at %p", static_cast<unsigned long>(code),
                  record.ExceptionAddress);
    if ((!library && !function) || record.NumberParameters < 1 || !record.ExceptionInformation[0]) {
        return text;
    }
    const auto* info = reinterpret_cast<const DelayLoadInfo*>(record.ExceptionInformation[0]);
    const std::string dll = info->szDll ? info->szDll : "?";
    const std::string error = " (error " + std::to_string(info->dwLastError) + ")";
    if (library) {
        return "the system library " + dll + " could not be loaded from the system folder" + error;
    }
    const std::string name = !info->dlp.fImportByName              ? "#" + std::to_string(info->dlp.dwOrdinal)
                             : info->dlp.szProcName ? std::string(info->dlp.szProcName)
                                                                    : std::string("?");
    return "the function " + name + " of the system library " + dll + " could not be found" + error;
}

// The helper reads this before every library it loads; defining it here keeps the C runtime's empty one out.
PfnDliHook __pfnDliNotifyHook2 = OnDelayLoad;

void AfxLoadSystemLibraries() {
    // Microsoft's page on SetDefaultDllDirectories (learn.microsoft.com, "SetDefaultDllDirectories function
    // (libloaderapi.h)"): the directories it sets are the ones searched, for the rest of the process's life, whenever
    // LoadLibrary or LoadLibraryEx is given no full path, and for the dependencies of a library loaded by its full
    // path; with LOAD_LIBRARY_SEARCH_SYSTEM32 alone that is %windows%\system32 and nothing else. So a system library
    // that loads comctl32 or the IP helper by name later (the shell loads the common controls when it first needs
    // them) gets the system folder's copy, and each library the programs delay-load can wait for its first call.
    // KVX3Link.dll and Nimbrel.dll are load-time imports: the loader found them in the program's folder before this
    // code ran, and their own load-time imports with them.
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
        FARPROC proc = GetProcAddress(kernel, "SetDefaultDllDirectories");
        if (proc && reinterpret_cast<decltype(&SetDefaultDllDirectories)>(reinterpret_cast<void*>(proc))(
                        LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            return;
        }
    }
    // Windows 7 without update KB2533623 has no such function: there the copy of a name loaded first is the one
    // every later load of that bare name gets, wherever it came from. So each library the programs delay-load is
    // loaded now, from the system folder, before anything else runs. (The list comes from the build: binutils 2.40
    // leaves the image's delay-import directory empty, so the image cannot be asked.)
    for (const char* name : {HALVERNIK_DELAY_LOADED_LIBRARIES}) {
        DelayLoadInfo info = {};
        info.cb = sizeof(info);
        info.szDll = name;
        OnDelayLoad(dliNotePreLoadLibrary, &info);
    }
}
