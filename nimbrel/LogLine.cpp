// Log lines: the bounded message and the finished line with its time stamp (portable, no Win32).
#include "LogLine.h"

#include <cstdio>
#include <vector>

namespace nimbrel {
namespace {

// Longest program name kept in a line; the name is the caller's text and has no other bound.
constexpr size_t kMaxProgramName = 64;

void AppendOneLine(std::string& out, std::string_view text) {
    for (char c : text)
        out.push_back((c == '\r' || c == '\n' || c == '\0') ? ' ' : c);
}

}  // namespace

bool fnLogKeeps(int logLevel, int messageLevel) {
    return messageLevel <= logLevel;
}

std::string fnLogFormatMessage(int bound, const char* format, va_list args) {
    if (bound <= 0 || format == nullptr)
        return std::string();
    // Measure first so that the buffer is no larger than the message or the bound, whichever is smaller: a
    // careless bound must not turn into a huge allocation.
    va_list measure;
    va_copy(measure, args);
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0)
        return std::string();
    size_t length = static_cast<size_t>(needed);
    size_t limit = static_cast<size_t>(bound);
    if (length > limit)
        length = limit;
    std::vector<char> buffer(length + 1);
    int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (written < 0)
        return std::string();
    return std::string(buffer.data(), length);
}

std::string fnLogComposeLine(const LogTime& time,
                             std::string_view program,
                             unsigned long processId,
                             int messageLevel,
                             std::string_view message) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", time.year, time.month, time.day,
                  time.hour, time.minute, time.second, time.millisecond);
    char tail[48];
    std::snprintf(tail, sizeof tail, "[%lu] %d: ", processId, messageLevel);

    std::string line;
    line.reserve(64 + program.size() + message.size());
    line.append(stamp);
    AppendOneLine(line, program.substr(0, kMaxProgramName));
    line.append(tail);
    AppendOneLine(line, message);
    line.append("\r\n");
    return line;
}

}  // namespace nimbrel
