// System libraries that are not KnownDLLs: loaded from the system folder and from nowhere else.
//
// Windows looks for a library imported at load time in the program's folder first unless its name is one of the
// KnownDLLs, so a version.dll put beside a copy of Halvernik would run with whatever rights the operator started it
// with, before any code of ours. The programs therefore import those libraries delay-loaded (cmake/DelayLoad.cmake)
// and the delay-load helper asks the hook below, which loads each by its full path in the system folder. That needs
// nothing newer than Windows 7 as released; SetDefaultDllDirectories (Windows 8, or Windows 7 with KB2533623) is
// used where it exists. docs/system-libraries.md has the reasoning and the sources.
#include "Framework.h"

#include <delayimp.h>

#include <cstring>
#include <initializer_list>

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

// The helper reads this before every library it loads; defining it here keeps the C runtime's empty one out.
PfnDliHook __pfnDliNotifyHook2 = OnDelayLoad;

void AfxLoadSystemLibraries() {
    // The program's folder stays in the search: a site's own KVX3Link.dll or Nimbrel.dll may load companions from
    // there by name.
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
        FARPROC proc = GetProcAddress(kernel, "SetDefaultDllDirectories");
        if (proc) {
            reinterpret_cast<decltype(&SetDefaultDllDirectories)>(reinterpret_cast<void*>(proc))(
                LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
        }
    }
    // The copy of a name loaded first is the one every later load of that bare name gets, wherever it came from; a
    // system library that loads one of these by name itself (the shell loads the common controls when it first
    // needs them) would otherwise search the program's folder first. So each library the programs delay-load is
    // loaded now, from the system folder, before anything else runs. (The list comes from the build: binutils 2.40
    // leaves the image's delay-import directory empty, so the image cannot be asked.)
    for (const char* name : {HALVERNIK_DELAY_LOADED_LIBRARIES}) {
        DelayLoadInfo info = {};
        info.cb = sizeof(info);
        info.szDll = name;
        OnDelayLoad(dliNotePreLoadLibrary, &info);
    }
}
