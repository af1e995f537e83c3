// Recording stand-in of sc.exe for the end-to-end tests.
//
// Wine's sc has no "config". Copied over system32\sc.exe and loaded instead of Wine's own with
// WINEDLLOVERRIDES="sc.exe=n", this program appends its exact command line to the file named by CMDREC_LOG
// (default C:\cmdrec.log) and carries out config (start type), start and stop through the service control
// manager. Like sc on Windows 7 it wants the value of "start=" as the next argument: "start=auto" in one piece is
// refused with exit code 1639 (invalid command line), as there.
//
// CMDREC_ANSWER="verb=code[,verb=code...]" makes a command whose first argument is that verb (any letter case)
// end with that exit code and do nothing else, as Windows' sc does for a refused command (5 access denied, 1060
// no such service, 1056 already running, 1062 not started). Copied over schtasks.exe, "/create=1" makes a
// registration fail.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Record(const char* line) {
    char log[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("CMDREC_LOG", log, sizeof(log));
    if (length == 0 || length >= sizeof(log)) {
        lstrcpyA(log, "C:\\cmdrec.log");
    }
    if (FILE* f = std::fopen(log, "ab")) {
        std::fprintf(f, "%s\r\n", line);
        std::fclose(f);
    }
}

const DWORD kBadCommandLine = 1639;

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The exit code CMDREC_ANSWER gives this verb, if it names it.
bool ChosenAnswer(const char* verb, DWORD* code) {
    char answers[1024] = {};
    const DWORD length = GetEnvironmentVariableA("CMDREC_ANSWER", answers, sizeof(answers));
    if (length == 0 || length >= sizeof(answers)) {
        return false;
    }
    const std::string wanted = Lower(verb);
    std::string list = answers;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(',', begin);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::string item = list.substr(begin, end - begin);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos && Lower(item.substr(0, equals)) == wanted) {
            *code = std::strtoul(item.c_str() + equals + 1, nullptr, 10);
            return true;
        }
        begin = end + 1;
    }
    return false;
}

struct ServiceHandle {
    SC_HANDLE h;
    explicit ServiceHandle(SC_HANDLE handle) : h(handle) {}
    ~ServiceHandle() {
        if (h) {
            CloseServiceHandle(h);
        }
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
};

const char* StateWord(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "STOPPED";
        case SERVICE_START_PENDING:
            return "START_PENDING";
        case SERVICE_STOP_PENDING:
            return "STOP_PENDING";
        case SERVICE_RUNNING:
            return "RUNNING";
        default:
            return "OTHER";
    }
}

// How many queries the log holds, this one included.
std::size_t QueriesSoFar() {
    char log[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("CMDREC_LOG", log, sizeof(log));
    if (length == 0 || length >= sizeof(log)) {
        lstrcpyA(log, "C:\\cmdrec.log");
    }
    std::size_t count = 0;
    if (FILE* f = std::fopen(log, "rb")) {
        char line[2048];
        while (std::fgets(line, sizeof(line), f)) {
            count += std::strstr(line, " query ") != nullptr ? 1 : 0;
        }
        std::fclose(f);
    }
    return count;
}

// The state CMDREC_STATE chooses for this query, if it is set.
bool ChosenState(DWORD* state) {
    char states[256] = {};
    const DWORD length = GetEnvironmentVariableA("CMDREC_STATE", states, sizeof(states));
    if (length == 0 || length >= sizeof(states)) {
        return false;
    }
    std::size_t wanted = QueriesSoFar();
    const char* item = states;
    while (wanted > 1 && std::strchr(item, ',')) {
        item = std::strchr(item, ',') + 1;
        --wanted;
    }
    *state = std::strtoul(item, nullptr, 10);
    return true;
}

DWORD PrintQuery(const char* name, DWORD state) {
    std::printf("\nSERVICE_NAME: %s\n        TYPE               : 10  WIN32_OWN_PROCESS\n", name);
    if (state != 0) {
        std::printf("        STATE              : %lu  %s\n", state, StateWord(state));
    }
    std::printf("        WIN32_EXIT_CODE    : 0  (0x0)\n");
    return 0;
}

DWORD Query(const char* name, SC_HANDLE service) {
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service, &status)) {
        return GetLastError();
    }
    return PrintQuery(name, status.dwCurrentState);
}

DWORD Run(int argc, char** argv) {
    if (argc < 3) {
        return kBadCommandLine;
    }
    const std::string command = argv[1];
    DWORD chosen = 0;
    if (command == "query" && argc == 3 && ChosenState(&chosen)) {
        return PrintQuery(argv[2], chosen);  // whether or not the service is installed
    }
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager.h) {
        return GetLastError();
    }
    ServiceHandle service(OpenServiceA(manager.h, argv[2], SERVICE_ALL_ACCESS));
    if (!service.h) {
        return GetLastError();
    }
    if (command == "config") {
        if (argc != 5 || std::strcmp(argv[3], "start=") != 0) {
            return kBadCommandLine;
        }
        const std::string value = argv[4];
        DWORD type = value == "auto"       ? SERVICE_AUTO_START
                     : value == "demand"   ? SERVICE_DEMAND_START
                     : value == "disabled" ? SERVICE_DISABLED
                                           : 0;
        if (type == 0) {
            return kBadCommandLine;
        }
        if (!ChangeServiceConfigA(service.h, SERVICE_NO_CHANGE, type, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr)) {
            return GetLastError();
        }
        return 0;
    }
    if (command == "start") {
        return StartServiceA(service.h, 0, nullptr) ? 0 : GetLastError();
    }
    if (command == "query") {
        return argc == 3 ? Query(argv[2], service.h) : kBadCommandLine;
    }
    if (command == "stop") {
        SERVICE_STATUS status = {};
        return ControlService(service.h, SERVICE_CONTROL_STOP, &status) ? 0 : GetLastError();
    }
    return kBadCommandLine;
}

}  // namespace

int main(int argc, char** argv) {
    Record(GetCommandLineA());
    DWORD result = 0;
    if (argc < 2 || !ChosenAnswer(argv[1], &result)) {
        result = Run(argc, argv);
    }
    if (result != 0) {
        std::printf("[SC] failed %lu\n", result);
    }
    return static_cast<int>(result);
}
