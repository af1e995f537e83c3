// Prints how long Nimbrel's settings writes, reads and log lines take here; figures only, nothing passes or fails.
#include "Nimbrel.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

template <typename Work>
void Measure(const char* what, int count, Work work) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        work(i);
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    std::printf("%-34s %6d calls  %9.1f us per call\n", what, count, spent.count() / count);
}

}  // namespace

int main() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string folder = std::string(temp) + "nimbrel_bench_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string ini = folder + "Halvernik.ini";
    const std::string log = folder + "Halvernik.Log";

    fnNBInitial();
    fnNBIniSetFile(ini.c_str());
    fnNBLogSetLogFile(log.c_str(), 0, "Halvernik", 0);
    const char* keys[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};

    Measure("settings write (changed value)", 300, [&](int i) { fnNBIniWriteInt("Time", keys[i % 6], i); });
    Measure("settings write (same value)", 300, [&](int) { fnNBIniWriteInt("Status", "Run", 1); });
    Measure("settings read", 2000, [&](int i) { fnNBIniReadInt("Time", keys[i % 6], 0); });
    Measure("log line", 2000, [&](int i) { fnNBLog(6, 1, 100, "Check lock try %d", i); });
    Measure("log line dropped by level", 2000, [&](int i) { fnNBLog(2, 3, 100, "fnSetSchTask in %d", i); });

    DeleteFileA(ini.c_str());
    DeleteFileA(log.c_str());
    RemoveDirectoryA(folder.c_str());
    return 0;
}
