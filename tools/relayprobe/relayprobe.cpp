// A window program like Halvernik.exe that the end-to-end tests put beside the console twin under Halvernik.exe's
// name: it says what it was handed (a console, a standard input, the relay's variable, its output's kind), then
// writes text that tries the twin's relay, and ends with the exit code given as its second argument.
//
// "relayprobe /probe CODE": the facts, one a line; "Bericht-<e acute> <euro> <grinning face>" in UTF-8, one byte a
// write, so that a character arrives cut; a line of 70000 characters (past the relay's bound) whose end is
// "<end>"; then "last words" without a line end.
// "relayprobe /attach CODE": the same facts after AttachConsole(ATTACH_PARENT_PROCESS), so that a test sees that the
// facts tell a console apart.
// A third argument "hold" first starts relayprobe.exe beside it ("relayprobe /linger") that inherits every
// inheritable handle, the twin's pipe with them, and keeps it for five minutes: the twin must end with the probe all
// the same.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE g_out;

void Put(const std::string& text) {
    DWORD written = 0;
    WriteFile(g_out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

const char* Kind(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return "none";
    }
    switch (GetFileType(handle)) {
        case FILE_TYPE_PIPE:
            return "pipe";
        case FILE_TYPE_DISK:
            return "file";
        case FILE_TYPE_CHAR:
            return "char";
        default:
            return "unknown";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "/linger") == 0) {
        Sleep(300000);
        return 0;
    }
    if (argc < 3) {
        return 99;
    }
    if (argc > 3 && std::strcmp(argv[3], "hold") == 0) {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        char* name = std::strrchr(self, '\\');
        lstrcpyA(name ? name + 1 : self, "relayprobe.exe");
        std::string line = std::string("\"") + self + "\" /linger";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        if (!CreateProcessA(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
            return 98;
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (std::strcmp(argv[1], "/attach") == 0) {
        AttachConsole(ATTACH_PARENT_PROCESS);
    }
    const bool console = GetConsoleWindow() != nullptr || GetConsoleOutputCP() != 0;
    char relay[64] = {};
    const DWORD length = GetEnvironmentVariableA("HALVERNIK_RELAY", relay, sizeof relay);
    Put(std::string("console: ") + (console ? "attached" : "none") + "\r\n");
    Put(std::string("stdin: ") + Kind(GetStdHandle(STD_INPUT_HANDLE)) + "\r\n");
    Put(std::string("relay: ") + (length > 0 && length < sizeof relay ? relay : "unset") + "\r\n");
    Put(std::string("output: ") + Kind(g_out) + "\r\n");
    for (const char c : std::string("Bericht-\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n")) {
        Put(std::string(1, c));
    }
    Put(std::string(69995, 'x') + "<end>\r\n");
    Put("last words");
    return std::atoi(argv[2]);
}
