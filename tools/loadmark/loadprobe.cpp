// loadprobe.exe [--restricted] <library>: loads a library by its bare name, as a system library does when it loads
// another one itself, and prints the file the loader took (or "not loaded <error>").
//
// With --restricted the process first takes the programs' start-up step (AfxLoadSystemLibraries) and nothing else
// of theirs, so a test can tell what that step alone does to later loads by name.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "Framework.h"

int main(int argc, char** argv) {
    int next = 1;
    if (next < argc && std::strcmp(argv[next], "--restricted") == 0) {
        AfxLoadSystemLibraries();
        ++next;
    }
    if (next + 1 != argc) {
        std::fprintf(stderr, "usage: loadprobe [--restricted] <library>\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[next]);
    char path[MAX_PATH + 1] = {};
    if (!module || GetModuleFileNameA(module, path, MAX_PATH) == 0) {
        std::printf("not loaded %lu\n", GetLastError());
        return 1;
    }
    std::printf("%s\n", path);
    return 0;
}
