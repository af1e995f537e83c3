// Shared rig of the mode tests: fakes, a recorded command runner and a scratch program folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "FakeTest.h"
#include "RunAndWait.h"
#include "ServiceState.h"

namespace modetest {

struct CommandRun {
    std::string program;
    std::string parameters;
    std::string workingFolder;
    std::size_t sleepsBefore;  // pauses taken before this run
};

// Every fnRunAndWait also lands in the fakes' journal as "run(<file name>,<parameters>)", and every reading of a
// service as "readService(<name>)", so the order against library calls can be read from one list.
class ModeTest : public fakes::FakeTest {
protected:
    void SetUp() override {
        FakeTest::SetUp();
        fnSetRunAndWaitHook([this](const std::string& program, const std::string& parameters,
                                   const std::string& folder) {
            runs.push_back({program, parameters, folder, libs().sleeps.size()});
            const std::size_t slash = program.find_last_of('\\');
            libs().journal.push_back({"run", {program.substr(slash + 1), parameters}});
            return libs().AnswerRun(program, parameters);
        });
        fnSetServiceReadHook([](const std::string& name) {
            fakes::Libs().journal.push_back({"readService", {name}});
            return fakes::Libs().AnswerServiceRead(name);
        });
    }
    void TearDown() override {
        fnSetRunAndWaitHook(nullptr);
        FakeTest::TearDown();
    }

    // A fresh folder in the temp folder, with a trailing backslash (as the utility library gives it).
    static std::string MakeScratchFolder(const char* name) {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        std::string folder = std::string(temp) + name + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        return folder;
    }

    std::vector<CommandRun> runs;
};

}  // namespace modetest
