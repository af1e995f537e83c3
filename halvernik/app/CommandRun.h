// The unattended command line: a status or a mode change without a window, told through lines and an exit code.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandJson.h"
#include "CommandLine.h"
#include "WatchLogic.h"
#include "Seam.h"

// The arguments after the program's name, split from the UTF-16 command line (GetCommandLineW), in UTF-8.
std::vector<std::string> fnProgramArguments();

// Marks this process as a running copy of Halvernik for the rest of its life; true when another copy (a window or
// a command line, in any session, of any account) had marked it already.
bool fnMarkRunningCopy();
// True while a command line runs (in any session, of any account): the window then does not start.
bool fnCommandLineRunning();
// What the window says then.
extern const char* const kAnotherCopyWorking;

// What holds the box when another copy runs, for the log and the event: the window found by its caption (its
// process and session), else a command line (commandLine: its mark was held already) or a window in another
// session, with the processes of this program's file name where they can be seen.
std::string fnBoxHolder(struct HWND__* window, bool commandLine);

namespace seams {
// Both single-instance marks: CreateMutexA (create true) or OpenMutexA(SYNCHRONIZE) (create false), answering as
// they do: a handle, or nullptr with the error set by SetLastError. Under Wine every process runs under one
// account, so what Windows answers about another account's mutex is reached only this way.
extern Seam<void*(const char* name, bool create)> instanceMark;
}  // namespace seams

// Runs a request other than CommandAction::kWindow to its end and returns the exit code. Start-up up to the
// version and caption is the caller's; the single-instance check, the settings file, the log and the libraries are
// done here.
int fnRunCommandLine(const CommandRequest& request, const std::vector<std::string>& arguments);

// Where the command line's lines go: the standard output the program inherited (a file, a pipe, the console twin's
// pipe), else nowhere (the log still has the outcome). It never attaches to a console.
class CommandOutput {
public:
    CommandOutput();
    ~CommandOutput();
    CommandOutput(const CommandOutput&) = delete;
    CommandOutput& operator=(const CommandOutput&) = delete;

    // One line; a text of several lines ("\n" between them) is written line by line. With /json it is kept for
    // the object's "lines" instead.
    void Line(const std::string& text);

    // /json: the lines are kept, and End writes one JSON object instead.
    void SetJson(bool json) { m_json = json; }
    bool Json() const { return m_json; }
    // What the run found, for the JSON object; the verbs fill it in as they go.
    CommandFacts& Facts() { return m_facts; }
    // The run's end: with /json the object (the exit code added), else nothing.
    void End(int code);

private:
    // Program text (the ANSI code page) to the output: the console twin's pipe gets it in UTF-8; else a console
    // gets it through WriteConsoleW, so every character shows, and a file or a pipe in the console's output code
    // page (the OEM code page without a console), which cmd and PowerShell decode by default (ConsoleText.h).
    void Write(const std::string& text);

    void* m_handle = nullptr;  // where the lines go (borrowed: the standard output)
    bool m_json = false;
    CommandFacts m_facts;
};

namespace seams {
// CommandOutput's writing of program text (a line with its "\r\n", the JSON object) to its handle (null: nowhere):
// UTF-8 into the console twin's pipe, else a console through WriteConsoleW, a file or a pipe in the console's output
// code page. Tests read the text as the program wrote it, before the conversion, which depends on the console the
// tests run in.
extern Seam<void(void* output, const std::string& text)> commandOutput;
}  // namespace seams

// What a search read of the box.
struct BoxReading {
    std::string port;  // the port the last try found the box on (empty: that try found none)
    int status = 0;
    char version[kShownVersionSize] = {};
};

enum class SearchEnd { kNotFound, kUnreadable, kRead, kReadOther };

// Looks for the box of moduleType (0 hinge type, 1 lite version) as the window's port-search tick does, at once and
// then once a second for `seconds`, until it is read and `wanted` accepts its status. kReadOther: it was read, but never with a wanted status. out null: the
// search's own lines are not printed (the check prints one line for the box).
SearchEnd fnSearchBox(int moduleType,
                      int seconds,
                      const std::function<bool(int)>& wanted,
                      BoxReading& reading,
                      CommandOutput* out);

// How long a verb looks for the box: /wait:, else ScanTime, else 10 s.
int fnSearchSeconds(const CommandRequest& request);
// The box kind as the lines name it, for a module type (0 hinge, 1 lite).
const char* fnBoxKindText(int moduleType);
// The module type a verb works with: the kind given with /kind:, else the one chosen in the window (the saved
// Module: 1 hinge, 2 lite). None when neither chose one.
std::optional<int> fnChosenModuleType(BoxKind kind, int savedModule);
