// kvxdriver: calls the I/O-box library's functions on command and prints the results, for tests and benchmarks.
//
// Usage: kvxdriver CMD [ARGS]... [CMD [ARGS]...]...   or   kvxdriver -   (one command per line on stdin)
//   init                       fnKVX3Initial             -> "init RESULT TEXT"
//   find VID PID KIND          fnKVX3FindCOMPort         -> "find RESULT PORT attempt=N"
//   tick KIND                  both id pairs, FTDI first -> "tick RESULT PORT attempt=N"
//   status                     fnKVX3RoamStatus          -> "status RESULT"
//   version                    fnKVX3ReadVersion         -> "version RESULT LENGTH TEXT"
//   set MODE                   fnKVX3RoamSet             -> "set RESULT"
//   outcome                    KVX3RoamSetOutcome        -> "outcome N" (or "outcome missing")
//   release                    KVX3ReleasePort           -> "release"
//   handles                    GetProcessHandleCount     -> "handles N"
//   findloop N VID PID KIND    N searches                -> "findloop FOUND N handles BEFORE AFTER"
//   bench N KIND               N x (tick, status, version, set) timed -> "bench ..." (milliseconds)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../../halvernik/libs/KVX3Link.h"

namespace {

using ReleaseFn = void(__cdecl*)(void);

// Wine answers GetProcessHandleCount with 0; the system-wide handle table counted for this process works there.
DWORD handleTableCount() {
    struct Entry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT value;
        PVOID object;
        ULONG access;
    };
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return 0;
    std::vector<unsigned char> buf(1 << 16);
    for (int tries = 0; tries < 12; ++tries) {
        ULONG needed = 0;
        const LONG status =
            query(16 /* SystemHandleInformation */, buf.data(), static_cast<ULONG>(buf.size()), &needed);
        if (status == static_cast<LONG>(0xC0000004)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (status != 0)
            return 0;
        const ULONG count = *reinterpret_cast<ULONG*>(buf.data());
        const size_t offset = sizeof(void*) == 8 ? 8 : 4;
        if (offset + static_cast<size_t>(count) * sizeof(Entry) > buf.size())
            return 0;
        const Entry* e = reinterpret_cast<const Entry*>(buf.data() + offset);
        DWORD mine = 0;
        for (ULONG k = 0; k < count; ++k)
            if (e[k].ownerPid == GetCurrentProcessId())
                ++mine;
        return mine;
    }
    return 0;
}

DWORD handleCount() {
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n > 0)
        return n;
    return handleTableCount();
}

double nowMs() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(freq.QuadPart);
}

int tick(int kind, char* port, int* attempt) {
    std::memset(port, 0, 100);
    *attempt = 0;
    int r = fnKVX3FindCOMPort("0403", "6001", port, 100, attempt, kind);
    if ((r & 0xFF) != 1)
        r = fnKVX3FindCOMPort("067B", "2303", port, 100, attempt, kind);
    return r;
}

// Runs one command from words[i...]; returns the index after it, or 0 on a usage error.
size_t run(const std::vector<std::string>& w, size_t i) {
    const std::string& cmd = w[i];
    auto arg = [&](size_t k) -> const char* { return i + k < w.size() ? w[i + k].c_str() : nullptr; };
    auto need = [&](size_t k) { return i + k < w.size(); };
    if (cmd == "init") {
        char text[20] = {};
        int reserved = 0;
        const int r = fnKVX3Initial("Halvernik", 9, text, sizeof text, &reserved);
        std::printf("init %d %s\n", r, text);
        return i + 1;
    }
    if (cmd == "find" && need(3)) {
        char port[100] = {};
        int attempt = 0;
        const int r = fnKVX3FindCOMPort(arg(1), arg(2), port, sizeof port, &attempt, std::atoi(arg(3)));
        std::printf("find %d %s attempt=%d\n", r, port[0] ? port : "-", attempt);
        return i + 4;
    }
    if (cmd == "tick" && need(1)) {
        char port[100];
        int attempt = 0;
        const int r = tick(std::atoi(arg(1)), port, &attempt);
        std::printf("tick %d %s attempt=%d\n", r, port[0] ? port : "-", attempt);
        return i + 2;
    }
    if (cmd == "status") {
        std::printf("status %d\n", fnKVX3RoamStatus());
        return i + 1;
    }
    if (cmd == "version") {
        char text[50] = {};
        int length = 0;
        const int r = fnKVX3ReadVersion(text, sizeof text, &length);
        std::printf("version %d %d %s\n", r, length, text[0] ? text : "-");
        return i + 1;
    }
    if (cmd == "set" && need(1)) {
        std::printf("set %d\n", fnKVX3RoamSet(std::atoi(arg(1))));
        return i + 2;
    }
    if (cmd == "outcome") {
        const auto outcome = reinterpret_cast<KVX3RoamSetOutcomeCall>(reinterpret_cast<void (*)(void)>(
            GetProcAddress(GetModuleHandleA("KVX3Link.dll"), KVX3_ROAMSET_OUTCOME_EXPORT)));
        if (outcome != nullptr)
            std::printf("outcome %d\n", outcome());
        else
            std::printf("outcome missing\n");
        return i + 1;
    }
    if (cmd == "release") {
        const auto release =
            reinterpret_cast<ReleaseFn>(GetProcAddress(GetModuleHandleA("KVX3Link.dll"), "KVX3ReleasePort"));
        if (release != nullptr)
            release();
        std::printf("release %s\n", release != nullptr ? "ok" : "missing");
        return i + 1;
    }
    if (cmd == "handles") {
        std::printf("handles %lu\n", static_cast<unsigned long>(handleCount()));
        return i + 1;
    }
    if (cmd == "findloop" && need(4)) {
        const int n = std::atoi(arg(1));
        const int kind = std::atoi(arg(4));
        const DWORD before = handleCount();
        int found = 0;
        for (int k = 0; k < n; ++k) {
            char port[100] = {};
            int attempt = 0;
            if ((fnKVX3FindCOMPort(arg(2), arg(3), port, sizeof port, &attempt, kind) & 0xFF) == 1)
                ++found;
        }
        std::printf("findloop %d %d handles %lu %lu\n", found, n, static_cast<unsigned long>(before),
                    static_cast<unsigned long>(handleCount()));
        return i + 5;
    }
    if (cmd == "bench" && need(2)) {
        const int n = std::atoi(arg(1));
        const int kind = std::atoi(arg(2));
        double tFind = 0, tStatus = 0, tVersion = 0, tSet = 0;
        int ok = 0;
        for (int k = 0; k < n; ++k) {
            char port[100];
            int attempt = 0;
            double t0 = nowMs();
            const int found = tick(kind, port, &attempt);
            double t1 = nowMs();
            const int status = fnKVX3RoamStatus();
            double t2 = nowMs();
            char text[50] = {};
            int length = 0;
            const int version = fnKVX3ReadVersion(text, sizeof text, &length);
            double t3 = nowMs();
            const int set = fnKVX3RoamSet(status == 1 ? 0 : 1);
            double t4 = nowMs();
            tFind += t1 - t0;
            tStatus += t2 - t1;
            tVersion += t3 - t2;
            tSet += t4 - t3;
            if (found == 1 && status != 239 && version == 1 && set == 1)
                ++ok;
        }
        const double d = n > 0 ? n : 1;
        std::printf("bench cycles=%d ok=%d find_ms=%.3f status_ms=%.3f version_ms=%.3f set_ms=%.3f cycle_ms=%.3f\n", n,
                    ok, tFind / d, tStatus / d, tVersion / d, tSet / d, (tFind + tStatus + tVersion + tSet) / d);
        return i + 3;
    }
    return 0;
}

bool runLine(const std::vector<std::string>& words) {
    size_t i = 0;
    while (i < words.size()) {
        const size_t next = run(words, i);
        if (next == 0) {
            std::printf("error usage at '%s'\n", words[i].c_str());
            std::fflush(stdout);
            return false;
        }
        std::fflush(stdout);
        i = next;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && words[0] == "-") {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::vector<std::string> lineWords;
            std::string word;
            while (in >> word)
                lineWords.push_back(word);
            if (!lineWords.empty() && lineWords[0] == "quit")
                break;
            runLine(lineWords);
            std::printf("done\n");
            std::fflush(stdout);
        }
        return 0;
    }
    return runLine(words) ? 0 : 2;
}
