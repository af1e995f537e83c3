// Recording fakes of KVX3Link.dll and Nimbrel.dll, plus a fake clock, for Halvernik's unit tests.
//
// A unit-test exe links FakeLibs.cpp instead of the import libraries: the contract headers declare the 15 library
// functions without dllimport, so these plain definitions satisfy the calls in halvernik_core.
//
// What the fakes do:
//   - Settings: fnNBIniReadInt / fnNBIniWriteInt use an in-memory store keyed by (section, key); a missing key
//     reads as the caller's default. Seed it with Ini("Status", "Run") = 1 and read it back the same way.
//   - Log: every fnNBLog call is formatted with the caller's format (vsnprintf) and kept in log, whole, with its
//     log level, message level, bound and format.
//   - KVX3 calls answer from the script fields below (box behind one vendor/product pair, status queue, version
//     reply, mode-change result).
//   - Journal: every one of the 15 calls appends {name, args as text} in call order; fnNBLog's args are
//     logLevel, messageLevel, bound, format, formatted text. Call::Text() gives e.g.
//     "fnNBIniWriteInt(Status,Run,0)" for compact expectations.
//   - Framework: AfxMessageBox texts are recorded in messageBoxes (nothing is shown), DoModal runs onModal
//     (default: record the template id in modals and return modalResult) instead of a modal loop, and fault lines
//     go to faults (the fault state is cleared on Reset).
//   - Events: fnReportEvent records {id, type, strings} in events instead of calling the event log; the origin
//     is back to "window" on Reset.
//   - The library's optional outcome export (seams::roamSetOutcome) answers roamSetOutcome.
//   - Rights: fnHasAdminRights answers adminRights (true: Wine's tokens are always elevated anyway).
//   - Policy: fnReadPolicyValue answers from policy by value name (a missing name: not set); the registry is
//     never read.
//   - Clock: fnGetLocalTime returns now; fnSleep records its argument in sleeps and returns at once, moving ticks
//     (fnTickCount) on by it.
//   - Network: the adapter search and the client's hub entry (NetworkCalls.h) see adapters and profile: one
//     ordinary adapter by default, no settings file entry. The real adapter list and the system profile's
//     files are never touched (the real call starts threads of the system's own in the test process).
//   - Outside programs: fnRunAndWait and fnRunAndRead record {program, parameters, working folder} in runs; nothing
//     starts, and runAnswer (default: exit code 0) decides how each one ends.
//   - Task Scheduler: fnReadTaskPresence records the name in taskReads and answers taskAnswer (default: gone).
//   - Service control manager: fnReadService records the name in serviceReads and answers the fake service's
//     state and start type (which sc start, stop and config change), or serviceAnswer's reading.
//   - Process-wide state: Reset() puts every g_ variable of AppState.h back to its start value. The
//     single-instance marks are the system's mutexes (a test may fake seams::instanceMark).
//
// Use: a FakeSeams object puts every fake above into its seam for as long as it lives, and fakes::Reset() empties
// the fakes; the fixture fakes::FakeTest in FakeTest.h does both for each test. Then script fakes::Libs() and
// inspect it afterwards. A test puts its own answer into a seam with a ScopedFake (framework/Seam.h), which ends
// with the test's scope.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EventReport.h"
#include "Policy.h"
#include "RunAndWait.h"
#include "TaskPresence.h"
#include "ServiceState.h"

class CDialogEx;

namespace fakes {

struct Call {
    std::string name;
    std::vector<std::string> args;
    // "name(arg1,arg2,...)"
    std::string Text() const;
};

struct LogLine {
    int logLevel;
    int messageLevel;
    int bound;
    std::string format;
    std::string text;  // the format applied to the values
};

struct FakeLibs {
    // --- Nimbrel
    std::map<std::pair<std::string, std::string>, int> ini;
    bool iniTakesNoWrite = false;  // fnNBIniWriteInt stores nothing and returns 0 (a read-only or held file)
    int initialResult = 1;
    int iniSetFileResult = 1;
    int logSetLogFileResult = 0;  // non-zero = the library refused the log file
    int is64BitOS = 1;
    std::string curPath = "C:\\Halvernik\\";
    int systemOffResult = 1;
    std::vector<LogLine> log;
    // --- policy values under HKLM\SOFTWARE\Policies\Halvernik, by value name; a missing one is not set
    std::map<std::string, PolicyReading> policy;
    std::vector<std::string> policyReads;  // value names asked for, in order

    // --- KVX3Link
    std::string kvx3Version = "3.1.4";  // what fnKVX3Initial writes into its buffer
    int kvx3InitialResult = 1;
    // A box behind this vendor/product pair is found (result 1, port name written); every other pair gives 0.
    std::string boxVendor;  // empty: no box anywhere
    std::string boxProduct;
    std::string boxPort = "COM3";
    // fnKVX3RoamStatus results in order; when used up, roamStatusDefault.
    std::deque<int> roamStatus;
    int roamStatusDefault = 0;
    // fnKVX3ReadVersion: result, the bytes written into the buffer (cut to its size) and the reported length
    // (unset: the length of versionReply).
    int versionResult = 1;
    std::string versionReply = "VER: 2.07";
    std::optional<int> versionLength;
    int roamSetResult = 1;
    // What the library's optional KVX3RoamSetOutcome export answers; no value: the library has none (the maker's).
    std::optional<int> roamSetOutcome;

    // --- everything, in order
    std::vector<Call> journal;

    // --- framework seams
    std::vector<std::string> messageBoxes;     // texts
    std::vector<std::string> messageCaptions;  // captions, same order
    std::vector<UINT> modals;                  // template ids of DoModal calls
    INT_PTR modalResult = IDOK;
    std::function<INT_PTR(CDialogEx&)> onModal;  // replaces the default recording when set
    std::vector<std::string> faults;             // lines handed to the framework's fault hook
    std::vector<ReportedEvent> events;           // Application log events, in order (nothing reaches the system)
    // The reason to wait with the end of the session (seams::shutdownBlockReason): "+<reason>" for each one set, "-"
    // for each removal, in order; a non-zero error makes the system refuse it with that code.
    std::vector<std::string> shutdownBlockReasons;
    unsigned long shutdownBlockError = 0;

    // --- administrator rights (fnHasAdminRights) and the elevated copy (fnStartElevatedCopy)
    bool adminRights = true;
    std::vector<std::string> elevatedStarts;  // "<program> <parameters>" of each start asked for
    unsigned long elevatedStartAnswer = 0;    // 0: started; ERROR_CANCELLED: the prompt was declined

    // --- outside programs (fnRunAndWait)
    struct Run {
        std::string program;
        std::string parameters;
        std::string workingFolder;
    };
    std::vector<Run> runs;
    // How each program ends (default: started, exit code 0).
    std::function<RunResult(const std::string& program, const std::string& parameters)> runAnswer;
    // The client service as the service control manager has it: an sc start or stop that ends with 0 (or 1056,
    // 1062) moves it to running (4) or stopped (1) at once, an sc config that ends with 0 sets its start type.
    int serviceState = 1;
    int serviceStartType = 3;  // on demand
    RunResult AnswerRun(const std::string& program, const std::string& parameters);
    // --- the service control manager (fnReadService): every name read, in order; serviceAnswer, when set, answers
    // instead of the state and start type above (a test scripts pending states, absence, access denied).
    std::vector<std::string> serviceReads;
    std::function<ServiceReading(const std::string& name)> serviceAnswer;
    ServiceReading AnswerServiceRead(const std::string& name);

    // --- the Task Scheduler's answer whether a task is registered (fnReadTaskPresence)
    std::vector<std::string> taskReads;  // task names asked for, in order
    // How it answers (default: no such task).
    std::function<TaskReading(const std::string& taskName)> taskAnswer;

    // --- the network (seams::adaptersInfo, profileRead, profileWrite)
    struct Adapter {
        std::string description;
        std::string ip;
    };
    // What GetAdaptersInfo lists, in order (empty: ERROR_NO_DATA); each with the address 00-1b-21-3c-4d-5e.
    std::vector<Adapter> adapters = {{"Intel(R) Ethernet Connection I219-V", "192.168.1.20"}};
    // Private profile entries by "<file>|<section>|<key>"; a missing one reads as the caller's default.
    std::map<std::string, std::string> profile;

    // --- clock
    SYSTEMTIME now = {2026, 12, 3, 16, 23, 0, 0, 0};
    std::vector<DWORD> sleeps;
    ULONGLONG ticks = 1000000;  // fnTickCount: moved on by every pause, and by a test that lets time pass

    // Settings store access; a missing key reads as fallback.
    int& Ini(const std::string& section, const std::string& key) { return ini[{section, key}]; }
    int IniOr(const std::string& section, const std::string& key, int fallback) const;
    bool HasIni(const std::string& section, const std::string& key) const;

    // Journal helpers.
    std::vector<std::string> Texts() const;                           // every call's Text()
    std::vector<std::string> TextsOf(const std::string& name) const;  // only calls of that name
    std::vector<std::string> Names() const;                           // call names only
    std::size_t Count(const std::string& name) const;
    std::vector<std::string> LogTexts() const;  // log texts only
    // Each event as "<id> <type>: <string 1> | <string 2> ...", type information, warning or error.
    std::vector<std::string> EventTexts() const;
};

FakeLibs& Libs();
// Back to a fresh state: fakes emptied, g_ variables at their start values, no fault, events from the window.
void Reset();

// Every seam the fakes answer, answered by them while this object lives (the fault lines, too); at its end the
// real functions answer again and the fault state is cleared.
class FakeSeams {
public:
    FakeSeams();
    ~FakeSeams();
    FakeSeams(const FakeSeams&) = delete;
    FakeSeams& operator=(const FakeSeams&) = delete;

private:
    std::vector<std::shared_ptr<void>> m_fakes;  // ScopedFake objects, ended in reverse order
};
// Every g_ variable of AppState.h back to its start value (part of Reset()).
void ResetAppState();

// A SYSTEMTIME with the given fields (day of week and milliseconds 0).
SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace fakes
