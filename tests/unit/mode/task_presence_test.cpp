// The Task Scheduler asked for real (the test prefix's own scheduler): registered, gone, a name it cannot take, and
// the calling thread's COM left as it was found.
#include <windows.h>

#include <objbase.h>

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AdminRights.h"
#include "CaseTrace.h"
#include "RunAndWait.h"
#include "TaskPresence.h"

namespace {

std::string TempFolder() {
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

// A task of this test's own name, registered with the system's schtasks and deleted again.
class RegisteredTask {
public:
    RegisteredTask() : m_name("Halvernik-presence-" + std::to_string(GetCurrentProcessId())) {
        m_definition = TempFolder() + m_name + ".xml";
        std::ofstream(m_definition, std::ios::binary)
            << "<?xml version=\"1.0\"?>\r\n<Task version=\"1.2\" "
               "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n  <Actions>\r\n    <Exec>\r\n"
               "      <Command>C:\\windows\\system32\\cmd.exe</Command>\r\n    </Exec>\r\n  </Actions>\r\n</Task>\r\n";
    }
    ~RegisteredTask() {
        Delete();
        DeleteFileA(m_definition.c_str());
    }
    RegisteredTask(const RegisteredTask&) = delete;
    RegisteredTask& operator=(const RegisteredTask&) = delete;

    bool Create() { return Schtasks("/Create /TN " + m_name + " /XML \"" + m_definition + "\" /F"); }
    bool Delete() { return Schtasks("/delete /TN " + m_name + " /F"); }
    const std::string& name() const { return m_name; }

private:
    static bool Schtasks(const std::string& parameters) {
        return fnRunAndWait(fnSystemProgram("schtasks.exe").c_str(), parameters.c_str()).Succeeded();
    }

    std::string m_name;
    std::string m_definition;
};

TEST(TaskPresenceTest, SchedulerTellsARegisteredTaskFromOneThatIsGone) {
    RegisteredTask task;
    ASSERT_TRUE(task.Create());
    const TaskReading registered = fnReadTaskPresence(task.name());
    EXPECT_EQ(TaskPresence::kThere, registered.presence) << registered.why;

    ASSERT_TRUE(task.Delete());
    const TaskReading deleted = fnReadTaskPresence(task.name());
    EXPECT_EQ(TaskPresence::kGone, deleted.presence) << deleted.why;
}

// Only the scheduler's "no such file" is "gone": a name it refuses (ERROR_INVALID_NAME) or a folder that is not
// there (ERROR_PATH_NOT_FOUND) leaves the question open.
TEST(TaskPresenceTest, AnyOtherAnswerOfTheSchedulerIsUnknown) {
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"a|b", "reading the task failed (0x8007007B)"},
        {"no-such-folder\\Halvernik", "reading the task failed (0x80070003)"},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        const TaskReading reading = fnReadTaskPresence(c.name);
        EXPECT_EQ(TaskPresence::kUnknown, reading.presence);
        EXPECT_EQ(c.why, reading.why);
    }
}

// A process without administrator rights is not shown an administrator's task: the scheduler's "none" is then no
// more than "not shown", while what it does show, and what it cannot tell, stay as they are. Wine elevates every
// process, so both the rights and the answer are scripted.
TEST(TaskPresenceTest, NoneSeenWithoutAdministratorRightsIsUnknown) {
    const TaskReading there{TaskPresence::kThere, ""};
    const TaskReading none{TaskPresence::kGone, ""};
    const TaskReading refused{TaskPresence::kUnknown, "reading the task failed (0x80070005)"};
    const TaskReading hidden{TaskPresence::kUnknown, kTaskHiddenWithoutRights};
    const struct {
        const char* name;
        TaskReading answer;
        bool rights;
        TaskReading reading;
    } cases[] = {
        {"none, with rights", none, true, none},
        {"none, without rights", none, false, hidden},
        {"there, without rights", there, false, there},
        {"refused, without rights", refused, false, refused},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        const ScopedFake answer(seams::taskPresence, [&c](const std::string&) { return c.answer; });
        const ScopedFake rights(seams::adminRights, [&c] { return c.rights; });
        const TaskReading reading = fnReadTaskPresence("Halvernik");
        EXPECT_EQ(c.reading.presence, reading.presence);
        EXPECT_EQ(c.reading.why, reading.why);
    }
}

// The window's thread may already be in COM (the shell puts it there), in either model, or not at all: the reading
// works in each case and leaves the thread as it found it.
TEST(TaskPresenceTest, ThreadsComStateIsLeftAsItWasFound) {
    const struct {
        const char* name;
        bool before;
        DWORD model;
    } cases[] = {
        {"no COM yet", false, COINIT_APARTMENTTHREADED},
        {"already single-threaded", true, COINIT_APARTMENTTHREADED},
        {"already multithreaded", true, COINIT_MULTITHREADED},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        TaskReading reading;
        HRESULT after = E_FAIL;
        std::thread([&] {
            if (c.before) {
                ASSERT_EQ(S_OK, CoInitializeEx(nullptr, c.model));
            }
            reading = fnReadTaskPresence("Halvernik-presence-never-registered");
            // S_FALSE: COM still initialised in that model; S_OK: it was not (and is now, for this probe).
            after = CoInitializeEx(nullptr, c.model);
            if (SUCCEEDED(after)) {
                CoUninitialize();
            }
            if (c.before) {
                CoUninitialize();
            }
        }).join();
        EXPECT_EQ(TaskPresence::kGone, reading.presence) << reading.why;
        EXPECT_EQ(c.before ? S_FALSE : S_OK, after);
    }
}

}  // namespace
