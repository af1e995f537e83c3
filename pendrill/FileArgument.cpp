// Pendrill's command-line scan for the "/file:" argument (portable: no windows.h).
#include "FileArgument.h"

#include <cstring>

namespace {
const char kFileSwitch[] = "/file:";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The file inside one pair of quotes the command line may already carry around it.
std::string Unquote(const std::string& text) {
    if (text.empty() || text[0] != '"') {
        return text;
    }
    std::string::size_type end = text.size();
    while (end > 1 && IsBlank(text[end - 1])) {
        --end;
    }
    if (end < 2 || text[end - 1] != '"') {
        return text;
    }
    return text.substr(1, end - 2);
}
}  // namespace

FileScan fnScanFileArgument(const char* commandLine, LeadBytePredicate isLeadByte, std::string* shellFile) {
    if (!commandLine) {
        return FileScan::NoArgument;
    }
    const char* p = commandLine;
    while (*p && *p != '/') {
        // A trail byte may have the value of "/": step over whole characters.
        if (isLeadByte && isLeadByte(static_cast<unsigned char>(*p)) && p[1]) {
            p += 2;
        } else {
            ++p;
        }
    }
    if (*p != '/' || std::strncmp(p, kFileSwitch, sizeof(kFileSwitch) - 1) != 0) {
        return FileScan::NoArgument;
    }
    const std::string file = Unquote(p + sizeof(kFileSwitch) - 1);
    if (file.size() + 3 > kFileBufferSize) {
        return FileScan::TooLong;
    }
    if (shellFile) {
        *shellFile = '"' + file + '"';
    }
    return FileScan::Found;
}
