// The command line's /collect: one text file for a support request, written whole or not at all; reads only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "RunFacts.h"
#include "RunSettings.h"
#include "Seam.h"
#include "SystemReading.h"

class CommandOutput;

// The system readings behind the report. A file that is not there fails with error 2 or 3. Each has its answers
// for a file that cannot be read, a version resource, an access list and a Windows that differ from one computer to
// the next, and under Wine from what Windows gives; the report's tests fix them.
namespace seams {
// The file version from the version resource ("1.6.0.0").
extern Seam<SystemReading(const std::string& path)> fileVersion;
// The last maxBytes of a file (the whole file when it is shorter), and its size.
extern Seam<SystemReading(const std::string& path, std::size_t maxBytes)> fileTail;
// The file's or folder's owner, group and access list as SDDL text (Wine's lists carry no Windows defaults).
extern Seam<SystemReading(const std::string& path)> accessList;
// The run's facts: Windows version, 32- or 64-bit, account, elevation, UTC offset.
extern Seam<RunFacts()> runFacts;
// The computer's name, which names the report's file.
extern Seam<std::string()> computerName;
// Creates the report's (temporary) file for writing, new only, with the access list of the SDDL text: a handle, or
// INVALID_HANDLE_VALUE with the error set by SetLastError. The path is UTF-16, as the caller gave it. Under Wine every
// process runs as one account that is let in whatever the list says, so the tests see that the list is passed and
// kept, not that it keeps anybody out.
extern Seam<void*(const std::wstring& path, const char* sddl)> createReport;
}  // namespace seams

// The /collect run, called by fnRunCommandLine once the settings file and the log are set and the settings in force
// were read: the box section is left out when anotherCopy (it would share the box's port with that copy). Returns
// kExitDone when the report was written (whatever sections of it could not be read), kExitReportNotWritten when it
// could not be written at all.
int fnRunCollect(const CommandRequest& request,
                 const std::vector<std::string>& arguments,
                 CommandOutput& out,
                 bool anotherCopy,
                 const RunSettings& settings);
