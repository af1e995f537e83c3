// Nimbrel.dll through its exports: the settings file, the run log, system queries and the port release.
#include "Nimbrel.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

std::string ExeFolder() {
    char path[MAX_PATH * 4] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

using fakes::ReadFileText;

void WriteFileText(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = data.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// The temporary file a settings write of this process uses beside path.
std::string OwnTempFile(const std::string& path) {
    return path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The message part of a log line: what follows "<level>: ".
std::string MessageOf(const std::string& line) {
    size_t colon = line.find("]");
    colon = line.find(": ", colon);
    return colon == std::string::npos ? "<no message> " + line : line.substr(colon + 2);
}

// A fresh folder per test, holding the settings file and the log; the library starts from its initial state.
class NimbrelTest : public testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        folder_ = std::string(temp) + "nimbrel_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        ini_ = folder_ + "Halvernik.ini";
        log_ = folder_ + "Halvernik.Log";
        ASSERT_EQ(fnNBInitial(), 0);
        fnNBIniSetFile(ini_.c_str());
    }

    void TearDown() override {
        for (const std::string& name : FilesIn(folder_)) {
            SetFileAttributesA((folder_ + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA((folder_ + name).c_str());
        }
        RemoveDirectoryA(folder_.c_str());
    }

    std::vector<std::string> LogLines() const { return Lines(ReadFileText(log_)); }

    std::string folder_;
    std::string ini_;
    std::string log_;
};

using NimbrelSettings = NimbrelTest;

TEST_F(NimbrelSettings, MissingFileSectionOrKeyReadsAsDefault) {
    EXPECT_EQ(fnNBIniReadInt("Setting", "ScanTime", 10), 10);
    EXPECT_FALSE(Exists(ini_)) << "a read must not create the file";
    WriteFileText(ini_, "[Status]\r\nModule=2\r\n");
    EXPECT_EQ(fnNBIniReadInt("Setting", "ScanTime", 10), 10);
    EXPECT_EQ(fnNBIniReadInt("Status", "Run", 0), 0);
    EXPECT_EQ(fnNBIniReadInt("Status", "Module", 0), 2);
    EXPECT_EQ(fnNBIniReadInt(nullptr, "Run", 7), 7);
    EXPECT_EQ(fnNBIniReadInt("Status", nullptr, 7), 7);
}

TEST_F(NimbrelSettings, ReadsWithoutASettingsFileGiveDefaults) {
    ASSERT_EQ(fnNBInitial(), 0);
    EXPECT_EQ(fnNBIniReadInt("Setting", "ScanTime", 10), 10);
    EXPECT_NE(fnNBIniWriteInt("Status", "Run", 1), 0);
}

TEST_F(NimbrelSettings, WrittenValuesReadBackAlsoInALaterRun) {
    EXPECT_EQ(fnNBIniWriteInt("Status", "Run", 1), 0);
    EXPECT_EQ(fnNBIniWriteInt("Time", "Year", 2026), 0);
    EXPECT_EQ(fnNBIniWriteInt("Time", "Month", 12), 0);
    EXPECT_EQ(fnNBIniWriteInt("Status", "Run", 0), 0);
    EXPECT_EQ(fnNBIniWriteInt("Time", "Second", -1), 0);

    ASSERT_EQ(fnNBInitial(), 0);
    fnNBIniSetFile(ini_.c_str());
    EXPECT_EQ(fnNBIniReadInt("Status", "Run", 9), 0);
    EXPECT_EQ(fnNBIniReadInt("Time", "Year", 0), 2026);
    EXPECT_EQ(fnNBIniReadInt("Time", "Month", 0), 12);
    EXPECT_EQ(fnNBIniReadInt("Time", "Second", 0), -1);
    EXPECT_EQ(ReadFileText(ini_), "[Status]\r\nRun=0\r\n\r\n[Time]\r\nYear=2026\r\nMonth=12\r\nSecond=-1\r\n");
}

TEST_F(NimbrelSettings, WriteKeepsTheOperatorsFile) {
    WriteFileText(ini_,
                  "; Halvernik settings, edited by hand\r\n"
                  "\r\n"
                  "[Status]\r\n"
                  "Module = 2\r\n"
                  "Run=0\r\n"
                  "\r\n"
                  "# restart after a change: 1 = yes\r\n"
                  "[Setting]\r\n"
                  "Reboot=1\r\n"
                  "ScanTime=30 ; ticks\r\n");
    EXPECT_EQ(fnNBIniWriteInt("Status", "Run", 1), 0);
    EXPECT_EQ(fnNBIniWriteInt("Status", "Module", 1), 0);
    EXPECT_EQ(fnNBIniWriteInt("Time", "Hour", 23), 0);
    EXPECT_EQ(ReadFileText(ini_),
              "; Halvernik settings, edited by hand\r\n"
              "\r\n"
              "[Status]\r\n"
              "Module = 1\r\n"
              "Run=1\r\n"
              "\r\n"
              "# restart after a change: 1 = yes\r\n"
              "[Setting]\r\n"
              "Reboot=1\r\n"
              "ScanTime=30 ; ticks\r\n"
              "\r\n"
              "[Time]\r\n"
              "Hour=23\r\n");
    EXPECT_EQ(fnNBIniReadInt("Setting", "ScanTime", 10), 30);
}

TEST_F(NimbrelSettings, WritesLeaveNoTemporaryFileBehind) {
    // Left by writes that died half-way: this version's names (another process's, this one's) and the older name.
    for (const std::string& stale : {ini_ + ".4242.tmp", OwnTempFile(ini_), ini_ + ".tmp"})
        WriteFileText(stale, "left by a write that died half-way");
    // Not a temporary file of ours: stays.
    WriteFileText(ini_ + ".backup.tmp", "the operator's");
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(fnNBIniWriteInt("Time", "Second", i), 0);
    EXPECT_EQ(FilesIn(folder_), (std::vector<std::string>{"Halvernik.ini", "Halvernik.ini.backup.tmp"}));
    EXPECT_EQ(fnNBIniReadInt("Time", "Second", -1), 4);
}

// Another program's handle on a file, as a virus scanner or an indexer takes one right after the file was closed:
// reading and writing shared, deleting (so replacing) not. It lets go after holdMs, or when the test is done.
class FileHolder {
public:
    FileHolder(const std::string& path, DWORD holdMs) : holdMs_(holdMs) {
        file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
        done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &FileHolder::Hold, this, 0, nullptr);
    }
    ~FileHolder() {
        SetEvent(done_);
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        CloseHandle(done_);
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    bool Holding() const { return file_ != INVALID_HANDLE_VALUE && thread_ != nullptr; }

private:
    static DWORD WINAPI Hold(void* self) {
        auto* holder = static_cast<FileHolder*>(self);
        WaitForSingleObject(holder->done_, holder->holdMs_);
        CloseHandle(holder->file_);
        return 0;
    }
    DWORD holdMs_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
};

// Real time on purpose: the retry is inside the DLL and runs on the system's clock. Times go to the output only.
TEST_F(NimbrelSettings, WriteWaitsForAHandleHeldOverTheMove) {
    struct Case {
        DWORD holdMs;
        bool written;
    } cases[] = {{300, true}, {3000, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
        const std::string original = "[Status]\r\nRun=0\r\n; keep me\r\n";
        WriteFileText(ini_, original);
        DeleteFileA(log_.c_str());
        const ULONGLONG started = GetTickCount64();
        int result = -1;
        {
            FileHolder scanner(ini_, c.holdMs);
            ASSERT_TRUE(scanner.Holding());
            result = fnNBIniWriteInt("Status", "Run", 1);
            // A read while the handle is still held is not blocked by it.
            EXPECT_EQ(fnNBIniReadInt("Status", "Run", 5), c.written ? 1 : 0);
        }
        std::cout << "[ timing ] write against a handle held " << c.holdMs << " ms returned after "
                  << (GetTickCount64() - started) << " ms (with the holder's release)\n";
        EXPECT_FALSE(Exists(OwnTempFile(ini_))) << c.holdMs;
        if (c.written) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadFileText(ini_), "[Status]\r\nRun=1\r\n; keep me\r\n");
            EXPECT_EQ(ReadFileText(log_), "");
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(ReadFileText(ini_), original) << "the old file is whole";
            std::vector<std::string> lines = LogLines();
            ASSERT_EQ(lines.size(), 1u) << ReadFileText(log_);
            EXPECT_EQ(MessageOf(lines[0]).rfind("Settings write [Status] Run=1 failed: ", 0), 0u) << lines[0];
            std::cout << "[ log    ] " << MessageOf(lines[0]) << "\n";
        }
    }
}

// ASCII text as UTF-16 little-endian, with or without the byte-order mark that editors write.
std::string Utf16(const std::string& ascii, bool mark = true) {
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST_F(NimbrelSettings, Utf16FileIsReadAndWrittenAsUtf16) {
    WriteFileText(ini_, Utf16("; saved by an editor\r\n[S]\r\nK=7\r\n"));
    EXPECT_EQ(fnNBIniReadInt("S", "K", 0), 7);
    EXPECT_EQ(fnNBIniWriteInt("S", "K", 8), 0);
    EXPECT_EQ(fnNBIniWriteInt("S", "New", 1), 0);
    EXPECT_EQ(ReadFileText(ini_), Utf16("; saved by an editor\r\n[S]\r\nK=8\r\nNew=1\r\n"));
    EXPECT_EQ(fnNBIniReadInt("S", "New", 0), 1);
}

TEST_F(NimbrelSettings, UnreadableTextIsRefusedWithALogLineAndLeftAlone) {
    ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    // UTF-16 saved without its byte-order mark: read as 8-bit it would hold no keys, and a write would append
    // 8-bit lines to it.
    const std::string original = Utf16("[S]\r\nK=7\r\n", false);
    WriteFileText(ini_, original);
    EXPECT_EQ(fnNBIniReadInt("S", "K", 3), 3);
    EXPECT_EQ(fnNBIniReadInt("S", "K", 3), 3);
    EXPECT_NE(fnNBIniWriteInt("Status", "Run", 1), 0);
    EXPECT_EQ(ReadFileText(ini_), original);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u) << ReadFileText(log_);
    EXPECT_NE(MessageOf(lines[0]).find("not read: it is neither 8-bit text nor UTF-16"), std::string::npos) << lines[0];
    EXPECT_EQ(MessageOf(lines[1]).rfind("Settings write [Status] Run=1 failed: the file was not read", 0), 0u)
        << lines[1];
}

TEST_F(NimbrelSettings, TemporaryFileThatCannotBeWrittenLeavesTheOldFileWhole) {
    const std::string original = "[Status]\r\nRun=0\r\n";
    WriteFileText(ini_, original);
    ASSERT_TRUE(CreateDirectoryA(OwnTempFile(ini_).c_str(), nullptr));
    EXPECT_NE(fnNBIniWriteInt("Status", "Run", 1), 0);
    RemoveDirectoryA(OwnTempFile(ini_).c_str());
    EXPECT_EQ(ReadFileText(ini_), original);
}

TEST_F(NimbrelSettings, ReadOnlyFileIsNotChanged) {
    const std::string original = "[Status]\r\nRun=0\r\n";
    WriteFileText(ini_, original);
    ASSERT_TRUE(SetFileAttributesA(ini_.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(fnNBIniWriteInt("Status", "Run", 1), 0);
    EXPECT_EQ(fnNBIniReadInt("Status", "Run", 5), 0);
    SetFileAttributesA(ini_.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFileText(ini_), original);
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"Halvernik.ini"});
}

TEST_F(NimbrelSettings, FileThatCannotBeReadIsNotReplaced) {
    const std::string original = "[Status]\r\nModule=2\r\n";
    WriteFileText(ini_, original);
    HANDLE exclusive = CreateFileA(ini_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_NE(fnNBIniWriteInt("Status", "Run", 1), 0);
    EXPECT_EQ(fnNBIniReadInt("Status", "Module", 5), 5);
    CloseHandle(exclusive);
    EXPECT_EQ(ReadFileText(ini_), original);
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"Halvernik.ini"});
}

TEST_F(NimbrelSettings, MissingFolderFailsWithoutCreatingAnything) {
    const std::string ini = folder_ + "missing\\Halvernik.ini";
    fnNBIniSetFile(ini.c_str());
    EXPECT_NE(fnNBIniWriteInt("Status", "Run", 1), 0);
    EXPECT_EQ(fnNBIniReadInt("Status", "Run", 3), 3);
    EXPECT_TRUE(FilesIn(folder_).empty());
}

TEST_F(NimbrelSettings, NamesThatCannotBeWrittenLeaveTheFileAlone) {
    const std::string original = "[Status]\r\nRun=0\r\n";
    WriteFileText(ini_, original);
    EXPECT_NE(fnNBIniWriteInt("Status", "", 1), 0);
    EXPECT_NE(fnNBIniWriteInt("Sta]tus", "Run", 1), 0);
    EXPECT_NE(fnNBIniWriteInt("Status", "Run\r\n[Setting]\r\nReboot", 1), 0);
    EXPECT_NE(fnNBIniWriteInt(nullptr, "Run", 1), 0);
    EXPECT_EQ(ReadFileText(ini_), original);
}

// A child process that is killed when the test leaves, whichever way it leaves.
class ChildProcess {
public:
    explicit ChildProcess(std::string commandLine) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
            info_ = PROCESS_INFORMATION();
    }
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Started() const { return info_.hProcess != nullptr; }
    void Kill() {
        if (!Started())
            return;
        TerminateProcess(info_.hProcess, 9);
        WaitForSingleObject(info_.hProcess, INFINITE);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
        info_ = PROCESS_INFORMATION();
    }

private:
    PROCESS_INFORMATION info_ = {};
};

TEST_F(NimbrelSettings, WriterKilledAtAnyMomentLeavesAWholeFile) {
    const std::string head = "; edited by hand\r\n[Setting]\r\nScanTime=30\r\n\r\n[Time]\r\nSecond=";
    auto whole = [&](const std::string& text) {
        if (text.size() < head.size() + 3 || text.compare(0, head.size(), head) != 0)
            return false;
        size_t digits = text.find_first_not_of("0123456789", head.size());
        return digits > head.size() && text.compare(digits, std::string::npos, "\r\n") == 0;
    };
    WriteFileText(ini_, head + "0\r\n");
    for (int target : {3, 17, 60}) {
        ChildProcess writer("\"" + ExeFolder() + "nimbrel_writer.exe\" \"" + ini_ + "\"");
        ASSERT_TRUE(writer.Started());
        // Every state a reader meets while the writer runs is a whole file; the writer dies once it is past the
        // target (the bound on polls only keeps a broken writer from hanging the test).
        int seen = 0;
        for (int polls = 0; seen < target && polls < 200000; ++polls) {
            std::string text = ReadFileText(ini_);
            ASSERT_TRUE(whole(text)) << "a reader met: " << text;
            seen = fnNBIniReadInt("Time", "Second", 0);
        }
        writer.Kill();
        EXPECT_GE(seen, target);
        EXPECT_TRUE(whole(ReadFileText(ini_))) << ReadFileText(ini_);
    }
    // A temporary file the writer may have left when it died goes with the next write.
    ASSERT_EQ(fnNBIniWriteInt("Time", "Second", 99), 0);
    EXPECT_EQ(ReadFileText(ini_), head + "99\r\n");
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"Halvernik.ini"});
}

// Two programs writing at the same moment (a second Halvernik, a resumed one): each read-modify-replace is whole,
// so every key of both is there afterwards. Without the lock between processes, one move drops the other's key.
TEST_F(NimbrelSettings, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int kKeys = 150;
    WriteFileText(ini_, "; edited by hand\r\n[Status]\r\nRun=0\r\n");
    const std::string writer = "\"" + ExeFolder() + "nimbrel_writer.exe\" \"" + ini_ + "\" ";
    std::vector<PROCESS_INFORMATION> children;
    for (const char* prefix : {"A", "B"}) {
        std::string commandLine = writer + prefix + " " + std::to_string(kKeys);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        ASSERT_TRUE(
            CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
        children.push_back(info);
    }
    for (const PROCESS_INFORMATION& child : children) {
        ASSERT_EQ(WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);
        DWORD failed = 99;
        GetExitCodeProcess(child.hProcess, &failed);
        EXPECT_EQ(failed, 0u) << "writes that failed";
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    std::vector<std::string> missing;
    for (const char* prefix : {"A", "B"}) {
        for (int i = 1; i <= kKeys; ++i) {
            const std::string key = prefix + std::to_string(i);
            if (fnNBIniReadInt("Keys", key.c_str(), -1) != i)
                missing.push_back(key);
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " keys lost, the first " << missing.front();
    const std::string text = ReadFileText(ini_);
    EXPECT_EQ(text.rfind("; edited by hand\r\n[Status]\r\nRun=0\r\n", 0), 0u);
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"Halvernik.ini"});
}

using NimbrelLog = NimbrelTest;

// The log is moved aside once it has reached 1 MiB, so a window left open for months fills no disk. A big file
// written first stands in for the months.
TEST_F(NimbrelLog, LogThatReachedOneMebibyteBecomesLogDotOne) {
    constexpr size_t kLimit = 1024 * 1024;
    struct Case {
        const char* name;
        size_t existing;  // bytes in Halvernik.Log before the line
        bool olderOne;    // a Halvernik.Log.1 of an earlier rotation is there
        bool rotated;
    } cases[] = {
        {"just below the limit: the line is appended", kLimit - 1, false, false},
        {"at the limit: moved aside, new log", kLimit, false, true},
        {"past the limit: the older .1 is replaced", kLimit + 5000, true, true},
    };
    for (const Case& c : cases) {
        DeleteFileA((log_ + ".1").c_str());
        const std::string big = std::string(c.existing - 2, 'x') + "\r\n";
        WriteFileText(log_, big);
        if (c.olderOne)
            WriteFileText(log_ + ".1", "the rotation before\r\n");
        ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
        fnNBLog(6, 2, 100, "Find COM%d", 3);
        const std::string log = ReadFileText(log_);
        if (c.rotated) {
            EXPECT_EQ(ReadFileText(log_ + ".1"), big) << c.name;
            std::vector<std::string> lines = Lines(log);
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"
                                                              R"(Halvernik\[\d+\] 2: Find COM3)")))
                << lines[0];
        } else {
            EXPECT_FALSE(Exists(log_ + ".1")) << c.name;
            EXPECT_EQ(log.compare(0, big.size(), big), 0) << c.name;
            EXPECT_EQ(Lines(log).size(), 2u) << c.name;
            // Past the limit now: the next line starts a new log.
            fnNBLog(6, 1, 100, "Roaming");
            EXPECT_EQ(ReadFileText(log_ + ".1"), log) << c.name;
        }
        std::vector<std::string> lines = LogLines();
        fnNBLog(6, 1, 100, "one more");
        EXPECT_EQ(LogLines().size(), lines.size() + 1) << c.name << ": a small log is appended to";
    }
    std::vector<std::string> files = FilesIn(folder_);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Halvernik.Log", "Halvernik.Log.1"}));
}

TEST_F(NimbrelLog, SetLogFileCreatesTheFileAndReportsAMissingFolder) {
    EXPECT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    EXPECT_TRUE(Exists(log_));
    const std::string lost = folder_ + "missing\\Halvernik.Log";
    EXPECT_NE(fnNBLogSetLogFile(lost.c_str(), 0, "Halvernik", 0), 0);
    EXPECT_NE(fnNBLogSetLogFile("", 0, "Halvernik", 0), 0);
    EXPECT_NE(fnNBLogSetLogFile(nullptr, 0, "Halvernik", 0), 0);
    fnNBLog(6, 1, 100, "after a failed set");
    EXPECT_FALSE(Exists(lost));
    EXPECT_EQ(ReadFileText(log_), "") << "lines after a failed set go nowhere, not to the earlier file";
}

TEST_F(NimbrelLog, OneLinePerCallWithTimeProgramAndLevel) {
    ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    fnNBLog(6, 1, 100, "Dll Version : %s", "2.1.0");
    fnNBLog(6, 2, 100, "Adapter Type: \t%d", 6);
    fnNBLog(6, 3, 50, "fnSetSchTask in");
    fnNBLog(6, 1, 100, "Find %s", "COM3\r\nInjected line");
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u) << ReadFileText(log_);
    const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Halvernik\[\d+\] [123]: .*)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    EXPECT_NE(lines[0].find(" 1: Dll Version : 2.1.0"), std::string::npos) << lines[0];
    EXPECT_EQ(MessageOf(lines[1]), "Adapter Type: \t6");
    EXPECT_EQ(MessageOf(lines[2]), "fnSetSchTask in");
    EXPECT_EQ(MessageOf(lines[3]), "Find COM3  Injected line");
}

TEST_F(NimbrelLog, MessageCutToItsBound) {
    ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    fnNBLog(6, 1, 16, "%s", "Check lock try 0");
    fnNBLog(6, 1, 4, "%s", "abcdefgh");
    fnNBLog(6, 1, 0, "%s", "abcdefgh");
    fnNBLog(6, 1, -5, "%s", "abcdefgh");
    std::string longValue(3000, 'v');
    fnNBLog(6, 2, 1024, "Schedule create : schtasks %s", longValue.c_str());
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(MessageOf(lines[0]), "Check lock try 0");
    EXPECT_EQ(MessageOf(lines[1]), "abcd");
    EXPECT_EQ(MessageOf(lines[2]), "");
    EXPECT_EQ(MessageOf(lines[3]), "");
    EXPECT_EQ(MessageOf(lines[4]).size(), 1024u);
}

TEST_F(NimbrelLog, ValuesAreNeverUsedAsFormats) {
    ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    fnNBLog(6, 2, 100, "%s", "C:\\100%\\%s%n%x%p\\Halvernik.exe");
    fnNBLog(6, 1, 300, "Adapter Desc: \t%s", "%n%n%n%n");
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), "C:\\100%\\%s%n%x%p\\Halvernik.exe");
    EXPECT_EQ(MessageOf(lines[1]), "Adapter Desc: \t%n%n%n%n");
}

TEST_F(NimbrelLog, MessagesAboveTheLogLevelAreDropped) {
    ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    fnNBLog(6, 3, 50, "kept 3");
    fnNBLog(6, 7, 50, "dropped 7");
    fnNBLog(2, 3, 50, "dropped 3 at 2");
    fnNBLog(2, 2, 50, "kept 2 at 2");
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), "kept 3");
    EXPECT_EQ(MessageOf(lines[1]), "kept 2 at 2");
}

TEST_F(NimbrelLog, CallsBeforeALogFileIsSetAreDropped) {
    fnNBLog(6, 1, 100, "too early");
    ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    EXPECT_EQ(ReadFileText(log_), "");
    ASSERT_EQ(fnNBInitial(), 0);
    fnNBLog(6, 1, 100, "after a reset");
    EXPECT_EQ(ReadFileText(log_), "");
}

TEST_F(NimbrelLog, NoHandleIsHeldBetweenCalls) {
    ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    fnNBLog(6, 1, 100, "first");
    // Someone else may take the file exclusively, even delete it, between two lines.
    HANDLE exclusive = CreateFileA(log_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
    ASSERT_TRUE(DeleteFileA(log_.c_str()));
    fnNBLog(6, 1, 100, "second");
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), "second");
}

TEST_F(NimbrelLog, AppendsToAnExistingLog) {
    WriteFileText(log_, "an earlier run\r\n");
    ASSERT_EQ(fnNBLogSetLogFile(log_.c_str(), 0, "Halvernik", 0), 0);
    fnNBLog(6, 1, 100, "this run");
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "an earlier run");
}

TEST(NimbrelSystem, CurrentPathIsTheProgramsFolderWithBackslash) {
    char buffer[1024];
    memset(buffer, 'X', sizeof buffer);
    int reserved = 0;
    fnNBOSGetCurPath(buffer, sizeof buffer, &reserved);
    std::string folder = buffer;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(Exists(folder + "nimbrel_tests.exe")) << folder;
    EXPECT_EQ(reserved, 0);
}

TEST(NimbrelSystem, CurrentPathThatDoesNotFitGivesEmptyText) {
    const size_t need = ExeFolder().size() + 1;
    std::vector<char> buffer(need + 8, 'X');
    EXPECT_NE(fnNBOSGetCurPath(buffer.data(), static_cast<int>(need - 1), nullptr), 0);
    EXPECT_EQ(buffer[0], '\0');
    for (size_t i = need - 1; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 'X') << "written past the given size at " << i;
    EXPECT_EQ(fnNBOSGetCurPath(buffer.data(), static_cast<int>(need), nullptr), 0);
    EXPECT_EQ(std::string(buffer.data()), ExeFolder());
    EXPECT_NE(fnNBOSGetCurPath(buffer.data(), 0, nullptr), 0);
    EXPECT_NE(fnNBOSGetCurPath(nullptr, 100, nullptr), 0);
}

TEST(NimbrelSystem, SixtyFourBitWindowsRecognised) {
#if defined(_WIN64)
    EXPECT_EQ(fnNBOSIs64BitOS() & 0xFF, 1);
#else
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    EXPECT_EQ(fnNBOSIs64BitOS() & 0xFF, wow64 ? 1 : 0);
#endif
}

TEST(NimbrelSerialPort, ReleasedOnlyThroughTheIoLibrarysOwnExport) {
    ASSERT_EQ(GetModuleHandleA("KVX3Link.dll"), nullptr);
    EXPECT_NE(fnNBSPClosePort(), 0) << "no I/O-box library loaded: nothing to release";

    // A library without the private export, as the maker's own would be.
    HMODULE plain = LoadLibraryA((ExeFolder() + "fake_plain\\KVX3Link.dll").c_str());
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(fnNBSPClosePort(), 0);
    ASSERT_TRUE(FreeLibrary(plain));
    ASSERT_EQ(GetModuleHandleA("KVX3Link.dll"), nullptr);

    HMODULE ours = LoadLibraryA((ExeFolder() + "fake_with_release\\KVX3Link.dll").c_str());
    ASSERT_NE(ours, nullptr);
    auto count =
        reinterpret_cast<int(__cdecl*)(void)>(reinterpret_cast<void*>(GetProcAddress(ours, "KVX3FakeReleaseCount")));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(fnNBSPClosePort(), 0);
    EXPECT_EQ(count(), 1);
    FreeLibrary(ours);
}

}  // namespace
