// Whole-file reads, crash-safe replacement and line appends for the settings file and the log (Windows-specific).
#pragma once

#include <string>

namespace nimbrel {

enum class ReadResult { Ok, Missing, Failed };

// Waits out another program that holds a file for a moment: virus scanners, indexers and backup agents open a
// file right after it was closed. A step that fails with a sharing, lock or access-denied error is tried again in
// short steps until about a second has gone since the retry began. One retry per library call, shared by all of
// its steps, so that no call takes much more than that second.
class BusyRetry {
public:
    BusyRetry();
    // After a step failed with error: true, having waited one short step, when it is worth trying again.
    bool Again(unsigned long error);

private:
    unsigned long long deadline_;
};

// The longest a BusyRetry waits, and its step, in milliseconds.
constexpr unsigned long kBusyRetryMs = 1000;
constexpr unsigned long kBusyStepMs = 50;

// Largest settings file read; a bigger file is not a settings file an operator wrote.
constexpr unsigned long kMaxSettingsFileBytes = 4ul * 1024 * 1024;

// Reads the whole file. Missing = the file (or its folder) does not exist; Failed = it exists but cannot be read
// whole (locked, a folder, too big), which a writer must not mistake for an empty file.
// An open that meets another program's handle is retried through retry.
ReadResult fnReadWholeFile(const std::string& path, std::string& text, BusyRetry& retry);

// Replaces the file's content so that, whatever happens, the file holds either all of the old text or all of the
// new: the text goes to "<path>.tmp" beside it, is flushed to the disk, then moved over the file in one step.
// The creation of the temporary file and the move are retried through retry while another program holds either
// file. On failure the old file is untouched, the temporary file removed and GetLastError() tells why.
bool fnReplaceFileText(const std::string& path, const std::string& text, BusyRetry& retry);

// The name of the temporary file that fnReplaceFileText writes beside path.
std::string fnTempPathFor(const std::string& path);

// Opens the file for appending (creating it), appends text in one write and closes it again.
bool fnAppendToFile(const std::string& path, const std::string& text);

// Opens the file for appending (creating it) and closes it: whether appends can work at all.
bool fnCanAppendTo(const std::string& path);

}  // namespace nimbrel
