// The unattended command line: option parsing and the fixed texts (portable, no windows.h).
#include "CommandLine.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "ArgumentsRewrite.h"  // fnDecodeUtf8

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

// A whole number from 1 to kMaxWaitSeconds written with digits only; 0 for anything else.
int WaitValue(const std::string& text) {
    if (text.empty() || text.size() > 9) {
        return 0;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kMaxWaitSeconds ? value : 0;
}

bool Ascii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

CommandRequest Refused(std::string problem) {
    CommandRequest request;
    request.action = CommandAction::kUsage;
    request.problem = std::move(problem);
    return request;
}

CommandRequest ParseArguments(const std::vector<std::string>& arguments);

// A fullwidth solidus or letter looks like an option and is none: the line says why.
CommandRequest UnknownOption(const std::string& argument) {
    return Refused("Unknown option \"" + argument + "\"" +
                   (Ascii(argument) ? "" : ": options are ASCII letters and digits only"));
}

// The code point of the UTF-8 sequence at text[i], moving i past it; -1 for a byte that starts no valid sequence
// (the task definition's decoder: no overlong form, no surrogate, nothing beyond U+10FFFF).
long NextCodePoint(const std::string& text, std::size_t& i) {
    const std::optional<AnsiChar> c = fnDecodeUtf8(text.data() + i, text.size() - i);
    if (!c) {
        ++i;
        return -1;
    }
    i += c->length;
    return static_cast<long>(c->codePoint);
}

bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        if (NextCodePoint(text, i) < 0) {
            return false;
        }
    }
    return true;
}

void AppendUtf8(std::string& out, unsigned long point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

std::string fnArgumentFromUtf16(const std::u16string& argument) {
    std::string out;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const unsigned long unit = argument[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < argument.size() && argument[i + 1] >= 0xDC00 && argument[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (argument[++i] - 0xDC00));
        } else {
            AppendUtf8(out, unit);  // a lone surrogate too: bytes that are no valid UTF-8
        }
    }
    return out;
}

bool fnUtf16FromUtf8(const std::string& text, std::u16string* wide) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const long point = NextCodePoint(text, i);
        if (point < 0) {
            return false;
        }
        if (point >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(point);
        }
    }
    *wide = std::move(out);
    return true;
}

CommandRequest fnParseCommandLine(const std::vector<std::string>& arguments) {
    CommandRequest request;
    if (arguments.empty()) {
        return request;
    }
    if (arguments.size() == 1 && Lowered(arguments[0]) == kElevatedCopyArgument) {
        request.elevatedCopy = true;
        return request;
    }
    // A script that asked for JSON gets JSON also when it wrote something else wrong.
    bool jsonAsked = false;
    for (const std::string& argument : arguments) {
        jsonAsked = jsonAsked || (argument.size() == 5 && (argument[0] == '/' || argument[0] == '-') &&
                                  Lowered(argument.substr(1)) == "json");
    }
    CommandRequest parsed = ParseArguments(arguments);
    parsed.json = jsonAsked;
    return parsed;
}

namespace {

CommandRequest ParseArguments(const std::vector<std::string>& arguments) {
    CommandRequest request;
    bool help = false, version = false, json = false, status = false, mode = false, check = false, collect = false,
         kind = false, wait = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!ValidUtf8(arguments[i])) {
            // Quoting it would hand the output bytes that are no text.
            return Refused("Argument " + std::to_string(i + 1) + " is not valid Unicode text");
        }
    }
    for (const std::string& argument : arguments) {
        if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) {
            return UnknownOption(argument);
        }
        const std::string option = Lowered(argument.substr(1));
        const std::size_t colon = option.find(':');
        const std::string name = option.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : option.substr(colon + 1);
        const bool hasValue = colon != std::string::npos;

        bool* seen = nullptr;
        if (name == "?" && !hasValue) {
            seen = &help;
        } else if (name == "version" && !hasValue) {
            seen = &version;
        } else if (name == "json" && !hasValue) {
            seen = &json;
        } else if (name == "status" && !hasValue) {
            seen = &status;
        } else if (name == "check" && !hasValue) {
            seen = &check;
        } else if (name == "collect" && (!hasValue || !value.empty())) {
            seen = &collect;
            // The file name keeps its case: it is the caller's, not an option word.
            request.reportFile = hasValue ? argument.substr(argument.find(':') + 1) : std::string();
        } else if (name == "mode" && (value == "roaming" || value == "nonroaming")) {
            seen = &mode;
            request.roaming = value == "roaming";
        } else if (name == "kind" && (value == "hinge" || value == "lite")) {
            seen = &kind;
            request.kind = value == "hinge" ? BoxKind::kHinge : BoxKind::kLite;
        } else if (name == "wait" && hasValue && WaitValue(value) != 0) {
            seen = &wait;
            request.waitSeconds = WaitValue(value);
        } else if ((name == "mode" || name == "kind" || name == "wait") && !Ascii(value)) {
            // A fullwidth or accented look-alike is no letter of the value: a best-fit conversion to the code page
            // would have made "/kind:" with a fullwidth h read as hinge.
            return Refused("Invalid value in \"" + argument + "\": options are ASCII letters and digits only");
        } else if (name == "mode" || name == "kind" || name == "wait" || name == "collect") {
            return Refused("Invalid value in \"" + argument + "\"");
        } else {
            return UnknownOption(argument);
        }
        if (*seen) {
            return Refused("Option given twice: \"" + argument + "\"");
        }
        *seen = true;
    }
    if (help) {
        if (version || json || status || mode || check || collect || kind || wait) {
            return Refused("/? stands alone");
        }
        request.action = CommandAction::kHelp;
        return request;
    }
    if (version) {
        if (status || mode || check || collect || kind || wait) {
            return Refused("/version stands alone (or with /json)");
        }
        request.action = CommandAction::kVersion;
        return request;
    }
    const int actions = (status ? 1 : 0) + (mode ? 1 : 0) + (check ? 1 : 0) + (collect ? 1 : 0);
    if (actions != 1) {
        return Refused(actions ? "Give only one of /status, /mode:, /check and /collect"
                               : "Give /status, /mode:, /check or /collect");
    }
    request.action = status  ? CommandAction::kStatus
                     : mode  ? CommandAction::kMode
                     : check ? CommandAction::kCheck
                             : CommandAction::kCollect;
    return request;
}

}  // namespace

const char* fnCommandUsage() {
    // Each line works as written in cmd: the full path reaches Halvernik.com, which a prompt waits for, from any
    // folder. PowerShell runs a quoted path only behind its call operator.
    return "Usage (cmd; on 32-bit Windows %ProgramFiles% instead of %ProgramFiles(x86)%):\n"
           "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /status [/kind:hinge|lite] [/wait:SECONDS] [/json]\n"
           "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /mode:roaming|nonroaming [/kind:hinge|lite] "
           "[/wait:SECONDS] [/json]\n"
           "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /check [/kind:hinge|lite] [/wait:SECONDS] [/json]\n"
           "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /collect[:FILE] [/kind:hinge|lite] [/wait:SECONDS] "
           "[/json]\n"
           "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /version [/json]\n"
           "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /?\n"
           "PowerShell: & \"${env:ProgramFiles(x86)}\\Halvernik\\Halvernik.com\" /status (and so on)\n"
           "\n"
           "/status    shows the box's mode, version and port and the USB Ethernet adapter's address.\n"
           "/mode:     switches the box and the client service; needs administrator rights; never restarts.\n"
           "/check     tells, one PASS or FAIL line each, whether a change with restart could succeed here:\n"
           "           rights, account, folder rights, task definition, launcher copy, client service, box,\n"
           "           adapter. Tries the restart's writes but changes nothing the operator uses. Run as\n"
           "           SYSTEM, the account line asks whether the user signed in at the console (else in the\n"
           "           one active remote session) is an administrator; NOT TRIED when there is none to ask.\n"
           "           Ends with 12 when an item of the computer's set-up fails, else with 14 when one was\n"
           "           not tried, else with 2 (7) when only the box was not found (not read), else with 0.\n"
           "/collect   writes one text file for a support request (versions, Windows, settings, log, client\n"
           "           service, task, folder rights, adapter, box) and prints its path. Default: beside\n"
           "           Halvernik.Log, named Halvernik-support-<computer>-<date>-<time>.txt. Changes nothing.\n"
           "/kind:     the kind of I/O box (default: the one chosen last in the window).\n"
           "/wait:     seconds to look for the box (1-3600; default ScanTime, or 10) and, after a change,\n"
           "           to wait for the box to report its new mode (default 130).\n"
           "/json      one JSON object on standard output instead of the lines: version, verb, exit code,\n"
           "           box, adapter, client service, check items, settings. ASCII only.\n"
           "/version   shows the version.\n"
           "An outside command (sc, schtasks, Ostivar.exe) that has not ended after 5 minutes ends the\n"
           "command with its failure code.\n"
           "\n"
           "Exit codes: 0 done, 1 usage, 2 no box, 3 refused by the box, 4 not confirmed: run /status,\n"
           "5 no administrator rights, 6 another copy running, 7 status unreadable,\n"
           "8 client service could not be changed, 9 settings file and log cannot be placed,\n"
           "10 internal fault: see Halvernik.Log, 12 check found a problem, 13 report not written,\n"
           "14 check incomplete: an item was not tried.";
}

const char* fnExitCodeMeaning(int code) {
    switch (code) {
        case kExitDone:
            return "done";
        case kExitUsage:
            return "usage";
        case kExitNoBox:
            return "no box";
        case kExitRefused:
            return "refused by the box";
        case kExitNotConfirmed:
            return "not confirmed: run /status";
        case kExitNoAdminRights:
            return "no administrator rights";
        case kExitAnotherCopy:
            return "another copy running";
        case kExitStatusUnreadable:
            return "status unreadable";
        case kExitServiceNotChanged:
            return "client service could not be changed";
        case kExitCannotStart:
            return "settings file and log cannot be placed";
        case kExitInternalFault:
            return "internal fault: see Halvernik.Log";
        case kExitCheckFailed:
            return "check found a problem";
        case kExitReportNotWritten:
            return "report not written";
        case kExitCheckNotTried:
            return "check incomplete: an item was not tried";
        default:
            return "unknown";
    }
}

const char* fnCheckResultWord(CheckResult result) {
    switch (result) {
        case CheckResult::kPass:
            return "PASS";
        case CheckResult::kNotTried:
            return "NOT TRIED";
        case CheckResult::kFail:
            break;
    }
    return "FAIL";
}

std::string fnCheckLine(CheckResult result, const std::string& item, const std::string& detail) {
    return std::string(fnCheckResultWord(result)) + " " + item + (detail.empty() ? "" : ": " + detail);
}

std::string fnResultLine(int code) {
    return "Exit code " + std::to_string(code) + ": " + fnExitCodeMeaning(code);
}
