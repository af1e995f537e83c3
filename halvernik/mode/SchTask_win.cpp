// Resume task: launcher copy, the task definition's Arguments line, registration and removal.
#include "SchTask.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AppState.h"
#include "ArgumentsRewrite.h"
#include "Clock.h"
#include "ErrorText.h"
#include "EventReport.h"
#include "Nimbrel.h"
#include "OwnedHandle.h"
#include "PathText.h"
#include "RestartGuard.h"
#include "RunAndWait.h"
#include "SettingKeys.h"
#include "TaskPresence.h"
#include "TrialFolder.h"
#include "WriteAll.h"
#include "WriteTrials.h"

const char* const kLauncherCopyPath = "c:\\Users\\Default\\Pendrill.exe";

const char* const kTaskName = "Halvernik";

namespace {
// What schtasks gets at most, the program's own limit from the days of a fixed buffer.
constexpr std::size_t kTaskParametersSize = 1024;

bool ReadWhole(HANDLE file, std::string* text) {
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text->append(buffer, got);
    }
}

// Writes the rewritten definition into the temporary file, open for writing; a problem (what failed) leaves the
// definition as it was, and the caller deletes the temporary file, which it made.
// disableTriggers: the check's trial, which must be able to start nothing while it is registered.
std::string RewriteInto(HANDLE definition,
                        OwnedHandle temp,
                        const std::string& tempPath,
                        const char* folder,
                        const std::string& account,
                        bool disableTriggers = false) {
    const AnsiDecoder decode = fnAnsiDecoder(CP_ACP);
    std::string problem;
    std::string text;
    if (!ReadWhole(definition, &text)) {
        problem = fnWithError("the definition could not be read", GetLastError());
    } else {
        std::vector<std::string> rewritten;
        std::optional<std::string> out = fnRewriteDefinition(text, folder, account, decode, &rewritten);
        for (const std::string& line : rewritten) {
            OutputDebugStringA(line.c_str());
        }
        if (disableTriggers) {
            out = fnDisableTriggers(*out);
        }
        if (!out) {
            problem = "the definition's triggers could not be told apart to disable them";
        } else if (!fnWriteAll(temp.get(), *out)) {
            problem = fnWithError("the temporary definition " + tempPath + " could not be written", GetLastError());
        }
    }
    if (!temp.close() && problem.empty()) {
        problem = fnWithError("the temporary definition " + tempPath + " could not be written", GetLastError());
    }
    return problem;
}

// The registration's parameters for a definition file; empty when they would not fit kTaskParametersSize bytes.
// /F replaces a task left registered by an earlier run: without it schtasks would ask on a console nobody sees, and
// the wait has no time limit.
std::string TaskCreateParameters(const std::string& taskName, const std::string& definitionPath) {
    const std::string parameters = "/Create /TN " + taskName + " /XML \"" + definitionPath + "\" /F";
    return parameters.size() < kTaskParametersSize ? parameters : std::string();
}

// Runs the tool on a definition file given by its bare name, in the folder that holds it (the tool reads the file
// from its current folder); what went wrong, empty when it ended with 0.
std::string RunOstivar(const char* programFolder, const std::string& fileName, const std::string& fileFolder) {
    // A path cut short by the buffer would name another file: run nothing rather than that.
    char tool[500] = {};
    const int toolLength = std::snprintf(tool, sizeof(tool), "%sOstivar.exe", programFolder);
    if (toolLength <= 0 || toolLength >= static_cast<int>(sizeof(tool))) {
        return "the path of Ostivar.exe would not fit " + std::to_string(sizeof(tool)) + " bytes";
    }
    const RunResult result = fnRunAndWait(tool, fileName.c_str(), fileFolder.c_str());
    return result.Succeeded() ? std::string() : "Ostivar.exe " + fnDescribeRun(result);
}

// After a delete that schtasks refused: whether the task is gone after all, asked of the scheduler itself. schtasks
// also refuses to delete a task that is not there (removed by an earlier try, or by hand), and its exit code does not
// tell that from a refusal. Empty when the scheduler says it has no such task; otherwise what is left, for a line.
std::string TaskLeftAfterRefusal(const std::string& taskName, const RunResult& deleted) {
    const TaskReading left = fnReadTaskPresence(taskName);
    const std::string refused = "schtasks " + fnDescribeRun(deleted);
    switch (left.presence) {
        case TaskPresence::kGone:
            return std::string();
        case TaskPresence::kThere:
            return refused + ", the Task Scheduler still has it";
        case TaskPresence::kUnknown:
            break;
    }
    return refused + ", the Task Scheduler cannot tell whether it is still there: " + left.why;
}

}  // namespace

std::string fnLauncherSource(const char* folder) {
    return std::string(folder) + "\\Pendrill.exe";
}

// The task is only worth registering when the folder can be named in it: the utility library's folder must end
// in a backslash (every path is formed by appending to it) and each of its characters must fit the definition.
std::string fnProgramFolderProblem(const char* folder) {
    const std::string text = folder ? folder : "";
    if (text.empty()) {
        return "the program folder is unknown";
    }
    // Character by character: the second byte of a double-byte character may have the value of a backslash.
    if (fnFolderLength(text, "\\", fnIsLeadByte) != text.size()) {
        return "the program folder \"" + text + "\" does not end in a backslash";
    }
    if (!fnFolderFitsDefinition(text, fnAnsiDecoder(CP_ACP))) {
        return "the program folder \"" + text + "\" holds characters of no code page";
    }
    return std::string();
}

AnsiDecoder fnAnsiDecoder(UINT codePage) {
    // UTF-8 as the system's code page has no lead bytes in IsDBCSLeadByteEx's sense, but characters of up to four
    // bytes.
    if ((codePage == CP_ACP ? GetACP() : codePage) == CP_UTF8) {
        return fnDecodeUtf8;
    }
    return [codePage](const char* bytes, std::size_t available) -> std::optional<AnsiChar> {
        const std::size_t length = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[0])) ? 2 : 1;
        if (length > available) {
            return std::nullopt;
        }
        wchar_t wide[2] = {};
        const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), wide, 2);
        if (count == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF)) {
            return AnsiChar{static_cast<char32_t>(wide[0]), length};
        }
        if (count == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(wide[0]) - 0xD800) << 10) + (wide[1] - 0xDC00);
            return AnsiChar{c, length};
        }
        return std::nullopt;
    };
}

namespace {

// The resume task's registration, step by step. Every way out without a registered task says why in one line: the
// caller then takes no restart, since nothing would finish the change after it. What can be checked is checked
// before anything is touched.
class TaskRegistration {
public:
    TaskRegistration(const char* folder, bool roaming, const OperatorNotice& tell)
        : m_folder(folder), m_roaming(roaming), m_tell(tell) {}

    bool Run() {
        if (NameFolder() && CheckRights() && CopyLauncher() && RewriteDefinition() && Register()) {
            // A new task and a new copy: whatever an earlier removal in this process saw gone is back.
            fnResetRemovalState();
            g_bResumeTaskRemoved = 0;
            return true;
        }
        ReportNotRegistered();
        return false;
    }

private:
    // The folder must fit the definition, and the registration's command line its buffer.
    bool NameFolder() {
        m_refusal.logLine = fnProgramFolderProblem(m_folder);
        if (m_refusal.logLine.empty()) {
            m_parameters = TaskCreateParameters(kTaskName, std::string(m_folder) + "Halvernik.xml");
            if (m_parameters.empty()) {
                m_refusal.logLine = "its command line would not fit " + std::to_string(kTaskParametersSize) + " bytes";
            }
        }
        return m_refusal.logLine.empty();
    }

    // The task runs with the highest rights at the next logon: it must belong to the account that will log on,
    // and nobody else may change what it runs, nor what decides that (the definition, the tool run on it), nor the
    // folders they lie in or the folders above those. All of it is read before the definition or the tool is used.
    bool CheckRights() {
        m_accounts = fnReadTaskAccounts();
        std::optional<RestartRefusal> refusal = fnAccountRefusal(m_accounts);
        if (!refusal) {
            refusal = fnFolderRefusal(m_folder, m_accounts->tokenSid);
        }
        // The copy's folder before the copy: in a folder another user owns, the copy would be his to replace.
        if (!refusal) {
            refusal = fnLauncherFolderRefusal(kLauncherCopyPath, m_accounts->tokenSid);
        }
        return Accepted(refusal);
    }

    bool CopyLauncher() {
        m_launcherCopied = CopyFileA(fnLauncherSource(m_folder).c_str(), kLauncherCopyPath, FALSE) != FALSE;
        if (!m_launcherCopied) {
            m_refusal.logLine =
                fnWithError("the launcher could not be copied to " + std::string(kLauncherCopyPath), GetLastError());
            return false;
        }
        // The copy once written, before anything registers it: it has what its folder passes on to new files (which
        // the folder's own rights do not show), or an older file's owner and list when it replaced one.
        return Accepted(fnLauncherCopyRefusal(kLauncherCopyPath, m_accounts->tokenSid));
    }

    // A definition that was not rewritten, or that the tool refused, would register an older task: another folder,
    // another account.
    bool RewriteDefinition() {
        m_refusal.logLine = fnModifyXmlFor(m_folder, m_accounts->token, m_tell);
        return m_refusal.logLine.empty();
    }

    bool Register() {
        fnSleep(1000);
        const std::string line = "Schedule create : schtasks " + m_parameters;
        fnNBLog(g_nLogLevel, 2, 1024, "%s", line.c_str());
        const RunResult result = fnRunAndWait(fnSystemProgram("schtasks.exe").c_str(), m_parameters.c_str());
        if (!result.Succeeded()) {
            m_refusal.logLine = "schtasks " + fnDescribeRun(result);
        }
        return result.Succeeded();
    }

    bool Accepted(const std::optional<RestartRefusal>& refusal) {
        if (refusal) {
            m_refusal = *refusal;
        }
        return !refusal;
    }

    void ReportNotRegistered() {
        const std::string line = "Schedule create failed, no restart: " + m_refusal.logLine;
        fnNBLog(g_nLogLevel, 1, static_cast<int>(line.size()), "%s", line.c_str());
        fnReportEvent(EventId::kRestartNotTaken, {fnModeName(m_roaming), m_refusal.logLine});
        if (m_launcherCopied) {
            DeleteFileA(kLauncherCopyPath);
        }
        if (!m_refusal.message.empty()) {
            m_tell(m_refusal.message);
        }
    }

    const char* const m_folder;
    const bool m_roaming;
    const OperatorNotice& m_tell;
    std::string m_parameters;
    std::optional<TaskAccounts> m_accounts;
    bool m_launcherCopied = false;
    RestartRefusal m_refusal;  // why not: the log line's reason, and what the operator is told (if anything)
};

}  // namespace

bool fnSetSchTask(const char* folder, bool roaming, const OperatorNotice& tell) {
    fnNBLog(g_nLogLevel, 3, 50, "fnSetSchTask in");
    const bool registered = TaskRegistration(folder, roaming, tell).Run();
    fnNBLog(g_nLogLevel, 3, 50, "fnSetSchTask exit");
    return registered;
}

bool fnModifyXml(const char* folder, const OperatorNotice& tell) {
    const std::optional<TaskAccounts> accounts = fnReadTaskAccounts();
    return fnModifyXmlFor(folder, accounts ? accounts->token : std::string(), tell).empty();
}

std::string fnModifyXmlFor(const char* folder, const std::string& account, const OperatorNotice& tell) {
    fnNBLog(g_nLogLevel, 3, 50, "fnModifyXml in");

    std::string problem;
    const std::string definitionPath = std::string(folder) + "\\Halvernik.xml";
    OwnedHandle definition(CreateFileA(definitionPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!definition) {
        problem = fnWithError("the definition " + definitionPath + " could not be opened", GetLastError());
        tell("Open file fail!");
    } else {
        const std::string tempPath = definitionPath + "New";
        // In the program folder, whose rights the restart checked first: a file already there is emptied, as it
        // always was.
        OwnedHandle temp(CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
        if (!temp) {
            problem = fnWithError("the temporary definition " + tempPath + " could not be created", GetLastError());
        } else {
            problem = RewriteInto(definition.get(), std::move(temp), tempPath, folder, account);
            if (!problem.empty()) {
                DeleteFileA(tempPath.c_str());
            }
        }
        definition.close();
        // A move within the folder replaces the definition in one step: a copy that stopped halfway (disk full)
        // would leave it truncated. A failed move leaves the definition as it was and the temporary file goes.
        if (problem.empty() && !MoveFileExA(tempPath.c_str(), definitionPath.c_str(),
                                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            problem = fnWithError("the rewritten definition could not replace " + definitionPath, GetLastError());
            DeleteFileA(tempPath.c_str());
        }
    }

    // The tool gets the bare file name: it runs in the program folder so that it finds the definition there.
    const std::string ran = RunOstivar(folder, "Halvernik.xml", folder);
    if (problem.empty()) {
        problem = ran;
    }

    fnNBLog(g_nLogLevel, 3, 50, "fnModifyXml exit");
    return problem;
}

namespace {

// How many names a trial tries: a task or a folder already there under one (a check of another session, one that was
// ended halfway, or anybody's) is never taken over; the next name is tried instead.
constexpr int kTrialNames = 10;

// A name of this run's own, so that two checks at once (two sessions) never meet and nothing of the operator's (the
// task "Halvernik", the launcher copy) is ever replaced: "Halvernik-check-<pid>", then "-2" to "-10" appended.
std::string TrialName(int attempt) {
    const std::string name = std::string(kTaskName) + "-check-" + std::to_string(GetCurrentProcessId());
    return attempt == 0 ? name : name + "-" + std::to_string(attempt + 1);
}

// The trial's name: one under which no task is registered and a folder of that name could be made new in the program
// folder (a folder whose rights the check judged, unlike the temporary folder, where every user may create files).
// The task is asked of the Task Scheduler first, since /F would replace a task of someone else's and the cleanup
// would delete it. What went wrong; empty when the folder is made.
std::string ChooseTrial(const char* folder, TrialFolder& place, std::string* taskName) {
    std::string taken;
    for (int attempt = 0; attempt < kTrialNames; ++attempt) {
        const std::string name = TrialName(attempt);
        const TaskReading task = fnReadTaskPresence(name);
        if (task.presence == TaskPresence::kUnknown) {
            return "the Task Scheduler cannot tell whether a task \"" + name + "\" is registered: " + task.why;
        }
        if (task.presence == TaskPresence::kThere) {
            taken = "the task \"" + name + "\"";
            continue;
        }
        const std::string path = std::string(folder) + name;
        const unsigned long made = place.Make(path);
        if (made == ERROR_SUCCESS) {
            *taskName = name;
            return std::string();
        }
        if (made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
            return fnWithError("the trial's folder " + path + " could not be made", made);
        }
        taken = path;
    }
    return "no name of its own was free for the trial (the last one tried, " + taken + ", is there already)";
}

// The launcher's bytes in a new file at path that goes when its handle closes, also when the process is ended before
// ("CreateFileW function", CREATE_NEW and FILE_FLAG_DELETE_ON_CLOSE:
// https://learn.microsoft.com/en-us/windows/win32/api/fileapi/nf-fileapi-createfilew). What went wrong; empty when
// the copy is written and open in *copy.
std::string WriteVanishingCopy(const std::string& source, const std::string& path, OwnedHandle* copy) {
    const std::string failed = "the launcher could not be copied to " + path;
    OwnedHandle from(CreateFileW(fnWidePath(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    if (!from || !ReadWhole(from.get(), &bytes)) {
        return fnWithError(failed, GetLastError());
    }
    // Reading shared, for the access list's reading by its path; nobody may write it meanwhile.
    copy->reset(CreateFileW(fnWidePath(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!*copy) {
        return fnWithError(failed, GetLastError());
    }
    if (!fnWriteAll(copy->get(), bytes) || !FlushFileBuffers(copy->get())) {
        return fnWithError(failed, GetLastError());
    }
    return std::string();
}

}  // namespace

DefinitionTrial fnTryDefinition(const char* folder, const std::string& account) {
    DefinitionTrial trial;
    TrialFolder place;
    trial.problem = ChooseTrial(folder, place, &trial.taskName);
    if (!trial.problem.empty()) {
        return trial;
    }
    const std::string fileName = trial.taskName + ".xml";
    const std::string tempPath = place.Inside() + fileName;
    const std::string definitionPath = std::string(folder) + "\\Halvernik.xml";
    {
        // Read only, shared with readers: the shipped definition is neither changed nor held from anybody.
        OwnedHandle definition(CreateFileW(fnWidePath(definitionPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        OwnedHandle temp;
        if (!definition) {
            trial.problem = fnWithError("the definition " + definitionPath + " could not be opened", GetLastError());
        } else {
            // New only, although nobody else can write in the folder made a moment ago.
            temp.reset(CreateFileW(fnWidePath(tempPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!temp) {
                trial.problem =
                    fnWithError("the temporary definition " + tempPath + " could not be created", GetLastError());
            }
        }
        if (temp) {
            place.Holds(fileName);
            trial.problem = RewriteInto(definition.get(), std::move(temp), tempPath, folder, account, true);
        }
    }
    // Our Ostivar writes its copy beside the file before moving it over: ended halfway, it leaves that copy.
    place.Holds(fileName + ".ostivar");
    if (trial.problem.empty()) {
        trial.problem = RunOstivar(folder, fileName, place.Inside());
    }
    const std::string parameters = TaskCreateParameters(trial.taskName, tempPath);
    if (trial.problem.empty() && parameters.empty()) {
        trial.problem = "its command line would not fit " + std::to_string(kTaskParametersSize) + " bytes";
    }
    if (trial.problem.empty()) {
        const std::string schtasks = fnSystemProgram("schtasks.exe");
        const RunResult created = fnRunAndWait(schtasks.c_str(), parameters.c_str());
        if (!created.Succeeded()) {
            trial.problem = "schtasks refused it: " + fnDescribeRun(created);
        }
        // Deleted whatever the registration answered, also after it was ended at the ceiling: a scheduler may keep
        // what it refused halfway. A task whose triggers are disabled starts nothing, but it must not stay in the
        // operator's list either. No task of that name was there before the registration.
        const RunResult deleted = fnRunCleanup(schtasks.c_str(), ("/delete /TN " + trial.taskName + " /F").c_str());
        const std::string left = deleted.Succeeded() ? std::string() : TaskLeftAfterRefusal(trial.taskName, deleted);
        if (!left.empty()) {
            trial.cleanupProblem =
                "the task \"" + trial.taskName + "\" could not be deleted (" + left + "): delete it by hand";
        }
    }
    const std::string left = place.Remove();
    if (!left.empty()) {
        trial.cleanupProblem += (trial.cleanupProblem.empty() ? "" : "; ") + left + ": delete it by hand";
    }
    return trial;
}

std::string fnTryLauncherCopy(const char* folder, const std::string& ownSid) {
    if (const std::optional<RestartRefusal> refusal = fnLauncherFolderRefusal(kLauncherCopyPath, ownSid)) {
        return refusal->logLine;
    }
    // A copy there now (from a restart that has not resumed yet, or left over) is replaced by the restart's copy:
    // it keeps its owner and list, and it must take a writer. It is opened for writing and closed, not changed.
    if (GetFileAttributesW(fnWidePath(kLauncherCopyPath).c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (const std::optional<RestartRefusal> refusal = fnLauncherCopyRefusal(kLauncherCopyPath, ownSid)) {
            return refusal->logLine;
        }
        return fnTryReplace(kLauncherCopyPath);
    }
    // None there: the restart's copy is made at its own path and judged by the rule for a written copy (it takes
    // what its folder passes on to new files, which the folder's own list does not show). Made only where no file
    // is, so nothing of anybody's is replaced, and gone with its handle: an agent that ends the check meanwhile
    // leaves nothing in the folder that Windows copies into every new profile.
    OwnedHandle copy;
    std::string problem = WriteVanishingCopy(fnLauncherSource(folder), kLauncherCopyPath, &copy);
    if (problem.empty()) {
        if (const std::optional<RestartRefusal> refusal = fnLauncherCopyRefusal(kLauncherCopyPath, ownSid)) {
            problem = refusal->logLine;
        }
    }
    if (copy) {
        copy.close();
        if (GetFileAttributesW(fnWidePath(kLauncherCopyPath).c_str()) != INVALID_FILE_ATTRIBUTES) {
            const std::string left = "the trial copy " + std::string(kLauncherCopyPath) + " was not deleted";
            problem += (problem.empty() ? "" : "; ") + left;
        }
    }
    return problem;
}

namespace {

// What this process has seen removed; a later try removes only what is left.
struct Removal {
    bool taskGone = false;
    bool copyGone = false;
    std::string taskProblem;
    std::string copyProblem;
};

Removal& RemovalState() {
    static Removal removal;
    return removal;
}

}  // namespace

void fnDelSchTask() {
    Removal& removal = RemovalState();
    const std::string schtasks = fnSystemProgram("schtasks.exe");
    if (!removal.taskGone) {
        const RunResult result = fnRunAndWait(schtasks.c_str(), "/delete /TN Halvernik /F");
        // Only the scheduler's "no such task" counts as removed: a task that may still be there keeps Run at 1
        // (fnClearRunMark says so).
        const std::string left = result.Succeeded() ? std::string() : TaskLeftAfterRefusal(kTaskName, result);
        removal.taskGone = left.empty();
        if (!removal.taskGone) {
            removal.taskProblem = "the task \"Halvernik\" (" + left + ")";
        }
    }
    if (!removal.copyGone) {
        removal.copyGone = DeleteFileA(kLauncherCopyPath) != FALSE;
        if (!removal.copyGone) {
            // Not there (nor its folder) is as good as removed.
            const DWORD error = GetLastError();
            removal.copyGone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            removal.copyProblem = fnWithError(kLauncherCopyPath, error);
            fnNBLog(g_nLogLevel, 2, 50, "Delete batch file error");
        }
    }
    g_bResumeTaskRemoved = removal.taskGone && removal.copyGone ? 1 : 0;
}

void fnClearRunMark() {
    if (fnReadSetting(setting::kRun) != 1) {
        return;
    }
    if (g_bResumeTaskRemoved == 0) {
        fnDelSchTask();
    }
    if (g_bResumeTaskRemoved == 1) {
        fnWriteSetting(setting::kRun, 0);
        return;
    }
    // Run = 1 keeps the next start a resumed run, which removes them: with Run = 0 nothing ever would, and the
    // task would start Halvernik with the highest rights at every logon.
    const Removal& removal = RemovalState();
    std::string remaining = removal.taskGone ? std::string() : removal.taskProblem;
    if (!removal.copyGone) {
        remaining += (remaining.empty() ? "" : " and ") + removal.copyProblem;
    }
    const std::string line = "Run stays 1, not removed: " + remaining + "; the next start tries again";
    fnNBLog(g_nLogLevel, 1, static_cast<int>(line.size()), "%s", line.c_str());
}

void fnResetRemovalState() {
    RemovalState() = Removal();
}
