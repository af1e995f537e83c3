// Whole-file reads, crash-safe replacement and line appends for the settings file and the log (Windows-specific).
#pragma once

#include <string>

namespace nimbrel {

enum class ReadResult { Ok, Missing, Failed };

// Largest settings file read; a bigger file is not a settings file an operator wrote.
constexpr unsigned long kMaxSettingsFileBytes = 4ul * 1024 * 1024;

// Reads the whole file. Missing = the file (or its folder) does not exist; Failed = it exists but cannot be read
// whole (locked, a folder, too big), which a writer must not mistake for an empty file.
ReadResult fnReadWholeFile(const std::string& path, std::string& text);

// Replaces the file's content so that, whatever happens, the file holds either all of the old text or all of the
// new: the text goes to "<path>.tmp" beside it, is flushed to the disk, then moved over the file in one step.
// On failure the old file is untouched and the temporary file removed.
bool fnReplaceFileText(const std::string& path, const std::string& text);

// The name of the temporary file that fnReplaceFileText writes beside path.
std::string fnTempPathFor(const std::string& path);

// Opens the file for appending (creating it), appends text in one write and closes it again.
bool fnAppendToFile(const std::string& path, const std::string& text);

// Opens the file for appending (creating it) and closes it: whether appends can work at all.
bool fnCanAppendTo(const std::string& path);

}  // namespace nimbrel
