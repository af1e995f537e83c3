// A stand-in KVX3Link.dll for Nimbrel's port-release tests: counts calls of the private release export.
#include <windows.h>

namespace {
int g_releaseCount = 0;
}

extern "C" {

#if defined(FAKE_WITH_RELEASE)
__declspec(dllexport) void __cdecl KVX3ReleasePort(void) {
    ++g_releaseCount;
}
#endif

__declspec(dllexport) int __cdecl KVX3FakeReleaseCount(void) {
    return g_releaseCount;
}

}  // extern "C"
