// KVX3Link.dll: the I/O-box library's exports on top of the box session and a held COM port (Win32).
#include <windows.h>
// SetupAPI's headers need windows.h first.
#include <devguid.h>
#include <setupapi.h>

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "../framework/OwnedHandle.h"
#include "../halvernik/libs/KVX3Link.h"
#include "BoxSession.h"
#include "LibraryVersion.h"
#include "PortMap.h"
#include "SerialPort.h"

extern "C" __declspec(dllexport) void __cdecl KVX3ReleasePort(void);
extern "C" __declspec(dllexport) int __cdecl KVX3RoamSetOutcome(void);

namespace {

constexpr char kLibraryVersion[] = KVX3LINK_VERSION_TEXT;

// The port of the last successful search; STATUS, VERSION and MODE SET go there.
struct HeldPort {
    CRITICAL_SECTION lock;
    kvx::SerialPort port;
    kvx::BoxSession session{port};
    // Per id pair, where its next search begins: the port found last, or the first one a search ran out of
    // time for. Kept per pair because the caller alternates pairs within one tick.
    std::map<uint32_t, std::string> resumeAt;
    // How the last fnKVX3RoamSet ended, for KVX3RoamSetOutcome.
    int lastModeSet = KVX3_ROAMSET_REFUSED;
};
HeldPort* g_held = nullptr;

class Lock {
public:
    Lock() { EnterCriticalSection(&g_held->lock); }
    ~Lock() { LeaveCriticalSection(&g_held->lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

void copyText(char* dst, size_t size, const char* src) {
    if (dst == nullptr || size == 0)
        return;
    size_t n = std::strlen(src);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

std::string moduleFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&moduleFolder), &self))
        return std::string();
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    std::string folder(path, n);
    const size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

std::string readPortMap() {
    const std::string folder = moduleFolder();
    if (folder.empty())
        return std::string();
    const std::string path = folder + "KVX3Link.ports";
    const OwnedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::string();
    std::string text(kvx::kMaxPortMapBytes, '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &got, nullptr))
        got = 0;
    text.resize(got);
    return text;
}

// Present serial ports of the Ports class whose hardware id names vid and pid.
void addEnumeratedPorts(std::vector<std::string>& ports, unsigned vid, unsigned pid) {
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA info;
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        // REG_MULTI_SZ: the list ends with two zeros; the buffer keeps room for them whatever the device says.
        char ids[1024] = {};
        DWORD type = 0;
        if (!SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(ids),
                                               sizeof ids - 2, nullptr))
            continue;
        bool match = false;
        for (const char* id = ids; *id != '\0' && id < ids + sizeof ids - 2; id += std::strlen(id) + 1)
            match = match || kvx::hardwareIdMatches(id, vid, pid);
        if (!match)
            continue;
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        char name[32] = {};
        DWORD size = sizeof name - 1;
        DWORD valueType = 0;
        if (RegQueryValueExA(key, "PortName", nullptr, &valueType, reinterpret_cast<BYTE*>(name), &size) ==
                ERROR_SUCCESS &&
            valueType == REG_SZ) {
            const unsigned com = kvx::parseComPort(name);
            if (com != 0)
                kvx::addCandidate(ports, kvx::comPortName(com));
        }
        RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(set);
}

int findPort(const char* vendorId, const char* productId, char* portName, int size, int* attempt, int boxKind) {
    if (attempt != nullptr)
        ++*attempt;
    Lock lock;
    // A port found on an earlier tick may have gone and come back: every search starts from nothing held.
    g_held->port.close();
    unsigned vid = 0, pid = 0;
    if (!kvx::parseUsbId(vendorId, vid) || !kvx::parseUsbId(productId, pid) || portName == nullptr || size < 2)
        return 0;

    std::vector<std::string> candidates = kvx::portsFromMap(readPortMap(), vid, pid);
    addEnumeratedPorts(candidates, vid, pid);
    const uint32_t pair = (vid << 16) | pid;
    if (g_held->resumeAt.size() >= 16 && g_held->resumeAt.count(pair) == 0)
        g_held->resumeAt.clear();  // only two pairs are ever asked for; bound whatever a caller does
    std::string& resumePort = g_held->resumeAt[pair];
    candidates = kvx::startingWith(candidates, resumePort);
    resumePort.clear();

    const uint64_t start = GetTickCount64();
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& name = candidates[i];
        if (i > 0 && GetTickCount64() - start >= kvx::kSearchBudgetMs) {
            resumePort = name;
            return 0;
        }
        if (!g_held->port.open(name))
            continue;
        int kind = -1;
        if (g_held->session.identify(kind) && kind == boxKind) {
            g_held->session.expectKind(kind);
            resumePort = name;
            copyText(portName, static_cast<size_t>(size), name.c_str());
            return 1;
        }
        g_held->port.close();
    }
    return 0;
}

// Makes a call on the held port. When the port fails under it (the adapter re-enumerated: a loose cable, a hub
// resetting), its handle is dead for good, and the caller does not search again once the mode is known: the same
// port is opened once more and, when the same kind of box answers there, the call is made once more. Reads only:
// the mode command deals with a failing port itself (BoxSession::setMode), since once it has gone out, the box's
// status must decide it, not a second command.
template <class Call>
auto onHeldPort(Call call, decltype(call()) failed) -> decltype(call()) {
    if (!g_held->port.isOpen())
        return failed;
    const auto result = call();
    if (!g_held->session.linkFailed())
        return result;
    if (!g_held->session.reconnect(0))
        return failed;
    return call();
}

}  // namespace

extern "C" {

KVX3LINK_API int __cdecl fnKVX3Initial(const char* /*programName*/,
                                       int /*options*/,
                                       char* versionText,
                                       int size,
                                       int* /*reserved*/) {
    if (versionText != nullptr && size > 0)
        copyText(versionText, static_cast<size_t>(size), kLibraryVersion);
    return 1;
}

KVX3LINK_API int __cdecl fnKVX3FindCOMPort(const char* vendorId,
                                           const char* productId,
                                           char* portName,
                                           int size,
                                           int* attempt,
                                           int boxKind) {
    try {
        return findPort(vendorId, productId, portName, size, attempt, boxKind);
    } catch (...) {
        return 0;
    }
}

KVX3LINK_API int __cdecl fnKVX3RoamStatus(void) {
    try {
        Lock lock;
        return onHeldPort([] { return g_held->session.status(); }, kvx::kStatusReadError);
    } catch (...) {
        return kvx::kStatusReadError;
    }
}

KVX3LINK_API int __cdecl fnKVX3ReadVersion(char* text, int size, int* length) {
    try {
        if (length != nullptr)
            *length = 0;
        if (text == nullptr || size <= 0)
            return 0;
        text[0] = '\0';
        Lock lock;
        size_t n = 0;
        if (!onHeldPort([&] { return g_held->session.version(text, static_cast<size_t>(size), n); }, false))
            return 0;
        if (length != nullptr)
            *length = static_cast<int>(n);
        return 1;
    } catch (...) {
        return 0;
    }
}

KVX3LINK_API int __cdecl fnKVX3RoamSet(int mode) {
    Lock lock;
    int& outcome = g_held->lastModeSet;
    // The result keeps the contract's two meanings: only an accepted mode has a nonzero low byte. Whether a zero
    // is a refusal or an outcome nobody could see is told by KVX3RoamSetOutcome.
    outcome = KVX3_ROAMSET_REFUSED;
    try {
        if (!g_held->port.isOpen())
            return 0;
        switch (g_held->session.setMode(mode)) {
            case kvx::ModeSetResult::Accepted:
                outcome = KVX3_ROAMSET_ACCEPTED;
                return 1;
            case kvx::ModeSetResult::Refused:
                return 0;
            case kvx::ModeSetResult::NotConfirmed:
                break;
        }
    } catch (...) {
        // The command may have gone out before whatever failed.
    }
    outcome = KVX3_ROAMSET_NOT_CONFIRMED;
    return 0;
}

// Private export: how the last fnKVX3RoamSet ended (KVX3_ROAMSET_*).
__declspec(dllexport) int __cdecl KVX3RoamSetOutcome(void) {
    Lock lock;
    return g_held->lastModeSet;
}

// Private export: the utility library's port release closes the held port through it.
__declspec(dllexport) void __cdecl KVX3ReleasePort(void) {
    Lock lock;
    g_held->port.close();
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_held = new (std::nothrow) HeldPort;
        if (g_held == nullptr)
            return FALSE;
        InitializeCriticalSection(&g_held->lock);
    } else if (reason == DLL_PROCESS_DETACH && g_held != nullptr) {
        // At process exit (reserved != null) other threads are gone and the OS reclaims the handle anyway.
        if (reserved == nullptr) {
            g_held->port.close();
            DeleteCriticalSection(&g_held->lock);
            delete g_held;
            g_held = nullptr;
        }
    }
    return TRUE;
}
