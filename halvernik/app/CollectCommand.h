// The command line's /collect: one text file for a support request, written whole or not at all; reads only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "RunFacts.h"
#include "RunSettings.h"

class CommandOutput;

// What one read of the system gave: a text, or why not (a reason and the system's error code).
struct SystemReading {
    bool ok = false;
    std::string text;
    unsigned long long size = 0;  // fileTail: the file's whole size
    std::string why;
    unsigned long error = 0;
    static SystemReading Read(std::string text, unsigned long long size = 0) {
        return {true, std::move(text), size, std::string(), 0};
    }
    static SystemReading Failed(std::string why, unsigned long error) {
        return {false, std::string(), 0, std::move(why), error};
    }
};

// The system calls behind the report, replaceable by unit tests. A file that is not there fails with error 2 or 3.
struct CollectCalls {
    // The file version from the version resource ("1.6.0.0").
    std::function<SystemReading(const std::string& path)> fileVersion;
    // The last maxBytes of a file (the whole file when it is shorter), and its size.
    std::function<SystemReading(const std::string& path, std::size_t maxBytes)> fileTail;
    // The file's or folder's owner, group and access list as SDDL text.
    std::function<SystemReading(const std::string& path)> accessList;
    std::function<RunFacts()> runFacts;
    std::function<std::string()> computerName;
};
CollectCalls& fnCollectCalls();
CollectCalls fnSystemCollectCalls();

// The /collect run, called by fnRunCommandLine once the settings file and the log are set and the settings in force
// were read: the box section is left out when anotherCopy (it would share the box's port with that copy). Returns
// kExitDone when the report was written (whatever sections of it could not be read), kExitReportNotWritten when it
// could not be written at all.
int fnRunCollect(const CommandRequest& request,
                 const std::vector<std::string>& arguments,
                 CommandOutput& out,
                 bool anotherCopy,
                 const RunSettings& settings);
