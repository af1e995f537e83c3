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
// new: the text goes to a temporary file of this process beside it (fnTempPathFor, made new), is flushed to the
// disk, then moved over the file in one step. The creation of the temporary file and the move are retried through retry
// while another program holds either file. On failure the old file is untouched, the temporary file removed and
// GetLastError() tells why. Call it holding the file's CrossProcessLock: temporary files of other processes found
// beside the file are taken as left by a writer that died, and removed.
bool fnReplaceFileText(const std::string& path, const std::string& text, BusyRetry& retry);

// The name of the temporary file that fnReplaceFileText writes beside path: "<path>.<process id>.tmp". Each
// process has its own, so two processes never write into one temporary file; within a process the library lock
// keeps writes apart.
std::string fnTempPathFor(const std::string& path);

// A lock shared by every process on the computer that names the same file with the same purpose: a named mutex
// derived from the file's full path. Waits at most waitMs; a holder that died leaves it free (its half-done step
// cannot have harmed the file, since replacements are one move). Owned() is false when the wait ran out or the
// mutex could not be made; GetLastError() then tells why (ERROR_TIMEOUT for the wait).
class CrossProcessLock {
public:
    CrossProcessLock(const std::string& path, const char* purpose, unsigned long waitMs);
    ~CrossProcessLock();
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;
    bool Owned() const { return owned_; }

private:
    void* mutex_ = nullptr;
    bool owned_ = false;
};

// How long a settings write waits for another process's write: longer than one write can take with its busy
// retry, so that a write is refused only when the other process is stuck.
constexpr unsigned long kSettingsLockWaitMs = 3000;

// A log that has reached this size is moved to "<log>.1" before the next line.
constexpr unsigned long long kMaxLogBytes = 1024ull * 1024;

// Moves the log to "<path>.1" (replacing an older one) when it holds at least limit bytes, so that the next
// append starts a new log. Two processes sharing the log rotate it once. Failing to rotate is not an error: the
// line goes to the long log, and the next line tries again.
void fnRotateLogIfFull(const std::string& path, unsigned long long limit);

// Opens the file for appending (creating it), appends text in one write and closes it again.
bool fnAppendToFile(const std::string& path, const std::string& text);

// Opens the file for appending (creating it) and closes it: whether appends can work at all.
bool fnCanAppendTo(const std::string& path);

}  // namespace nimbrel
