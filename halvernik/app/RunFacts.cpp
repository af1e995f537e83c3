// Texts of who and what runs (portable, no windows.h).
#include "RunFacts.h"

#include <cstdio>
#include <cstdlib>

#include "ErrorText.h"

std::string fnUtcOffsetText(int minutes) {
    const int magnitude = std::abs(minutes);
    char text[32];
    std::snprintf(text, sizeof(text), "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60 % 100, magnitude % 60);
    return text;
}

std::string fnQuotedArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: there they are doubled, elsewhere kept as they are.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Before the closing quote as well.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string fnArgumentsText(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() ? "" : " ") + fnQuotedArgument(argument);
    }
    return text;
}

std::string fnWindowsVersionText(const WindowsFacts& windows) {
    if (!windows.versionKnown) {
        return "unknown";
    }
    std::string text =
        std::to_string(windows.major) + "." + std::to_string(windows.minor) + "." + std::to_string(windows.build);
    if (windows.revision != 0) {
        text += "." + std::to_string(windows.revision);
    }
    if (!windows.servicePack.empty()) {
        text += " " + windows.servicePack;
    }
    if (windows.server) {
        text += " (server)";
    }
    return text;
}

const char* fnBitsText(bool is64) {
    return is64 ? "64-bit" : "32-bit";
}

std::string fnElevationText(const RunFacts& facts) {
    switch (facts.elevation) {
        case Elevation::kElevated:
            return "yes";
        case Elevation::kNotElevated:
            return "no";
        case Elevation::kUnknown:
            break;
    }
    return fnWithError("unknown", facts.elevationError);
}

std::string fnAccountText(const RunFacts& facts) {
    return facts.account.empty() ? fnWithError("unknown", facts.accountError) : facts.account;
}

std::string fnUtcText(const RunFacts& facts) {
    return facts.utcOffsetMinutes ? fnUtcOffsetText(*facts.utcOffsetMinutes)
                                  : fnWithError("UTC offset unknown", facts.utcOffsetError);
}

std::string fnStartLine(const RunFacts& facts, RunOrigin origin, const std::vector<std::string>& arguments) {
    std::string elevation;
    switch (facts.elevation) {
        case Elevation::kElevated:
            elevation = "elevated";
            break;
        case Elevation::kNotElevated:
            elevation = "not elevated";
            break;
        case Elevation::kUnknown:
            // Windows before Vista has no elevation to ask about (error 87 there).
            elevation = fnWithError("elevation unknown", facts.elevationError);
            break;
    }
    std::string how;
    switch (origin) {
        case RunOrigin::kWindow:
            how = "window";
            break;
        case RunOrigin::kElevatedCopy:
            how = "window (elevated copy)";
            break;
        case RunOrigin::kCommandLine:
            how = "command line " + fnArgumentsText(arguments);
            break;
    }
    return "Start: Halvernik " + facts.programVersion + " (" + fnBitsText(facts.windows.program64) + "), Windows " +
           fnWindowsVersionText(facts.windows) + " (" + fnBitsText(facts.windows.windows64) + "), account " +
           fnAccountText(facts) + " (" + elevation + "), " + how + ", " + fnUtcText(facts);
}
