// A library that does nothing but leave "<its own path>.loaded" when a process loads it.
//
// The tests copy it beside a program under the name of a system library (version.dll, comctl32.dll, ...): if the
// marker appears, the program loaded a library from its own folder that it must take from the system folder only.
// It exports nothing the programs call, so a program that did load it fails at that call as well.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    char path[MAX_PATH + 8] = {};
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return TRUE;
    }
    lstrcatA(path, ".loaded");
    HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        const char text[] = "loaded\r\n";
        WriteFile(marker, text, sizeof(text) - 1, &written, nullptr);
        CloseHandle(marker);
    }
    return TRUE;
}
