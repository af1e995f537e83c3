// Nimbrel.dll: settings file, run log, system queries, restart and serial-port release behind the C exports.
#include "../halvernik/libs/Nimbrel.h"

#include <windows.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "../framework/ErrorText.h"
#include "../framework/OwnedHandle.h"
#include "FileIo.h"
#include "IniText.h"
#include "LogLine.h"
#include "SettingsEncoding.h"

namespace {

// Halvernik calls from one thread only; the lock keeps a careless second thread from interleaving a settings
// read-modify-write or a half-updated state with another call.
SRWLOCK g_lock = SRWLOCK_INIT;

class LibraryLock {
public:
    LibraryLock() { AcquireSRWLockExclusive(&g_lock); }
    ~LibraryLock() { ReleaseSRWLockExclusive(&g_lock); }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
};

// Everything the library remembers between calls.
struct LibraryState {
    std::string settingsPath;
    std::string logPath;
    std::string programName;
    bool logReady = false;       // fnNBLogSetLogFile succeeded; lines before that or after a failure are dropped
    bool refusalLogged = false;  // the settings file was refused once already: one line says so, not every read
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

constexpr int kOk = 0;
constexpr int kFailed = 1;

void WriteLogLine(int messageLevel, const std::string& message) {
    LibraryState& state = State();
    if (!state.logReady)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    nimbrel::LogTime time;
    time.year = now.wYear;
    time.month = now.wMonth;
    time.day = now.wDay;
    time.hour = now.wHour;
    time.minute = now.wMinute;
    time.second = now.wSecond;
    time.millisecond = now.wMilliseconds;
    nimbrel::fnRotateLogIfFull(state.logPath, nimbrel::kMaxLogBytes);
    nimbrel::fnAppendToFile(state.logPath, nimbrel::fnLogComposeLine(time, state.programName, GetCurrentProcessId(),
                                                                     messageLevel, message));
}

// What a failed settings access met, for the log line an operator reads.
std::string ErrorText(DWORD error) {
    std::string reason;
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            reason = "the file is held by another program";
            break;
        case ERROR_ACCESS_DENIED:
            reason = "access denied (the file read-only or held by another program, or no right to change the folder)";
            break;
        case ERROR_PATH_NOT_FOUND:
            reason = "the folder is missing";
            break;
        case ERROR_FILE_TOO_LARGE:
            reason = "the file is larger than a settings file can be";
            break;
        case ERROR_TIMEOUT:
            reason = "another process kept writing the settings for too long";
            break;
        default:
            return "error " + std::to_string(error);
    }
    return fnWithError(reason, error);
}

constexpr char kRefusedText[] = "it is neither 8-bit text nor UTF-16 with a byte-order mark";

enum class SettingsRead { Ok, Missing, Failed, Refused };

// Reads and decodes the settings file; on Failed, GetLastError() tells why.
SettingsRead ReadSettings(const std::string& path, nimbrel::BusyRetry& retry, nimbrel::DecodedSettings& file) {
    std::string bytes;
    switch (nimbrel::fnReadWholeFile(path, bytes, retry)) {
        case nimbrel::ReadResult::Missing:
            file = nimbrel::DecodedSettings();
            return SettingsRead::Missing;
        case nimbrel::ReadResult::Failed:
            return SettingsRead::Failed;
        case nimbrel::ReadResult::Ok:
            break;
    }
    std::optional<nimbrel::DecodedSettings> decoded = nimbrel::fnDecodeSettingsText(bytes);
    if (!decoded)
        return SettingsRead::Refused;
    file = std::move(*decoded);
    return SettingsRead::Ok;
}

// A section or key name as it reads in the file's text: the caller's 8-bit ANSI text, or UTF-8 for a UTF-16 file.
std::string NameInFile(const nimbrel::DecodedSettings& file, const char* name) {
    std::string text = name;
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || file.encoding == nimbrel::SettingsEncoding::Bytes)
        return text;
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0)
        return text;
    std::wstring utf16(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &utf16[0], wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return text;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

void LogRefusedOnce() {
    LibraryState& state = State();
    if (state.refusalLogged)
        return;
    state.refusalLogged = true;
    WriteLogLine(1, "Settings file " + state.settingsPath + " not read: " + kRefusedText +
                        "; defaults are used and writes refused until it is saved as 8-bit text");
}

void LogWriteFailure(const char* section, const char* key, int value, const std::string& why) {
    WriteLogLine(
        1, std::string("Settings write [") + section + "] " + key + "=" + std::to_string(value) + " failed: " + why);
}

bool EnableShutdownPrivilege() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
        return false;
    const OwnedHandle token(raw);
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    return LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
           AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) &&
           GetLastError() == ERROR_SUCCESS;  // ERROR_NOT_ALL_ASSIGNED: the account may not shut down
}

// The EXE's full file name, however long; empty when Windows cannot give it.
std::string ProgramFileName() {
    std::vector<char> buffer(MAX_PATH);
    while (buffer.size() <= 32768) {
        DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::string();
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

// The folder part including its last backslash. Walks character by character: in a double-byte code page the
// second byte of a character can have the value of a backslash.
std::string FolderOf(const std::string& fileName) {
    const char* begin = fileName.c_str();
    const char* afterSlash = nullptr;
    for (const char* p = begin; *p != '\0'; p = CharNextA(p)) {
        if (*p == '\\' || *p == '/')
            afterSlash = p + 1;
    }
    return afterSlash ? std::string(begin, afterSlash) : std::string();
}

}  // namespace

extern "C" {

int __cdecl fnNBInitial(void) {
    try {
        LibraryLock lock;
        State() = LibraryState();
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

int __cdecl fnNBIniSetFile(const char* path) {
    try {
        LibraryLock lock;
        if (path == nullptr || *path == '\0')
            return kFailed;
        State().settingsPath = path;
        State().refusalLogged = false;
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

int __cdecl fnNBIniReadInt(const char* section, const char* key, int defaultValue) {
    try {
        LibraryLock lock;
        const std::string& path = State().settingsPath;
        if (path.empty() || section == nullptr || key == nullptr)
            return defaultValue;
        nimbrel::BusyRetry retry;
        nimbrel::DecodedSettings file;
        switch (ReadSettings(path, retry, file)) {
            case SettingsRead::Missing:
                return defaultValue;
            case SettingsRead::Failed:
                WriteLogLine(1, std::string("Settings read [") + section + "] " + key +
                                    " gave the default: " + ErrorText(GetLastError()));
                return defaultValue;
            case SettingsRead::Refused:
                LogRefusedOnce();
                return defaultValue;
            case SettingsRead::Ok:
                break;
        }
        return nimbrel::fnIniReadInt(file.text, NameInFile(file, section), NameInFile(file, key), defaultValue);
    } catch (...) {
        return defaultValue;
    }
}

int __cdecl fnNBIniWriteInt(const char* section, const char* key, int value) {
    try {
        LibraryLock lock;
        const std::string& path = State().settingsPath;
        if (path.empty() || section == nullptr || key == nullptr)
            return kFailed;
        // Another process (a second Halvernik, Pendrill's resumed one) may read, change and replace the file at
        // the same moment; without the lock the later move would drop the earlier write's key.
        nimbrel::CrossProcessLock writers(path, "settings", nimbrel::kSettingsLockWaitMs);
        if (!writers.Owned()) {
            LogWriteFailure(section, key, value, ErrorText(GetLastError()));
            return kFailed;
        }
        nimbrel::BusyRetry retry;
        nimbrel::DecodedSettings file;
        const SettingsRead read = ReadSettings(path, retry, file);
        // Never replace a file we could not read with one that lacks its lines.
        if (read == SettingsRead::Failed) {
            LogWriteFailure(section, key, value, "the file could not be read: " + ErrorText(GetLastError()));
            return kFailed;
        }
        if (read == SettingsRead::Refused) {
            LogRefusedOnce();
            LogWriteFailure(section, key, value, std::string("the file was not read: ") + kRefusedText);
            return kFailed;
        }
        std::optional<std::string> updated =
            nimbrel::fnIniSetInt(file.text, NameInFile(file, section), NameInFile(file, key), value);
        if (!updated) {
            LogWriteFailure(section, key, value, "the section or key name cannot be stored");
            return kFailed;
        }
        if (read == SettingsRead::Ok && *updated == file.text)
            return kOk;
        if (!nimbrel::fnReplaceFileText(path, nimbrel::fnEncodeSettingsText(file.encoding, *updated), retry)) {
            LogWriteFailure(section, key, value, ErrorText(GetLastError()));
            return kFailed;
        }
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

int __cdecl fnNBLogSetLogFile(const char* path, int /*reserved1*/, const char* programName, int /*reserved2*/) {
    try {
        LibraryLock lock;
        LibraryState& state = State();
        state.logReady = false;
        state.logPath.clear();
        state.programName = programName ? programName : "";
        if (path == nullptr || *path == '\0' || !nimbrel::fnCanAppendTo(path))
            return kFailed;
        state.logPath = path;
        state.logReady = true;
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

int __cdecl fnNBLog(int logLevel, int messageLevel, int lengthBound, const char* format, ...) {
    try {
        if (!nimbrel::fnLogKeeps(logLevel, messageLevel))
            return kOk;
        LibraryLock lock;
        if (!State().logReady)
            return kFailed;
        va_list args;
        va_start(args, format);
        std::string message;
        try {
            message = nimbrel::fnLogFormatMessage(lengthBound, format, args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
        WriteLogLine(messageLevel, message);
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

int __cdecl fnNBOSIs64BitOS(void) {
#if defined(_WIN64)
    return 1;
#else
    BOOL wow64 = FALSE;
    return (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) ? 1 : 0;
#endif
}

int __cdecl fnNBOSGetCurPath(char* buffer, int size, int* /*reserved*/) {
    try {
        LibraryLock lock;
        if (buffer == nullptr || size <= 0)
            return kFailed;
        buffer[0] = '\0';
        std::string folder = FolderOf(ProgramFileName());
        if (folder.empty() || folder.size() + 1 > static_cast<size_t>(size))
            return kFailed;
        folder.copy(buffer, folder.size());
        buffer[folder.size()] = '\0';
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

int __cdecl fnNBOSSystemOff(int reboot, int force) {
    try {
        LibraryLock lock;
        // Written before anything else, so that the log tells a requested restart from a crash.
        WriteLogLine(1, reboot ? (force ? "System restart requested (forced)" : "System restart requested")
                               : (force ? "System shutdown requested (forced)" : "System shutdown requested"));
        if (!EnableShutdownPrivilege())
            WriteLogLine(1, "Shutdown privilege not granted, error " + std::to_string(GetLastError()));
        UINT flags = (reboot ? EWX_REBOOT : EWX_POWEROFF) | (force ? EWX_FORCE : 0);
        DWORD reason = SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_MAINTENANCE | SHTDN_REASON_FLAG_PLANNED;
        if (!ExitWindowsEx(flags, reason)) {
            WriteLogLine(1, std::string(reboot ? "System restart" : "System shutdown") + " failed, error " +
                                std::to_string(GetLastError()));
            return kFailed;
        }
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

int __cdecl fnNBSPClosePort(void) {
    try {
        // The I/O-box library owns the port handle; it lends us one private export to let it go. A library
        // without that export (the maker's own) or none loaded at all: nothing to release from here.
        HMODULE link = GetModuleHandleA("KVX3Link.dll");
        if (link == nullptr)
            return kFailed;
        using ReleasePortFn = void(__cdecl*)(void);
        auto release =
            reinterpret_cast<ReleasePortFn>(reinterpret_cast<void*>(GetProcAddress(link, "KVX3ReleasePort")));
        if (release == nullptr)
            return kFailed;
        release();
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

}  // extern "C"
