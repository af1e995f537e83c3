// Stub of the USB-over-network client service for the end-to-end tests: answers start and stop, logs both.
//
// Register it with `sc create vhclient binPath= C:\...\vhclient.exe`; every start and stop appends a line
// ("start", "start failed", "stop") to vhclient.log beside the executable, so a test sees what the service commands
// did. vhclient.behaviour beside it (read at each start and stop; absent: a service that starts and stops at once)
// makes it misbehave as a real client can, one "key=value" a line:
//   start=fail            the service ends at once when started, with exit code ERROR_SERVICE_SPECIFIC_ERROR
//                         (Wine's StartService then answers 1053; Windows' returns while the service starts, and
//                         the manager reports it stopped again)
//   start-pending-ms=N    when started the service stays start-pending for N ms before it runs, its checkpoint
//                         going one further every 100 ms (Wine's StartService returns at the first report, so the
//                         starter does not wait for it); the file is read again every 100 ms, so a number longer
//                         than a test lasts keeps it starting until the test writes a shorter one
//   stop-pending-ms=N     after a stop request the service stays stop-pending for N ms before it stops, in the same
//                         way
// A service that is not there is the test's `sc delete vhclient`.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char kServiceName[] = "vhclient";
SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stopEvent = nullptr;
DWORD g_checkPoint = 0;

std::string BesideTheProgram(const char* name) {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return std::string();
    }
    std::string file(path, n);
    return file.substr(0, file.find_last_of('\\') + 1) + name;
}

void Log(const char* line) {
    if (FILE* f = std::fopen(BesideTheProgram("vhclient.log").c_str(), "ab")) {
        std::fprintf(f, "%s\r\n", line);
        std::fclose(f);
    }
}

// The value of `key` in vhclient.behaviour, or an empty text.
std::string Behaviour(const char* key) {
    std::string value;
    if (FILE* f = std::fopen(BesideTheProgram("vhclient.behaviour").c_str(), "rb")) {
        char line[256];
        const std::size_t keyLength = std::strlen(key);
        while (std::fgets(line, sizeof(line), f)) {
            if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == '=') {
                value = line + keyLength + 1;
                while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) {
                    value.pop_back();
                }
            }
        }
        std::fclose(f);
    }
    return value;
}

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode;
    status.dwServiceSpecificExitCode = exitCode == ERROR_SERVICE_SPECIFIC_ERROR ? 1 : 0;
    const bool pending = state == SERVICE_STOP_PENDING || state == SERVICE_START_PENDING;
    status.dwCheckPoint = pending ? ++g_checkPoint : 0;
    status.dwWaitHint = pending ? 2000 : 0;
    SetServiceStatus(g_status, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            Report(SERVICE_STOP_PENDING);
            SetEvent(g_stopEvent);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Reports `state` (start or stop pending) with a checkpoint further on every 100 ms for as long as `key` asks.
void StayPending(const char* key, DWORD state) {
    const DWORD begun = GetTickCount();
    for (;;) {
        const DWORD wanted = std::strtoul(Behaviour(key).c_str(), nullptr, 10);
        if (GetTickCount() - begun >= wanted) {
            return;
        }
        Report(state);
        Sleep(100);
    }
}

void WINAPI ServiceMain(DWORD, char**) {
    g_status = RegisterServiceCtrlHandlerExA(kServiceName, Handler, nullptr);
    if (!g_status) {
        return;
    }
    if (Behaviour("start") == "fail") {
        Log("start failed");
        Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
        return;
    }
    g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    StayPending("start-pending-ms", SERVICE_START_PENDING);
    Log("start");
    Report(SERVICE_RUNNING);
    WaitForSingleObject(g_stopEvent, INFINITE);
    StayPending("stop-pending-ms", SERVICE_STOP_PENDING);
    Log("stop");
    CloseHandle(g_stopEvent);
    Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
    SERVICE_TABLE_ENTRYA table[] = {{kServiceName, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
