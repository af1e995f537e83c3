// The client service's state as the service control command prints it (portable, no windows.h).
#include "ServiceState.h"

#include <cstddef>

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// The state on one line, if the line is "STATE", blanks, ":", blanks, digits, then a blank or the end.
std::optional<int> StateOnLine(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && Blank(line[i])) {
        ++i;
    }
    static const char kField[] = "STATE";
    if (line.compare(i, sizeof(kField) - 1, kField) != 0) {
        return std::nullopt;
    }
    i += sizeof(kField) - 1;
    while (i < line.size() && Blank(line[i])) {
        ++i;
    }
    if (i >= line.size() || line[i] != ':') {
        return std::nullopt;
    }
    ++i;
    while (i < line.size() && Blank(line[i])) {
        ++i;
    }
    int value = 0;
    std::size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        if (digits == 3) {
            return std::nullopt;  // states are 1 to 7; a long number is none of them
        }
        value = value * 10 + (line[i] - '0');
    }
    if (digits == 0 || (i < line.size() && !Blank(line[i])) || value < 1 || value > 7) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<int> fnServiceStateFromQuery(const std::string& output) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (const std::optional<int> state = StateOnLine(line)) {
            return state;
        }
        start = end + 1;
    }
    return std::nullopt;
}
