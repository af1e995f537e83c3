// Shared rig of the mode tests: fakes and a recorded command runner.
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
    std::vector<CommandRun> runs;

private:
    const ScopedFake<RunResult(const std::string&, const std::string&, const std::string&)> m_runs{
        seams::runAndWait, [this](const std::string& program, const std::string& parameters, const std::string& folder) {
            runs.push_back({program, parameters, folder, libs().sleeps.size()});
            const std::size_t slash = program.find_last_of('\\');
            libs().journal.push_back({"run", {program.substr(slash + 1), parameters}});
            return libs().AnswerRun(program, parameters);
        }};
    const ScopedFake<ServiceReading(const std::string&)> m_serviceReads{
        seams::serviceRead, [](const std::string& name) {
            fakes::Libs().journal.push_back({"readService", {name}});
            return fakes::Libs().AnswerServiceRead(name);
        }};
};

}  // namespace modetest
