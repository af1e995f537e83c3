// What a command-line run found, gathered for /json, and the one JSON object made of it.
// This file and CommandJson.cpp never include windows.h; they are also built natively under sanitizers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Preflight.h"  // CheckResult

// Texts are the program's 8-bit text; an empty text is written as null (not known, not found, not asked).
struct CommandFacts {
    std::string version;
    std::string verb;  // "status", "mode", "check", "collect", "version"; empty for a usage mistake
    int exitCode = 0;

    std::string boxKind;  // "hinge type" or "lite version"
    bool boxSearched = false;
    bool boxFound = false;
    std::string port;
    std::string firmware;
    std::string mode;        // the mode the box reported last: "Roaming" or "Non-Roaming"
    std::string modeBefore;  // /mode: the mode it reported before the change

    bool adapterRead = false;
    std::string ip;
    std::string mac;

    bool serviceRead = false;
    std::string serviceState;      // "running", ..., or "not installed"
    std::string serviceStartType;  // "automatic", ...
    std::string serviceProblem;    // why it could not be read

    struct Item {
        std::string item;
        CheckResult result = CheckResult::kFail;
        std::string reason;
    };
    std::vector<Item> checks;  // /check's items in their order

    struct Setting {
        std::string name;
        long long value = 0;
        std::string source;  // "Halvernik.ini", "default", or where else it came from
    };
    std::vector<Setting> settings;

    // /collect: the report's path as the system has it (UTF-16): a name outside the code page is exact here, while
    // the lines show such a character as '?'.
    std::u16string report;
    std::vector<std::string> lines;  // the lines the run would have printed without /json
};

// 8-bit program text to UTF-16 (the glue passes the system's code page).
using JsonWiden = std::function<std::u16string(const std::string&)>;

// The run as one JSON object on one line, ASCII only, without a line break at its end.
std::string fnCommandJson(const CommandFacts& facts, const JsonWiden& widen);
