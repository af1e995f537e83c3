// The unattended command line for IT departments: its options, exit codes and texts.
// This file and CommandLine.cpp never include windows.h; they are also built natively under sanitizers.
#pragma once

#include <string>
#include <vector>

#include "AdminRights.h"  // kElevatedCopyArgument
#include "Preflight.h"    // CheckResult

// Exit codes of the command line; device-management suites act on them, so their values never change.
enum CommandExitCode : int {
    kExitDone = 0,
    kExitUsage = 1,
    kExitNoBox = 2,
    kExitRefused = 3,
    kExitNotConfirmed = 4,
    kExitNoAdminRights = 5,
    kExitAnotherCopy = 6,
    kExitStatusUnreadable = 7,
    kExitServiceNotChanged = 8,
    // The settings file and the log cannot be placed beside the program.
    kExitCannotStart = 9,
    // A fault of the program itself (an exception caught by the framework); the log names it.
    kExitInternalFault = 10,
    // 11 is the console twin's own: Halvernik.exe missing beside it.
    // /check: at least one item failed; the lines say which.
    kExitCheckFailed = 12,
    // /collect: the report could not be written at all; nothing of it is left.
    kExitReportNotWritten = 13,
    // /check: no item failed, but one could not be tried (run as SYSTEM with nobody signed in to ask about).
    kExitCheckNotTried = 14,
};

enum class CommandAction {
    kWindow,  // no arguments: the window program
    kHelp,     // "/?": the version and the usage text, exit code 0
    kVersion,  // "/version": the version, exit code 0
    kUsage,   // anything not understood: the usage text, exit code 1
    kStatus,
    kMode,
    kCheck,    // "/check": whether a change with restart could succeed here; changes nothing the operator uses
    kCollect,  // "/collect[:FILE]": one text file for a support request; changes nothing
};

enum class BoxKind { kSaved, kHinge, kLite };

struct CommandRequest {
    CommandAction action = CommandAction::kWindow;
    bool elevatedCopy = false;       // kWindow: started by the first copy with kElevatedCopyArgument
    bool roaming = false;            // kMode: the asked mode
    BoxKind kind = BoxKind::kSaved;  // /kind:, else the saved Module
    int waitSeconds = 0;             // /wait:, 0 when not given
    std::string reportFile;          // kCollect: FILE of /collect:FILE as given (case kept, UTF-8), empty for the default
    std::string problem;             // kUsage: what was not understood, for the first line of the output (UTF-8)
    bool json = false;               // /json: one JSON object on standard output instead of the lines (also kUsage)
};

// Longest /wait: accepted, in seconds.
constexpr int kMaxWaitSeconds = 3600;

// Reads the arguments after the program's name, each in UTF-8 as the caller wrote it (fnArgumentFromUtf16). Options
// are case-insensitive ASCII words and start with "/" or "-"; each may be given once. Only the FILE of /collect: may
// hold other characters, since it is used as a path through the system's UTF-16 calls and becomes no program text;
// any other character outside ASCII is refused, so that no fullwidth or accented look-alike of a letter or a quotation
// mark reads as an option. An argument that is no valid Unicode text is refused too.
CommandRequest fnParseCommandLine(const std::vector<std::string>& arguments);

// One argument of the system's UTF-16 command line as UTF-8. A lone surrogate (UTF-16 that is no Unicode text) is
// written as the three bytes of its code unit, which no valid UTF-8 holds, so that the parser refuses it rather than
// a path with a replacement character naming another file.
std::string fnArgumentFromUtf16(const std::u16string& argument);
// Valid UTF-8 back to UTF-16; false for anything else (overlong forms, surrogates, beyond U+10FFFF, cut sequences).
bool fnUtf16FromUtf8(const std::string& text, std::u16string* wide);

// The usage text, lines separated by "\n", without a final line break.
const char* fnCommandUsage();

// "done", "no box", ... for the last line of the output and of the log.
const char* fnExitCodeMeaning(int code);

// "PASS", "FAIL" or "NOT TRIED": the word that opens an item's line and its JSON result.
const char* fnCheckResultWord(CheckResult result);

// One line of /check: "PASS <item>: <detail>", "FAIL <item>: <detail>" or "NOT TRIED <item>: <detail>" (no colon
// when detail is empty).
std::string fnCheckLine(CheckResult result, const std::string& item, const std::string& detail);

// The last line of a command-line run: "Exit code 2: the box was not found".
std::string fnResultLine(int code);
