// Recording stand-in of sc.exe for the end-to-end tests.
//
// Wine's sc has no "config". Copied over system32\sc.exe and loaded instead of Wine's own with
// WINEDLLOVERRIDES="sc.exe=n", this program appends its exact command line to the file named by CMDREC_LOG
// (default C:\cmdrec.log) and carries out config (start type, through ChangeServiceConfig), start and stop on the
// prefix's real service through the service control manager; query and qc print the service's real state and
// configuration. Like sc on Windows 7 it wants the value of "start=" as the next argument: "start=auto" in one piece
// is refused with exit code 1639 (invalid command line), as there. Like Windows' sc it ends with the system's error
// code (5 access denied, 1060 no such service, 1056 already running, 1062 not started).
//
// CMDREC_ANSWER="verb=code[,verb=code...]" makes a command whose first argument is that verb (any letter case)
// end with that exit code and do nothing else, as Windows' sc does for a refused command. Copied over schtasks.exe,
// "/create=1" makes a registration fail.
//
// CMDREC_LANG=de prints what a German Windows' sc prints: the same numbers under other labels ("ZUSTAND" where an
// English one says "STATE"), so a test shows that nothing depends on sc's text. CMDREC_LANG=en prints English.
// Without it the system's user interface language decides, as on Windows: German under Wine in a de_DE locale.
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

bool German() {
    char language[16] = {};
    const DWORD length = GetEnvironmentVariableA("CMDREC_LANG", language, sizeof(language));
    if (length == 0 || length >= sizeof(language)) {
        return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN;
    }
    return lstrcmpiA(language, "de") == 0;
}

// A label as the chosen language has it: {English, German}.
const char* Label(const char* english, const char* german) {
    return German() ? german : english;
}

void Field(const char* english, const char* german, const char* value) {
    std::printf("        %-18s : %s\n", Label(english, german), value);
}

const char* GermanStateWord(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "BEENDET";
        case SERVICE_START_PENDING:
            return "STARTET";
        case SERVICE_STOP_PENDING:
            return "WIRD_BEENDET";
        case SERVICE_RUNNING:
            return "WIRD_AUSGEFUEHRT";
        default:
            return "ANDERE";
    }
}

DWORD Query(const char* name, SC_HANDLE service) {
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service, &status)) {
        return GetLastError();
    }
    char line[128];
    std::printf("\n%s: %s\n", Label("SERVICE_NAME", "DIENSTNAME"), name);
    std::snprintf(line, sizeof(line), "%lu  WIN32_OWN_PROCESS", status.dwServiceType);
    Field("TYPE", "TYP", line);
    std::snprintf(line, sizeof(line), "%lu  %s", status.dwCurrentState,
                  German() ? GermanStateWord(status.dwCurrentState) : StateWord(status.dwCurrentState));
    Field("STATE", "ZUSTAND", line);
    std::snprintf(line, sizeof(line), "%lu  (0x%lx)", status.dwWin32ExitCode, status.dwWin32ExitCode);
    Field("WIN32_EXIT_CODE", "WIN32_BEENDIGUNGSCODE", line);
    return 0;
}

DWORD QueryConfig(const char* name, SC_HANDLE service) {
    DWORD needed = 0;
    QueryServiceConfigA(service, nullptr, 0, &needed);
    std::string buffer(needed + sizeof(QUERY_SERVICE_CONFIGA), '\0');
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(&buffer[0]);
    if (!QueryServiceConfigA(service, config, static_cast<DWORD>(buffer.size()), &needed)) {
        return GetLastError();
    }
    static const char* const kStartWords[] = {"BOOT_START", "SYSTEM_START", "AUTO_START", "DEMAND_START", "DISABLED"};
    static const char* const kGermanStartWords[] = {"BOOT_START", "SYSTEM_START", "AUTO_START", "BEI_BEDARF",
                                                    "DEAKTIVIERT"};
    const DWORD type = config->dwStartType;
    char line[512];
    std::printf("[SC] %s\n\n%s: %s\n", Label("QueryServiceConfig SUCCESS", "QueryServiceConfig ERFOLG"),
                Label("SERVICE_NAME", "DIENSTNAME"), name);
    std::snprintf(line, sizeof(line), "%lu   %s", type,
                  type <= 4 ? (German() ? kGermanStartWords[type] : kStartWords[type]) : "OTHER");
    Field("START_TYPE", "STARTTYP", line);
    Field("BINARY_PATH_NAME", "BINAERPFADNAME", config->lpBinaryPathName ? config->lpBinaryPathName : "");
    Field("DISPLAY_NAME", "ANZEIGENAME", config->lpDisplayName ? config->lpDisplayName : "");
    return 0;
}

DWORD Run(int argc, char** argv) {
    if (argc < 3) {
        return kBadCommandLine;
    }
    const std::string command = argv[1];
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
    if (command == "qc") {
        return argc == 3 ? QueryConfig(argv[2], service.h) : kBadCommandLine;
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
        std::printf(German() ? "[SC] Fehler %lu\n" : "[SC] failed %lu\n", result);
    }
    return static_cast<int>(result);
}
