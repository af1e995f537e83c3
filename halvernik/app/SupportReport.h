// The support report's text: headings, "key: value" lines, the log's tail, the settings with secrets masked and
// the report's file name. This file and SupportReport.cpp never include windows.h; they are also built natively
// under sanitizers. CollectCommand_win.cpp reads what goes in.
#pragma once

#include <cstddef>
#include <string>

// Bytes of the run log the report holds: the last of Halvernik.Log, and of Halvernik.Log.1 before it when
// Halvernik.Log is shorter.
constexpr std::size_t kReportLogBytes = 256 * 1024;
// Bytes of the settings file the report holds at most (its end is cut).
constexpr std::size_t kReportSettingsBytes = 64 * 1024;

// The report's access list, set when its file is created (an SDDL text): full access for the administrators
// (BA), SYSTEM (SY) and the file's owner (OW, the account that made it, whose implicit right to change the access
// list would give it that anyway), nobody else, nothing inherited from the folder (P). The report names people and
// computers; a folder readable by every user (Program Files) must not hand it to them.
constexpr const char* kReportSddl = "D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;OW)";

// The report's first lines after its title: what it holds and what to do before sending it on.
extern const char* const kReportNotice;

// What a file that is not there reads as.
extern const char* const kReportMissing;  // "missing"
// What stands for a masked value.
extern const char* const kReportMask;  // "********"

// A section's heading, after one empty line: "\r\n== Client service ==\r\n".
std::string fnReportHeading(const std::string& title);
// "key: value\r\n"; line breaks inside the value become blanks, so that one fact stays one line.
std::string fnReportLine(const std::string& key, const std::string& value);
// "not read: <why> (error N)": why something could not be read.
std::string fnNotRead(const std::string& why, unsigned long error);
// A text from outside (a file, a program's output) as it goes into the report: NUL bytes dropped, lines indented by
// `indent` blanks, CRLF line ends, a line end after the last line; empty text gives "(empty)".
std::string fnReportBlock(const std::string& text, std::size_t indent);

// "1.6.0.0" from a version resource's two 32-bit halves.
std::string fnFileVersionText(unsigned long high, unsigned long low);

// The tail of a file read from some offset on, cut so that it begins at a line start: everything up to and
// including the first line feed is dropped unless the tail is the whole file. A tail without any line feed is kept
// whole (it is a piece of one very long line, better shown than lost).
std::string fnFromLineStart(const std::string& tail, bool wholeFile);
// How many bytes of Halvernik.Log.1 go before a Halvernik.Log of currentSize bytes: what is left of
// kReportLogBytes.
std::size_t fnPreviousLogBytes(unsigned long long currentSize);

// "Halvernik-support-<computer>-<yyyymmdd-hhmmss>.txt"; characters that a file name cannot hold (and blanks)
// become '_'; an empty computer name becomes "unknown".
std::string
fnReportFileName(const std::string& computer, int year, int month, int day, int hour, int minute, int second);

// The settings file's bytes as report text: UTF-16 LE (with its byte-order mark, as an editor may save it)
// becomes 8-bit text with '?' for characters beyond ASCII; 8-bit text stays as it is.
std::string fnSettingsText(const std::string& bytes);

// Halvernik keeps no secret in its settings (Reboot, ScanTime, Module, Run, the time of the last change), but the
// file is edited by hand and read by other tools: the value of every "key=value" line whose key looks like one
// that holds a secret (password, pwd, secret, token, credential, key) is replaced by kReportMask.
struct MaskedSettings {
    std::string text;
    int masked = 0;
};
MaskedSettings fnMaskSecrets(const std::string& text);
