// Settings-file text: reading and rewriting an operator-edited profile file in memory (portable, no Win32).
#include "IniText.h"

#include <cstddef>
#include <limits>

namespace nimbrel {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Windows profile files match names without regard to case; bytes outside ASCII compare exactly, which is what
// an ANSI code page with letters beyond ASCII would need a locale for.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    size_t begin = 0;       // first byte of the line (after the BOM on the first line)
    size_t contentEnd = 0;  // end of the text before the line end
    size_t end = 0;         // after the line end; == contentEnd on a last line without one
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, trimmed
    size_t valueBegin = 0;  // Key lines: first byte after '=' and the blanks that follow it
};

Line ClassifyLine(std::string_view text, size_t begin) {
    Line line;
    line.begin = begin;
    size_t nl = text.find('\n', begin);
    if (nl == std::string_view::npos) {
        line.contentEnd = line.end = text.size();
    } else {
        line.end = nl + 1;
        line.contentEnd = (nl > begin && text[nl - 1] == '\r') ? nl - 1 : nl;
    }
    std::string_view content = text.substr(begin, line.contentEnd - begin);
    std::string_view trimmed = Trim(content);
    if (trimmed.empty()) {
        line.kind = LineKind::Blank;
    } else if (trimmed.front() == ';' || trimmed.front() == '#') {
        line.kind = LineKind::Comment;
    } else if (trimmed.front() == '[') {
        size_t close = trimmed.find(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = Trim(trimmed.substr(1, close - 1));
        }
    } else {
        size_t eq = content.find('=');
        if (eq != std::string_view::npos) {
            std::string_view name = Trim(content.substr(0, eq));
            if (!name.empty()) {
                line.kind = LineKind::Key;
                line.name = name;
                size_t v = eq + 1;
                while (v < content.size() && (content[v] == ' ' || content[v] == '\t'))
                    ++v;
                line.valueBegin = begin + v;
            }
        }
    }
    return line;
}

// Calls visit(line) for every line of the text in order; stops when visit returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    size_t pos = text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
    while (pos < text.size()) {
        Line line = ClassifyLine(text, pos);
        if (!visit(line))
            return;
        pos = line.end;
    }
}

std::string_view LineEndOf(std::string_view text) {
    size_t nl = text.find('\n');
    if (nl != std::string_view::npos && (nl == 0 || text[nl - 1] != '\r'))
        return "\n";
    return "\r\n";
}

bool HasForbiddenByte(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasOuterBlank(std::string_view s) {
    return IsBlank(s.front()) || IsBlank(s.back());
}

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

bool fnIniValidSection(std::string_view section) {
    return !section.empty() && !HasForbiddenByte(section) && !HasOuterBlank(section) &&
           section.find(']') == std::string_view::npos;
}

bool fnIniValidKey(std::string_view key) {
    return !key.empty() && !HasForbiddenByte(key) && !HasOuterBlank(key) && key.find('=') == std::string_view::npos &&
           key.front() != ';' && key.front() != '#' && key.front() != '[';
}

std::optional<std::string> fnIniFindValue(std::string_view text, std::string_view section, std::string_view key) {
    if (!fnIniValidSection(section) || !fnIniValidKey(key))
        return std::nullopt;
    std::optional<std::string> found;
    bool inSection = false;
    ForEachLine(text, [&](const Line& line) {
        if (line.kind == LineKind::Section) {
            inSection = SameName(line.name, section);
        } else if (inSection && line.kind == LineKind::Key && SameName(line.name, key)) {
            std::string_view value = Trim(text.substr(line.valueBegin, line.contentEnd - line.valueBegin));
            found = std::string(Unquote(value));
            return false;
        }
        return true;
    });
    return found;
}

int32_t fnIniParseInt(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    // Accumulate the magnitude and stop growing it once it is past either end of the range.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : static_cast<int64_t>(std::numeric_limits<int32_t>::max());
    int64_t magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (value[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t fnIniReadInt(std::string_view text, std::string_view section, std::string_view key, int32_t defaultValue) {
    std::optional<std::string> value = fnIniFindValue(text, section, key);
    if (!value || value->empty())
        return defaultValue;
    return fnIniParseInt(*value);
}

std::optional<std::string> fnIniSetValue(std::string_view text,
                                         std::string_view section,
                                         std::string_view key,
                                         std::string_view value) {
    if (!fnIniValidSection(section) || !fnIniValidKey(key) || HasForbiddenByte(value))
        return std::nullopt;

    bool inSection = false;
    bool sectionSeen = false;         // the first matching section has started
    bool inFirstSection = false;      // currently inside that first matching section
    std::optional<Line> lastEntry;    // header or last key line of the first matching section
    std::optional<Line> existingKey;  // the line that reads give the value of
    ForEachLine(text, [&](const Line& line) {
        if (line.kind == LineKind::Section) {
            inSection = SameName(line.name, section);
            inFirstSection = inSection && !sectionSeen;
            if (inFirstSection) {
                sectionSeen = true;
                lastEntry = line;
            }
        } else if (inSection && line.kind == LineKind::Key) {
            if (SameName(line.name, key)) {
                existingKey = line;
                return false;
            }
            if (inFirstSection)
                lastEntry = line;
        }
        return true;
    });

    const std::string_view eol = LineEndOf(text);
    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 16);

    if (existingKey) {
        out.append(text.substr(0, existingKey->valueBegin));
        out.append(value);
        out.append(text.substr(existingKey->contentEnd));
        return out;
    }

    if (lastEntry) {
        out.append(text.substr(0, lastEntry->end));
        if (lastEntry->end == lastEntry->contentEnd)  // last line of the file, without a line end
            out.append(eol);
        out.append(key).append("=").append(value).append(eol);
        out.append(text.substr(lastEntry->end));
        return out;
    }

    out.append(text);
    bool hasContent = false;
    bool lastLineBlank = true;
    ForEachLine(text, [&](const Line& line) {
        hasContent = true;
        lastLineBlank = line.kind == LineKind::Blank;
        return true;
    });
    if (hasContent) {
        if (text.back() != '\n')
            out.append(eol);
        if (!lastLineBlank)  // a blank line between sections, as an operator would write it
            out.append(eol);
    }
    out.append("[").append(section).append("]").append(eol);
    out.append(key).append("=").append(value).append(eol);
    return out;
}

std::optional<std::string> fnIniSetInt(std::string_view text,
                                       std::string_view section,
                                       std::string_view key,
                                       int32_t value) {
    return fnIniSetValue(text, section, key, std::to_string(value));
}

}  // namespace nimbrel
