// Resume task: launcher copy, definition rewrite on disk, tool and scheduler runs, log lines, removal.
#include <fstream>
#include <sstream>

#include "AppState.h"
#include "ModeTestRig.h"
#include "SchTask.h"

namespace {

using modetest::ModeTest;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SystemFolder() {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    return system;
}

class SchTaskTest : public ModeTest {
protected:
    void SetUp() override {
        ModeTest::SetUp();
        folder = MakeScratchFolder("halvernik-task-");
        definition = folder + "Halvernik.xml";
        // A Windows machine has the default profile folder; a fresh Wine prefix may not.
        CreateDirectoryA("c:\\Users", nullptr);
        CreateDirectoryA("c:\\Users\\Default", nullptr);
        DeleteFileA(kLauncherCopyPath);
    }
    void TearDown() override {
        for (const char* name : {"Halvernik.xml", "Halvernik.xmlNew", "Pendrill.exe"}) {
            DeleteFileA((folder + name).c_str());
        }
        RemoveDirectoryA((folder + "Halvernik.xmlNew").c_str());
        RemoveDirectoryA(folder.c_str());
        DeleteFileA(kLauncherCopyPath);
        ModeTest::TearDown();
    }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        for (const fakes::LogLine& l : libs().log) {
            lines.push_back(std::to_string(l.logLevel) + "|" + std::to_string(l.messageLevel) + "|" +
                            std::to_string(l.bound) + "|" + l.format + "|" + l.text);
        }
        return lines;
    }

    std::string folder;
    std::string definition;
};

TEST_F(SchTaskTest, RegistrationRewritesRunsTheToolPausesThenCreatesTheTaskWithReplace) {
    WriteFile(definition, "<Task>\n    <Arguments>/old</Arguments>\n</Task>");
    EXPECT_TRUE(fnSetSchTask(folder.c_str()));

    EXPECT_EQ(ReadFile(definition), "<Task>\r\n    <Arguments> /file:\"" + folder +
                                        "Halvernik.exe\"</Arguments>\r\n</Task>\r\n");
    EXPECT_FALSE(Exists(definition + "New"));

    ASSERT_EQ(runs.size(), 2u);
    // The tool gets the bare file name and the program folder as its working folder.
    EXPECT_EQ(runs[0].program, folder + "Ostivar.exe");
    EXPECT_EQ(runs[0].parameters, "Halvernik.xml");
    EXPECT_EQ(runs[0].workingFolder, folder);
    EXPECT_EQ(runs[0].sleepsBefore, 0u);
    EXPECT_EQ(runs[1].program, SystemFolder() + "\\schtasks.exe");
    EXPECT_EQ(runs[1].parameters, "/Create /TN Halvernik /XML \"" + folder + "Halvernik.xml\" /F");
    EXPECT_EQ(runs[1].sleepsBefore, 1u);
    EXPECT_EQ(libs().sleeps, std::vector<DWORD>{1000});

    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "6|3|50|fnSetSchTask in|fnSetSchTask in",
                              "6|3|50|fnModifyXml in|fnModifyXml in",
                              "6|3|50|fnModifyXml exit|fnModifyXml exit",
                              "6|2|1024|%s|Schedule create : schtasks " + runs[1].parameters,
                              "6|3|50|fnSetSchTask exit|fnSetSchTask exit",
                          }));
}

TEST_F(SchTaskTest, LauncherCopyReplacesAnOlderOneAndRemovalDeletesIt) {
    WriteFile(definition, "");
    WriteFile(folder + "Pendrill.exe", "new launcher");
    WriteFile(kLauncherCopyPath, "old launcher, longer than the new one");
    fnSetSchTask(folder.c_str());
    EXPECT_EQ(ReadFile(kLauncherCopyPath), "new launcher");

    runs.clear();
    fnDelSchTask();
    EXPECT_FALSE(Exists(kLauncherCopyPath));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, SystemFolder() + "\\schtasks.exe");
    EXPECT_EQ(runs[0].parameters, "/delete /TN Halvernik /F");
    EXPECT_EQ(libs().TextsOf("fnNBLog").size(), 5u);  // the registration's five lines; none from the removal
}

TEST_F(SchTaskTest, RemovalWithoutALauncherCopyLogsTheFailure) {
    fnDelSchTask();
    EXPECT_EQ(LogLines(), std::vector<std::string>{"6|2|50|Delete batch file error|Delete batch file error"});
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(SchTaskTest, MissingDefinitionShowsOneBoxAndRegistrationStillRuns) {
    EXPECT_TRUE(fnSetSchTask(folder.c_str()));
    EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{"Open file fail!"});
    EXPECT_FALSE(Exists(definition));
    EXPECT_FALSE(Exists(definition + "New"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].program, folder + "Ostivar.exe");
    EXPECT_EQ(libs().sleeps, std::vector<DWORD>{1000});
    EXPECT_EQ(runs[1].parameters, "/Create /TN Halvernik /XML \"" + folder + "Halvernik.xml\" /F");
}

TEST_F(SchTaskTest, CommandThatWouldBeCutShortByItsBufferIsNotRun) {
    // 600 characters: the tool path overflows its 500-byte buffer, the scheduler's parameters still fit 1024;
    // 1000 characters: neither fits. A shortened path would name another file, so nothing of it runs.
    const struct {
        std::size_t length;
        std::size_t runsExpected;
    } cases[] = {{600, 1}, {1000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        runs.clear();
        libs().messageBoxes.clear();
        const std::string longFolder = "C:\\" + std::string(c.length, 'a') + "\\";
        EXPECT_TRUE(fnSetSchTask(longFolder.c_str()));
        EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{"Open file fail!"});
        ASSERT_EQ(runs.size(), c.runsExpected);
        for (const auto& run : runs) {
            EXPECT_EQ(run.program, SystemFolder() + "\\schtasks.exe");
        }
    }
}

TEST_F(SchTaskTest, DefinitionHeldOpenByAnotherProgramCannotBeOpened) {
    WriteFile(definition, "<Arguments>x</Arguments>\n");
    HANDLE held = CreateFileA(definition.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    fnModifyXml(folder.c_str());
    CloseHandle(held);
    EXPECT_EQ(libs().messageBoxes, std::vector<std::string>{"Open file fail!"});
    EXPECT_EQ(ReadFile(definition), "<Arguments>x</Arguments>\n");
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(SchTaskTest, TemporaryFileThatCannotBeCreatedLeavesTheDefinitionUntouched) {
    const std::string original = "<Task>\n<Arguments>x</Arguments>\n</Task>\n";
    WriteFile(definition, original);
    ASSERT_TRUE(CreateDirectoryA((definition + "New").c_str(), nullptr));
    EXPECT_TRUE(fnModifyXml(folder.c_str()));
    EXPECT_EQ(ReadFile(definition), original);
    EXPECT_TRUE(libs().messageBoxes.empty());
    EXPECT_EQ(runs.size(), 1u);  // the tool still runs
}

TEST_F(SchTaskTest, StaleTemporaryFileIsEmptiedFirstAndRemoved) {
    WriteFile(definition, "<a/>\n");
    WriteFile(definition + "New", std::string(4096, 'z'));
    fnModifyXml(folder.c_str());
    EXPECT_EQ(ReadFile(definition), "<a/>\r\n");
    EXPECT_FALSE(Exists(definition + "New"));
}

TEST_F(SchTaskTest, EmptyDefinitionStaysEmptyAndRewritingTwiceIsStable) {
    WriteFile(definition, "");
    fnModifyXml(folder.c_str());
    EXPECT_EQ(ReadFile(definition), "");

    WriteFile(definition, "  <Arguments>a</Arguments><WorkingDirectory>x</WorkingDirectory>");
    fnModifyXml(folder.c_str());
    const std::string once = ReadFile(definition);
    fnModifyXml(folder.c_str());
    EXPECT_EQ(ReadFile(definition), once);
    EXPECT_EQ(once, "  <Arguments> /file:\"" + folder + "Halvernik.exe\"</Arguments>\r\n");
}

TEST_F(SchTaskTest, FolderWithAmpersandIsEscapedInTheDefinitionButNotInTheCommands) {
    const std::string odd = MakeScratchFolder("R&D ");
    WriteFile(odd + "Halvernik.xml", "<Arguments></Arguments>\r\n");
    fnSetSchTask(odd.c_str());
    std::string escaped;
    for (char c : odd) {
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    EXPECT_EQ(ReadFile(odd + "Halvernik.xml"), "<Arguments> /file:\"" + escaped + "Halvernik.exe\"</Arguments>\r\n");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].parameters, "/Create /TN Halvernik /XML \"" + odd + "Halvernik.xml\" /F");
    DeleteFileA((odd + "Halvernik.xml").c_str());
    RemoveDirectoryA(odd.c_str());
}

}  // namespace
