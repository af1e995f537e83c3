// Resume task: launcher copy, the task definition's Arguments line, registration and removal.
#pragma once

#include <windows.h>

#include <string>

#include "ArgumentsRewrite.h"
#include "OperatorNotice.h"
#include "RunAndWait.h"

// folder ends with a backslash (as fnNBOSGetCurPath gives it); roaming is the mode of the change that restarts, for
// the event of a failure. True only when the task is registered (schtasks ended with exit code 0); otherwise one
// log line says why, tell gets the operator's text where the reason is his to mend (the task would belong to
// another account, or other users can change the program folder, or the definition could not be opened), and no
// launcher copy is left behind.
bool fnSetSchTask(const char* folder, bool roaming, const OperatorNotice& tell);
// Rewrites the definition's Arguments lines for the folder and its UserId lines (the logon trigger's user) for the
// account, then runs Ostivar on it. fnModifyXmlFor returns what went wrong (empty when the definition was
// rewritten and the tool ended with 0): a definition that cannot be opened (after "Open file fail!" to tell), a
// temporary definition that cannot be written, a move that fails, a tool that cannot start or ends non-zero.
// fnModifyXml takes the account Halvernik runs as and returns whether all went well.
bool fnModifyXml(const char* folder, const OperatorNotice& tell);
std::string fnModifyXmlFor(const char* folder, const std::string& account, const OperatorNotice& tell);
// Removes the task and the launcher copy, or what of them an earlier call in this process left;
// g_bResumeTaskRemoved tells whether both are gone. A delete that schtasks refuses counts only when the Task
// Scheduler then answers that it has no such task (fnReadTaskPresence); "still there" and "cannot tell" do not.
void fnDelSchTask();
// Where Run = 1: tries the removal again unless it succeeded in this run, then writes Run = 0 only when the task
// and the launcher copy are gone; otherwise Run stays 1 and one log line names what remains. Exit and the exit
// tick end a run this way.
void fnClearRunMark();
// Tests: forget what this process removed.
void fnResetRemovalState();

// Why the task cannot be registered for this program folder (unknown, not ending in a backslash, characters of no
// code page); empty when it can. The restart's first check and the command line's /check both ask it.
std::string fnProgramFolderProblem(const char* folder);
// The launcher in the program folder, which the restart copies to kLauncherCopyPath.
std::string fnLauncherSource(const char* folder);

// What a trial registration of the definition came to.
struct DefinitionTrial {
    std::string taskName;        // the temporary name it was registered under; empty when none was free
    std::string problem;         // why the definition was not accepted; empty when schtasks ended with 0
    std::string cleanupProblem;  // what could not be deleted again afterwards; empty when nothing is left
};
// The definition as a restart would register it (rewritten for the folder and the account, the tool run on it),
// but every trigger disabled, registered under a temporary task name. Its file lies in a folder made new for this run
// in the program folder (folder, ending in a backslash), open to SYSTEM and the administrators only, where the tool
// runs too: never in the temporary folder, where every user may create files. A name under which a task or a folder
// is there already is passed over for the next. The task is deleted again whatever the registration answered (also
// after the ceiling ended it), then the files this run made and the folder; nothing else is deleted. The shipped
// definition is only read. A delete that schtasks refuses is a cleanup problem unless the Task Scheduler answers
// that the task is not there. The caller makes sure that only administrators, SYSTEM and this process's own account
// may change the program folder.
DefinitionTrial fnTryDefinition(const char* folder, const std::string& account);
// Whether the restart's launcher copy could be written and kept safe: the copy's folder by the restart's rule; an
// existing copy by the rule for the copy and opened for writing as the copy over it opens it; where none is, a copy
// made new at the launcher copy's own path, judged by the same rule and gone when its handle closes (also when the
// process is ended meanwhile). What went wrong; empty when nothing did.
std::string fnTryLauncherCopy(const char* folder, const std::string& ownSid);

// Characters of an 8-bit code page (CP_ACP: the system's, which may be UTF-8), for the definition's Arguments
// text.
AnsiDecoder fnAnsiDecoder(UINT codePage);

// The resume task's name; the check registers its trial under this name with a suffix.
extern const char* const kTaskName;  // "Halvernik"

// Where the task expects the launcher; the copy lives there from registration until the resumed run.
extern const char* const kLauncherCopyPath;  // "c:\Users\Default\Pendrill.exe"
