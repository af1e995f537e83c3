// The command line's /collect: what support needs in one text file, read without changing anything.
#include "CollectCommand.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "AppState.h"
#include "ArgumentText.h"
#include "BoxQuery.h"
#include "Clock.h"
#include "CommandRun.h"
#include "ErrorText.h"
#include "EventReport.h"
#include "FileVersion.h"
#include "Framework.h"
#include "Network.h"
#include "Nimbrel.h"
#include "OwnedHandle.h"
#include "Policy.h"
#include "RunAndWait.h"
#include "RunSettings.h"
#include "SchTask.h"
#include "ServiceState.h"
#include "SettingKeys.h"
#include "SupportReport.h"
#include "TaskPresence.h"
#include "WriteAll.h"

namespace {

// What ships in the program folder: the programs and libraries with a version resource, then the task definition.
const char* const kVersionedFiles[] = {"Halvernik.exe", "Halvernik.com", "Pendrill.exe",
                                       "Ostivar.exe",   "KVX3Link.dll",  "Nimbrel.dll"};
const char kTaskDefinitionFile[] = "Halvernik.xml";

void LogLine(const std::string& text) {
    fnNBLog(g_nLogLevel, 1, static_cast<int>(text.size()), "%s", text.c_str());
}

bool NotThere(unsigned long error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

SystemReading SystemFileTail(const std::string& path, std::size_t maxBytes) {
    // Shared every way: the log is open in the library meanwhile, and may be renamed by a rotation.
    OwnedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return SystemReading::Failed(NotThere(error) ? kReportMissing : "the file cannot be opened", error);
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size)) {
        return SystemReading::Failed("the file's size cannot be read", GetLastError());
    }
    const unsigned long long total = static_cast<unsigned long long>(size.QuadPart);
    const unsigned long long wanted = total < maxBytes ? total : maxBytes;
    LARGE_INTEGER offset = {};
    offset.QuadPart = static_cast<LONGLONG>(total - wanted);
    if (!SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN)) {
        return SystemReading::Failed("the file cannot be read", GetLastError());
    }
    std::string text(static_cast<std::size_t>(wanted), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        DWORD read = 0;
        if (!ReadFile(file.get(), &text[got], static_cast<DWORD>(text.size() - got), &read, nullptr)) {
            return SystemReading::Failed("the file cannot be read", GetLastError());
        }
        if (read == 0) {
            break;  // shorter than it was a moment ago
        }
        got += read;
    }
    text.resize(got);
    return SystemReading::Read(std::move(text), total);
}

SystemReading SystemAccessList(const std::string& path) {
    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD error = GetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT, wanted, nullptr, nullptr,
                                              nullptr, nullptr, descriptor.put());
    if (error != ERROR_SUCCESS) {
        return SystemReading::Failed(NotThere(error) ? kReportMissing : "the access list cannot be read", error);
    }
    LocalMemory<char*> text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.get(), SDDL_REVISION_1, wanted, text.put(),
                                                              nullptr)) {
        return SystemReading::Failed("the access list cannot be written as text", GetLastError());
    }
    return SystemReading::Read(text.get());
}

RunFacts SystemRunFacts() {
    return fnReadRunFacts(g_strVersion);
}

// The security descriptor is given to CreateFile, so that the file never exists with the folder's inherited access
// list, not even for a moment ("Creating a Security Descriptor for a New Object",
// https://learn.microsoft.com/en-us/windows/win32/secauthz/creating-a-security-descriptor-for-a-new-object-in-c--;
// the SDDL text: "ConvertStringSecurityDescriptorToSecurityDescriptorA function (sddl.h)",
// https://learn.microsoft.com/en-us/windows/win32/api/sddl/nf-sddl-convertstringsecuritydescriptortosecuritydescriptora).
// The creating handle gets the access it asks for whatever the list says; a rename within the volume keeps the list.
void* SystemCreateReport(const std::wstring& path, const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        // Never a report with the folder's access list instead.
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return file;
}

std::string SystemComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof(name);
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

// What a file's line says when it was not read: "missing", or why not.
std::string Unread(const SystemReading& reading) {
    return NotThere(reading.error) ? std::string(kReportMissing) : fnNotRead(reading.why, reading.error);
}

// A file's version for the report: the version, "missing", or why not.
std::string VersionValue(const std::string& path) {
    const SystemReading version = seams::fileVersion(path);
    return version.ok ? version.text : Unread(version);
}

// One log file's end, from a line start on, and its line: "last N of M bytes", or why it was not read.
struct LogTail {
    std::string value;
    std::string text;
};

LogTail ReadLogTail(const SystemReading& reading) {
    if (!reading.ok) {
        return {Unread(reading), std::string()};
    }
    std::string text = fnFromLineStart(reading.text, reading.text.size() >= reading.size);
    return {"last " + std::to_string(text.size()) + " of " + std::to_string(reading.size) + " bytes", std::move(text)};
}

// A log's end under its own heading; nothing when it is empty.
std::string LogBlock(const std::string& fileName, const std::string& text) {
    return text.empty() ? std::string() : fnReportHeading(fileName + " (end)") + fnReportBlock(text, 0);
}

std::string Indented(const std::string& text) {
    return fnReportBlock(text, 4);
}

// What an outside program printed, with the command and how it ended.
std::string RunSection(const std::string& key, const char* program, const std::string& parameters, RunResult* kept) {
    const RunResult result = fnRunAndRead(fnSystemProgram(program).c_str(), parameters.c_str());
    if (kept) {
        *kept = result;
    }
    std::string section = fnReportLine(key, std::string(program) + " " + parameters);
    if (result.timedOut) {
        return section + fnReportLine("result", fnDescribeRun(result)) + Indented(result.output);
    }
    if (!result.started) {
        return section + fnReportLine("result", fnNotRead("the program could not be started", result.startError));
    }
    return section + fnReportLine("exit code", std::to_string(result.exitCode)) + Indented(result.output);
}

class Report {
public:
    Report(const CommandRequest& request,
           const std::vector<std::string>& arguments,
           CommandOutput& out,
           bool anotherCopy,
           const RunSettings& settings)
        : m_request(request), m_arguments(arguments), m_out(out), m_anotherCopy(anotherCopy), m_settings(settings) {
        char folder[1024] = {};
        int reserved = 0;
        fnNBOSGetCurPath(folder, sizeof(folder), &reserved);
        folder[sizeof(folder) - 1] = '\0';
        m_folder = folder;
        if (!m_folder.empty() && m_folder.back() != '\\') {
            m_folder += '\\';
        }
    }

    // A report that was not finished leaves no temporary file behind, whatever ended it.
    ~Report() {
        if (m_file) {
            m_file.close();
            DeleteFileW(m_temporary.c_str());
        }
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    int Run();

private:
    // Where the report goes; false (after the lines that say why) when no place can be named.
    bool ChooseTarget();
    bool OpenTemporary();
    bool Finish(const std::string& text);
    // The line that says why ("<what> (error N)") the report is not written. placeProblem: the place takes no file,
    // so the default place suggests another.
    void Refused(const std::string& why, bool placeProblem = true);
    void AlreadyThere(DWORD error) { Refused(fnWithError(kAlreadyThere, error), false); }
    static constexpr const char* kAlreadyThere =
        "a file of that name already exists and is not replaced: give another name";

    // The report's first lines: what it is, when and where it was made, how it was asked for.
    std::string Opening();
    // One section of the report; a fault inside it is named in the report instead of ending the run.
    void Section(const char* title, std::string (Report::*body)());
    std::string Programs();
    std::string WindowsSection();
    std::string AccessListSection();
    std::string ServiceSection();
    std::string TaskSection();
    std::string AdapterSection();
    std::string BoxSection();
    std::string SettingsInForceSection();
    std::string BoxSearch(int moduleType, const char* kind);
    std::string SettingsSection();
    std::string LogSection();

    // The sections in the report's order.
    struct SectionEntry {
        const char* title;
        std::string (Report::*body)();
    };
    static const SectionEntry kSections[];

    const CommandRequest& m_request;
    const std::vector<std::string>& m_arguments;
    CommandOutput& m_out;
    const bool m_anotherCopy;
    const RunSettings& m_settings;
    std::string m_folder;
    // The report's path for the system's wide calls, exactly as the caller wrote it, and as program text for the
    // lines and the log (a character the code page lacks shows as '?').
    std::wstring m_target;
    std::string m_targetText;
    std::wstring m_temporary;
    OwnedHandle m_file;
    std::string m_text;
    RunFacts m_facts;
    SYSTEMTIME m_now = {};  // when the report was made: its name and its first lines
};

void Report::Refused(const std::string& why, bool placeProblem) {
    std::string line = "The report cannot be written to " + m_targetText + ": " + why;
    if (m_request.reportFile.empty() && placeProblem) {
        line +=
            ". The folder of Halvernik.Log takes no file: give one elsewhere, for example "
            "/collect:%TEMP%\\Halvernik-support.txt";
    }
    LogLine(line);
    m_out.Line(line);
}

bool Report::ChooseTarget() {
    if (m_request.reportFile.empty()) {
        const SYSTEMTIME& now = m_now;
        m_targetText = m_folder + fnReportFileName(seams::computerName(), now.wYear, now.wMonth, now.wDay,
                                                   now.wHour, now.wMinute, now.wSecond);
        m_target = fnWideFromProgramText(m_targetText);
    } else {
        // Relative to the command line's current folder. The caller's UTF-16 all the way: through the ANSI calls a
        // name outside the code page would become '?' or a look-alike, another file or none.
        wchar_t full[MAX_PATH + 1] = {};
        const std::wstring given = fnWideText(m_request.reportFile);
        const DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
        if (length == 0 || length >= MAX_PATH) {
            m_targetText = fnProgramText(given);
            Refused(length ? fnWithError("the path is too long", ERROR_FILENAME_EXCED_RANGE)
                           : fnWithError("the path cannot be read as a file name", GetLastError()));
            return false;
        }
        m_target.assign(full, length);
        m_targetText = fnProgramText(m_target);
    }
    // Told before the box is searched for; Finish keeps to it should a file of that name appear meanwhile.
    const DWORD attributes = GetFileAttributesW(m_target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Refused(fnWithError("that is a folder; give a file name", ERROR_DIRECTORY));
        return false;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        AlreadyThere(ERROR_FILE_EXISTS);
        return false;
    }
    return true;
}

// The report is written to a temporary file beside its place and moved there when whole: a report is either whole
// or absent, and never takes the place of a file that is there (a typed /collect:Halvernik.ini would otherwise end
// the settings). The temporary file is made first, so that a place that takes no file is told before the box is
// searched for.
bool Report::OpenTemporary() {
    m_temporary = m_target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    m_file.reset(static_cast<HANDLE>(seams::createReport(m_temporary, kReportSddl)));
    if (!m_file) {
        Refused(fnSystemErrorText(GetLastError()));
        return false;
    }
    return true;
}

bool Report::Finish(const std::string& text) {
    DWORD error = 0;
    if (!fnWriteAll(m_file.get(), text) || !FlushFileBuffers(m_file.get())) {
        error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    }
    m_file.close();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when a file of the target's name exists, also one that
    // appeared after ChooseTarget looked ("MoveFileExW function (winbase.h)",
    // https://learn.microsoft.com/en-us/windows/win32/api/winbase/nf-winbase-movefileexw): the check and the
    // move are one step of the file system, not two of ours.
    if (error == 0 && !MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != 0) {
        DeleteFileW(m_temporary.c_str());
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            AlreadyThere(error);
        } else {
            Refused(fnSystemErrorText(error));
        }
        return false;
    }
    return true;
}

const Report::SectionEntry Report::kSections[] = {
    {"Programs", &Report::Programs},
    {"Windows", &Report::WindowsSection},
    {"Program folder's access list", &Report::AccessListSection},
    {"Client service", &Report::ServiceSection},
    {"Scheduled task \"Halvernik\"", &Report::TaskSection},
    {"USB Ethernet adapter", &Report::AdapterSection},
    {"I/O box", &Report::BoxSection},
    {"Settings in force", &Report::SettingsInForceSection},
    {"Settings file", &Report::SettingsSection},
    // Last, so that it holds this run's own lines up to here.
    {"Log", &Report::LogSection},
};

void Report::Section(const char* title, std::string (Report::*body)()) {
    m_text += fnReportHeading(title);
    try {
        m_text += (this->*body)();
    } catch (const std::exception& fault) {
        const std::string line = std::string("Fault in the report's section \"") + title + "\": " + fault.what();
        LogLine(line);
        m_text += fnReportLine(title, fnNotRead(std::string("fault in the program: ") + fault.what(), 0));
    } catch (...) {
        LogLine(std::string("Fault in the report's section \"") + title + "\"");
        m_text += fnReportLine(title, fnNotRead("fault in the program", 0));
    }
}

std::string Report::Programs() {
    std::string section = fnReportLine("folder", m_folder);
    for (const char* name : kVersionedFiles) {
        section += fnReportLine(name, VersionValue(m_folder + name));
    }
    const SystemReading definition = seams::fileTail(m_folder + kTaskDefinitionFile, 0);
    section += fnReportLine(kTaskDefinitionFile, definition.ok ? "present, " + std::to_string(definition.size) + " bytes"
                                                               : Unread(definition));
    section += fnReportLine("launcher copy " + std::string(kLauncherCopyPath), VersionValue(kLauncherCopyPath));
    return section;
}

std::string Report::WindowsSection() {
    const RunFacts& facts = m_facts;
    return fnReportLine("Windows version", fnWindowsVersionText(facts.windows)) +
           fnReportLine("Windows", fnBitsText(facts.windows.windows64)) +
           fnReportLine("Halvernik", facts.programVersion + ", " + fnBitsText(facts.windows.program64) + " program") +
           fnReportLine("account", fnAccountText(facts)) + fnReportLine("elevated", fnElevationText(facts)) +
           fnReportLine("time zone", fnUtcText(facts));
}

std::string Report::AccessListSection() {
    // The folder by its name, without the backslash that ends it (a drive's root keeps it: "C:\").
    std::string folder = m_folder;
    if (folder.size() > 3 && folder.back() == '\\') {
        folder.pop_back();
    }
    const SystemReading list = seams::accessList(folder);
    return fnReportLine("folder", m_folder) +
           fnReportLine("SDDL", list.ok ? list.text : fnNotRead(list.why, list.error));
}

// sc's two texts are for people (they are in the system's display language); the state and the start type come
// from the service control manager.
std::string Report::ServiceSection() {
    RunResult query;
    std::string section = RunSection("query", "sc.exe", kClientServiceQuery, &query);
    RunResult config;
    section += RunSection("configuration", "sc.exe", kClientServiceConfigQuery, &config);
    const ServiceReading reading = fnReadService(kClientServiceName);
    section += fnReportLine("state", fnDescribeServiceState(reading));
    section += fnReportLine("start type", fnDescribeServiceStartType(reading));
    return section;
}

// The query's text is for people (it comes in the system's language); whether the task is registered is the Task
// Scheduler's own answer.
std::string Report::TaskSection() {
    std::string section =
        RunSection("query", "schtasks.exe", std::string("/query /TN ") + kTaskName + " /V /FO LIST", nullptr);
    const TaskReading reading = fnReadTaskPresence(kTaskName);
    switch (reading.presence) {
        case TaskPresence::kThere:
            return section + fnReportLine("task", "registered");
        case TaskPresence::kGone:
            return section + fnReportLine("task", "none");
        case TaskPresence::kUnknown:
            break;
    }
    return section + fnReportLine("task", "unknown (the Task Scheduler did not tell: " + reading.why + ")");
}

std::string Report::AdapterSection() {
    const AdapterReading adapter = fnReadNetworkInfo().adapter;
    CommandFacts& facts = m_out.Facts();
    facts.adapterRead = true;
    facts.ip = adapter.ip;
    facts.mac = adapter.found ? adapter.mac : "";
    if (!adapter.found) {
        return fnReportLine("adapter", "no USB Ethernet adapter found");
    }
    return fnReportLine("IP", adapter.ip) + fnReportLine("MAC", adapter.mac);
}

std::string Report::BoxSection() {
    if (m_anotherCopy) {
        m_out.Line("Another copy of Halvernik is running: the report leaves the box out");
        return fnReportLine("box", "not read: another copy of Halvernik is running and holds the box's port");
    }
    const std::optional<int> moduleType = fnChosenModuleType(m_request.kind, fnReadSetting(setting::kModule));
    if (!moduleType) {
        m_out.Line("No box kind chosen yet: the report leaves the box out (give /kind:hinge or /kind:lite)");
        return fnReportLine("box", "not read: no box kind chosen yet (give /kind:hinge or /kind:lite)");
    }
    const char* const kind = fnBoxKindText(*moduleType);
    m_out.Facts().boxKind = kind;
    return fnReportLine("kind", std::string(kind) + (m_request.kind == BoxKind::kSaved ? " (chosen in the window)"
                                                                                       : " (given with /kind:)")) +
           BoxSearch(*moduleType, kind);
}

// The search as the verbs make it, and what it read.
std::string Report::BoxSearch(int moduleType, const char* kind) {
    CommandFacts& facts = m_out.Facts();
    const int seconds = fnSearchSeconds(m_request);
    m_out.Line(std::string("Looking for the ") + kind + " I/O box for up to " + std::to_string(seconds) + " s");
    std::string section = fnReportLine("searched", "up to " + std::to_string(seconds) + " s");
    BoxReading reading;
    const SearchEnd end = fnSearchBox(
        moduleType, seconds, [](int) { return true; }, reading, nullptr);
    fnNBSPClosePort();
    facts.boxSearched = true;
    facts.boxFound = end != SearchEnd::kNotFound;
    if (end == SearchEnd::kNotFound) {
        return section + fnReportLine("found", "no");
    }
    facts.port = reading.port;
    if (end == SearchEnd::kRead) {
        facts.firmware = reading.version;
        facts.mode = fnModeName(reading.status == 1);
    }
    section += fnReportLine("found", "yes") + fnReportLine("port", reading.port);
    if (end != SearchEnd::kRead) {
        return section + fnReportLine("status", "not read: the box did not answer within the search");
    }
    return section + fnReportLine("firmware version", reading.version) +
           fnReportLine("mode", fnModeName(reading.status == 1));
}

// The values this run goes by, as the window would take them now, and where each came from.
std::string Report::SettingsInForceSection() {
    return fnReportLine("policy key", kPolicyKeyText) +
           fnReportLine(setting::kReboot.key, fnSettingText(m_settings.reboot)) +
           fnReportLine(setting::kScanTime.key, fnSettingText(m_settings.scanTime));
}

std::string Report::SettingsSection() {
    const std::string path = m_folder + kProgramWord + ".ini";
    std::string section = fnReportLine("file", path);
    const SystemReading file = seams::fileTail(path, kReportSettingsBytes);
    if (!file.ok) {
        return section + fnReportLine("text", Unread(file));
    }
    section += fnReportLine("size", std::to_string(file.size) + " bytes" +
                                        (file.size > kReportSettingsBytes ? " (only its end is shown)" : ""));
    const MaskedSettings masked = fnMaskSecrets(fnSettingsText(file.text));
    section += fnReportLine(
        "masked", masked.masked ? std::to_string(masked.masked) + " value(s) of keys named like a password or key"
                                : "nothing (no key named like a password or key)");
    return section + Indented(masked.text);
}

std::string Report::LogSection() {
    const std::string name = std::string(kProgramWord) + ".Log";
    const std::string path = m_folder + name;
    const SystemReading current = seams::fileTail(path, kReportLogBytes);
    // Halvernik.Log.1 fills what Halvernik.Log leaves of the bytes the report holds.
    const std::size_t previousBytes = current.ok ? fnPreviousLogBytes(current.size) : kReportLogBytes;
    const LogTail previous =
        previousBytes > 0 ? ReadLogTail(seams::fileTail(path + ".1", previousBytes)) : LogTail();
    const LogTail now = ReadLogTail(current);
    return (previousBytes > 0 ? fnReportLine(path + ".1", previous.value) : std::string()) +
           fnReportLine(path, now.value) + LogBlock(name + ".1", previous.text) + LogBlock(name, now.text);
}

std::string Report::Opening() {
    const SYSTEMTIME& now = m_now;
    char created[64] = {};
    std::snprintf(created, sizeof(created), "%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return std::string(kProgramWord) + " support report\r\n" + kReportNotice + "\r\n" +
           fnReportLine("created", std::string(created) + " " + fnUtcText(m_facts)) +
           fnReportLine("computer", seams::computerName()) +
           fnReportLine("command", fnArgumentsText(m_arguments)) +
           fnReportLine("changed", "nothing (every section was only read)");
}

int Report::Run() {
    fnGetLocalTime(&m_now);
    if (!ChooseTarget() || !OpenTemporary()) {
        return kExitReportNotWritten;
    }
    m_facts = seams::runFacts();
    m_text = Opening();
    for (const SectionEntry& section : kSections) {
        Section(section.title, section.body);
    }
    m_text += "\r\nEnd of report\r\n";
    if (!Finish(m_text)) {
        return kExitReportNotWritten;
    }
    LogLine("Support report written: " + m_targetText);
    m_out.Line("Support report: " + m_targetText);
    m_out.Facts().report = fnUtf16(m_target);
    return kExitDone;
}

}  // namespace

Seam<SystemReading(const std::string& path)> seams::fileVersion{&fnReadFileVersion};
Seam<SystemReading(const std::string& path, std::size_t maxBytes)> seams::fileTail{&SystemFileTail};
Seam<SystemReading(const std::string& path)> seams::accessList{&SystemAccessList};
Seam<RunFacts()> seams::runFacts{&SystemRunFacts};
Seam<std::string()> seams::computerName{&SystemComputerName};
Seam<void*(const std::wstring& path, const char* sddl)> seams::createReport{&SystemCreateReport};

int fnRunCollect(const CommandRequest& request,
                 const std::vector<std::string>& arguments,
                 CommandOutput& out,
                 bool anotherCopy,
                 const RunSettings& settings) {
    try {
        Report report(request, arguments, out, anotherCopy, settings);
        return report.Run();
    } catch (...) {
        // Each section catches its own faults; this is one of the report's frame (its memory, its file).
        AfxReportFault("command line", std::current_exception());
        fnNBSPClosePort();
        return kExitInternalFault;
    }
}
