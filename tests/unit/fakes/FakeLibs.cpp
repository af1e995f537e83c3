// Recording fakes of the two libraries' 15 functions, the framework's modal seams, the network and the clock.
#include "mode/NetworkCalls.h"

#include "FakeLibs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "AppState.h"
#include "CommandRun.h"
#include "Framework.h"
#include "KVX3Link.h"
#include "Nimbrel.h"
#include "RunAndWait.h"
#include "ServiceState.h"
#include "mode/SchTask.h"
#include "settings/Clock.h"
#include "mode/AdminRights.h"
#include "mode/BoxQuery.h"
#include "mode/Network.h"
#include "ui/ShutdownBlock.h"

namespace fakes {
namespace {

std::string Str(const char* text) {
    return text ? std::string(text) : std::string("(null)");
}

std::string Num(long long value) {
    return std::to_string(value);
}

void Record(const char* name, std::vector<std::string> args) {
    Libs().journal.push_back({name, std::move(args)});
}

// Copies text into a caller's buffer of size bytes, always terminated, never past the buffer.
void CopyOut(char* buffer, int size, const std::string& text) {
    if (!buffer || size <= 0) {
        return;
    }
    const std::size_t n = text.size() < static_cast<std::size_t>(size) - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// GetAdaptersInfo over Libs().adapters, as the system answers: ERROR_NO_DATA without adapters, the size needed
// with ERROR_BUFFER_OVERFLOW when the buffer is too small, else the records chained through Next.
ULONG WINAPI FakeGetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size) {
    const std::vector<FakeLibs::Adapter>& adapters = Libs().adapters;
    if (!size) {
        return ERROR_INVALID_PARAMETER;
    }
    if (adapters.empty()) {
        return ERROR_NO_DATA;
    }
    const ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
    if (!info || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(info, 0, needed);
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        IP_ADAPTER_INFO& record = info[i];
        record.Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
        record.Index = static_cast<DWORD>(i + 1);
        CopyOut(record.Description, sizeof(record.Description), adapters[i].description);
        const BYTE address[] = {0x00, 0x1b, 0x21, 0x3c, 0x4d, 0x5e};
        std::memcpy(record.Address, address, sizeof(address));
        record.AddressLength = sizeof(address);
        record.Type = MIB_IF_TYPE_ETHERNET;
        CopyOut(record.IpAddressList.IpAddress.String, sizeof(record.IpAddressList.IpAddress.String), adapters[i].ip);
        CopyOut(record.IpAddressList.IpMask.String, sizeof(record.IpAddressList.IpMask.String), "255.255.255.0");
    }
    return NO_ERROR;
}

std::string ProfileKey(const char* file, const char* section, const char* key) {
    return Str(file) + "|" + Str(section) + "|" + Str(key);
}

// The two private profile calls the hub entry uses, for one section and key at a time.
DWORD WINAPI FakeGetProfileString(const char* section,
                                  const char* key,
                                  const char* fallback,
                                  char* out,
                                  DWORD size,
                                  const char* file) {
    const auto found = Libs().profile.find(ProfileKey(file, section, key));
    CopyOut(out, static_cast<int>(size), found != Libs().profile.end() ? found->second : fallback ? fallback : "");
    return size ? static_cast<DWORD>(std::strlen(out)) : 0;
}

BOOL WINAPI FakeWriteProfileString(const char* section, const char* key, const char* value, const char* file) {
    if (value) {
        Libs().profile[ProfileKey(file, section, key)] = value;
    } else {
        Libs().profile.erase(ProfileKey(file, section, key));
    }
    return TRUE;
}

}  // namespace

std::string Call::Text() const {
    std::string text = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        text += (i ? "," : "") + args[i];
    }
    return text + ")";
}

int FakeLibs::IniOr(const std::string& section, const std::string& key, int fallback) const {
    const auto it = ini.find({section, key});
    return it == ini.end() ? fallback : it->second;
}

bool FakeLibs::HasIni(const std::string& section, const std::string& key) const {
    return ini.count({section, key}) != 0;
}

std::vector<std::string> FakeLibs::Texts() const {
    std::vector<std::string> texts;
    for (const Call& call : journal) {
        texts.push_back(call.Text());
    }
    return texts;
}

std::vector<std::string> FakeLibs::TextsOf(const std::string& name) const {
    std::vector<std::string> texts;
    for (const Call& call : journal) {
        if (call.name == name) {
            texts.push_back(call.Text());
        }
    }
    return texts;
}

std::vector<std::string> FakeLibs::Names() const {
    std::vector<std::string> names;
    for (const Call& call : journal) {
        names.push_back(call.name);
    }
    return names;
}

std::size_t FakeLibs::Count(const std::string& name) const {
    std::size_t count = 0;
    for (const Call& call : journal) {
        count += call.name == name;
    }
    return count;
}

std::vector<std::string> FakeLibs::LogTexts() const {
    std::vector<std::string> texts;
    for (const LogLine& line : log) {
        texts.push_back(line.text);
    }
    return texts;
}

std::vector<std::string> FakeLibs::EventTexts() const {
    std::vector<std::string> texts;
    for (const ReportedEvent& event : events) {
        std::string text = std::to_string(static_cast<unsigned>(event.id));
        text += event.type == EVENTLOG_ERROR_TYPE         ? " error:"
                : event.type == EVENTLOG_WARNING_TYPE     ? " warning:"
                : event.type == EVENTLOG_INFORMATION_TYPE ? " information:"
                                                          : " ?:";
        for (std::size_t i = 0; i < event.strings.size(); ++i) {
            text += (i == 0 ? " " : " | ") + event.strings[i];
        }
        texts.push_back(text);
    }
    return texts;
}

RunResult FakeLibs::AnswerRun(const std::string& program, const std::string& parameters) {
    RunResult result = runAnswer ? runAnswer(program, parameters) : RunResult::Exited(0);
    if (program.find("sc.exe") == std::string::npos || !result.started) {
        return result;
    }
    const bool ended = result.exitCode == 0;
    if (parameters.rfind("start ", 0) == 0 && (ended || result.exitCode == 1056)) {
        serviceState = 4;
    } else if (parameters.rfind("stop ", 0) == 0 && (ended || result.exitCode == 1062)) {
        serviceState = 1;
    } else if (parameters.rfind("config ", 0) == 0 && ended) {
        const std::string value = parameters.substr(parameters.find("start=") + 6);
        serviceStartType = value.find("auto") != std::string::npos       ? 2
                           : value.find("disabled") != std::string::npos ? 4
                           : value.find("demand") != std::string::npos   ? 3
                                                                         : serviceStartType;
    }
    return result;
}

ServiceReading FakeLibs::AnswerServiceRead(const std::string& name) {
    serviceReads.push_back(name);
    if (serviceAnswer) {
        return serviceAnswer(name);
    }
    return ServiceReading::Read(static_cast<unsigned long>(serviceState),
                                static_cast<unsigned long>(serviceStartType));
}

FakeLibs& Libs() {
    static FakeLibs libs;
    return libs;
}

void ResetAppState() {
    g_strVersion.clear();
    g_strTitle.clear();
    g_nLogLevel = 6;
    g_nScanTime = 10;
    g_bRebootAfterSet = 0;
    g_tmModeSet = SYSTEMTIME{};
    g_nModuleType = 1;
    std::memset(g_szPortName, 0, sizeof(g_szPortName));
    g_nScanCount = 0;
    g_bAlertText = 0;
    g_bRoaming = 0;
    g_bModeChanged = 0;
    g_bResumeTaskRemoved = 0;
    g_bServiceStepOwed = 0;
    fnResetRemovalState();
    std::memset(g_szIpAddress, 0, sizeof(g_szIpAddress));
    std::memset(g_szHubIniPath, 0, sizeof(g_szHubIniPath));
}

void Reset() {
    Libs() = FakeLibs();
    ResetAppState();
    AfxResetFault();
    fnSetEventOrigin(false);
}

namespace {

template <typename Signature, typename Fake>
std::shared_ptr<void> Put(Seam<Signature>& seam, Fake fake) {
    return std::make_shared<ScopedFake<Signature>>(seam, std::move(fake));
}

}  // namespace

FakeSeams::FakeSeams() {
    m_fakes = {
        Put(seams::messageBox,
            [](const std::string& text, const std::string& caption) {
                Libs().messageBoxes.push_back(text);
                Libs().messageCaptions.push_back(caption);
                return IDOK;
            }),
        Put(seams::modalLoop,
            [](CDialogEx& dialog) -> INT_PTR {
                Libs().modals.push_back(dialog.GetTemplateId());
                if (Libs().onModal) {
                    return Libs().onModal(dialog);
                }
                return Libs().modalResult;
            }),
        Put(seams::localTime, [](SYSTEMTIME* time) { *time = Libs().now; }),
        Put(seams::tickCount, [] { return Libs().ticks; }),
        Put(seams::sleep,
            [](DWORD milliseconds) {
                Libs().sleeps.push_back(milliseconds);
                Libs().ticks += milliseconds;
            }),
        Put(seams::sleepPainting,
            [](DWORD milliseconds) {
                Libs().sleeps.push_back(milliseconds);
                Libs().ticks += milliseconds;
            }),
        Put(seams::policyValue,
            [](const char* name) {
                Libs().policyReads.push_back(name);
                const auto found = Libs().policy.find(name);
                return found == Libs().policy.end() ? PolicyReading() : found->second;
            }),
        Put(seams::runAndWait,
            [](const std::string& program, const std::string& parameters, const std::string& folder) {
                Libs().runs.push_back({program, parameters, folder});
                return Libs().AnswerRun(program, parameters);
            }),
        Put(seams::runAndRead,
            [](const std::string& program, const std::string& parameters) {
                Libs().runs.push_back({program, parameters, std::string()});
                return Libs().AnswerRun(program, parameters);
            }),
        Put(seams::taskPresence,
            [](const std::string& taskName) {
                Libs().taskReads.push_back(taskName);
                return Libs().taskAnswer ? Libs().taskAnswer(taskName)
                                         : TaskReading{TaskPresence::kGone, std::string()};
            }),
        Put(seams::serviceRead, [](const std::string& name) { return Libs().AnswerServiceRead(name); }),
        Put(seams::adminRights, [] { return Libs().adminRights; }),
        Put(seams::roamSetOutcome, [] { return Libs().roamSetOutcome; }),
        Put(seams::elevatedStart,
            [](const std::string& program, const std::string& parameters) {
                Libs().elevatedStarts.push_back(program + " " + parameters);
                return Libs().elevatedStartAnswer;
            }),
        Put(seams::reportEvent, [](const ReportedEvent& event) { Libs().events.push_back(event); }),
        Put(seams::adaptersInfo, &FakeGetAdaptersInfo),
        Put(seams::profileRead, &FakeGetProfileString),
        Put(seams::profileWrite, &FakeWriteProfileString),
        Put(seams::shutdownBlockReason,
            [](HWND, const std::string& reason, unsigned long& error) {
                Libs().shutdownBlockReasons.push_back(reason.empty() ? "-" : "+" + reason);
                error = Libs().shutdownBlockError;
                return error == 0;
            }),
    };
    AfxSetFaultHook([](const std::string& text) { Libs().faults.push_back(text); });
}

FakeSeams::~FakeSeams() {
    while (!m_fakes.empty()) {
        m_fakes.pop_back();
    }
    AfxSetFaultHook(nullptr);
    AfxResetFault();
    fnSetEventOrigin(false);
}

SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME time = {};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    return time;
}

}  // namespace fakes

using fakes::Libs;
using fakes::Num;
using fakes::Record;
using fakes::Str;

// --- Nimbrel.dll

extern "C" int __cdecl fnNBInitial(void) {
    Record("fnNBInitial", {});
    return Libs().initialResult;
}

extern "C" int __cdecl fnNBIniSetFile(const char* path) {
    Record("fnNBIniSetFile", {Str(path)});
    return Libs().iniSetFileResult;
}

extern "C" int __cdecl fnNBIniReadInt(const char* section, const char* key, int defaultValue) {
    Record("fnNBIniReadInt", {Str(section), Str(key), Num(defaultValue)});
    return Libs().IniOr(Str(section), Str(key), defaultValue);
}

extern "C" int __cdecl fnNBIniWriteInt(const char* section, const char* key, int value) {
    Record("fnNBIniWriteInt", {Str(section), Str(key), Num(value)});
    if (Libs().iniTakesNoWrite) {
        return 0;
    }
    Libs().Ini(Str(section), Str(key)) = value;
    return 1;
}

extern "C" int __cdecl fnNBLogSetLogFile(const char* path, int reserved1, const char* programName, int reserved2) {
    Record("fnNBLogSetLogFile", {Str(path), Num(reserved1), Str(programName), Num(reserved2)});
    return Libs().logSetLogFileResult;
}

extern "C" int __cdecl fnNBLog(int logLevel, int messageLevel, int lengthBound, const char* format, ...) {
    std::string text;
    if (format) {
        va_list args;
        va_start(args, format);
        va_list again;
        va_copy(again, args);
        const int needed = std::vsnprintf(nullptr, 0, format, args);
        if (needed > 0) {
            text.resize(static_cast<std::size_t>(needed) + 1);
            std::vsnprintf(&text[0], text.size(), format, again);
            text.resize(static_cast<std::size_t>(needed));
        }
        va_end(again);
        va_end(args);
    }
    Record("fnNBLog", {Num(logLevel), Num(messageLevel), Num(lengthBound), Str(format), text});
    Libs().log.push_back({logLevel, messageLevel, lengthBound, Str(format), text});
    return 1;
}

extern "C" int __cdecl fnNBOSIs64BitOS(void) {
    Record("fnNBOSIs64BitOS", {});
    return Libs().is64BitOS;
}

extern "C" int __cdecl fnNBOSGetCurPath(char* buffer, int size, int* reserved) {
    Record("fnNBOSGetCurPath", {Num(size), reserved ? Num(*reserved) : "(null)"});
    fakes::CopyOut(buffer, size, Libs().curPath);
    return 1;
}

extern "C" int __cdecl fnNBOSSystemOff(int reboot, int force) {
    Record("fnNBOSSystemOff", {Num(reboot), Num(force)});
    return Libs().systemOffResult;
}

extern "C" int __cdecl fnNBSPClosePort(void) {
    Record("fnNBSPClosePort", {});
    return 1;
}

// --- KVX3Link.dll

extern "C" int __cdecl fnKVX3Initial(const char* programName, int options, char* versionText, int size, int* reserved) {
    Record("fnKVX3Initial", {Str(programName), Num(options), Num(size), reserved ? Num(*reserved) : "(null)"});
    fakes::CopyOut(versionText, size, Libs().kvx3Version);
    return Libs().kvx3InitialResult;
}

extern "C" int __cdecl fnKVX3FindCOMPort(const char* vendorId,
                                         const char* productId,
                                         char* portName,
                                         int size,
                                         int* attempt,
                                         int boxKind) {
    Record("fnKVX3FindCOMPort",
           {Str(vendorId), Str(productId), Num(size), attempt ? Num(*attempt) : "(null)", Num(boxKind)});
    const fakes::FakeLibs& libs = Libs();
    if (!libs.boxVendor.empty() && Str(vendorId) == libs.boxVendor && Str(productId) == libs.boxProduct) {
        fakes::CopyOut(portName, size, libs.boxPort);
        return 1;
    }
    return 0;
}

extern "C" int __cdecl fnKVX3RoamStatus(void) {
    Record("fnKVX3RoamStatus", {});
    fakes::FakeLibs& libs = Libs();
    if (libs.roamStatus.empty()) {
        return libs.roamStatusDefault;
    }
    const int status = libs.roamStatus.front();
    libs.roamStatus.pop_front();
    return status;
}

extern "C" int __cdecl fnKVX3ReadVersion(char* text, int size, int* length) {
    Record("fnKVX3ReadVersion", {Num(size), length ? Num(*length) : "(null)"});
    const fakes::FakeLibs& libs = Libs();
    if (text && size > 0) {
        // Raw bytes, like a reply off the wire: no terminator is added beyond what fits.
        const std::size_t n =
            libs.versionReply.size() < static_cast<std::size_t>(size) ? libs.versionReply.size() : size;
        std::memcpy(text, libs.versionReply.data(), n);
    }
    if (length) {
        *length = libs.versionLength.value_or(static_cast<int>(libs.versionReply.size()));
    }
    return libs.versionResult;
}

extern "C" int __cdecl fnKVX3RoamSet(int mode) {
    Record("fnKVX3RoamSet", {Num(mode)});
    return Libs().roamSetResult;
}
