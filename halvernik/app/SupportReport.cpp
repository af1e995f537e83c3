// The support report's text (portable, no windows.h).
#include "SupportReport.h"

#include <cstdio>

#include "ErrorText.h"

const char* const kReportMissing = "missing";
const char* const kReportMask = "********";
const char* const kReportNotice =
    "This report holds personal and site data: this computer's name, the account that made it and the accounts\r\n"
    "named in the folder's access list and in the log, the USB Ethernet adapter's IP and MAC addresses, the\r\n"
    "settings and the end of the log. Read it before you send it on, and send it only to those who need it.\r\n"
    "The file is readable by administrators, SYSTEM and the account that made it only.\r\n";

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool LooksSecret(const std::string& key) {
    std::string lowered;
    for (char c : key) {
        lowered += Lower(c);
    }
    for (const char* word : {"pass", "pwd", "secret", "token", "credential", "key"}) {
        if (lowered.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string fnReportHeading(const std::string& title) {
    return "\r\n== " + title + " ==\r\n";
}

std::string fnReportLine(const std::string& key, const std::string& value) {
    std::string line = key + ": ";
    for (char c : value) {
        line += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    }
    return line + "\r\n";
}

std::string fnNotRead(const std::string& why, unsigned long error) {
    return fnWithError("not read: " + why, error);
}

std::string fnReportBlock(const std::string& text, std::size_t indent) {
    std::string out;
    std::string line;
    bool any = false;
    const auto flush = [&]() {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out += std::string(line.empty() ? 0 : indent, ' ') + line + "\r\n";
        line.clear();
    };
    for (char c : text) {
        if (c == '\0') {
            continue;
        }
        any = true;
        if (c == '\n') {
            flush();
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        flush();
    }
    return any ? out : std::string(indent, ' ') + "(empty)\r\n";
}

std::string fnFileVersionText(unsigned long high, unsigned long low) {
    char text[64];
    std::snprintf(text, sizeof(text), "%lu.%lu.%lu.%lu", (high >> 16) & 0xFFFFul, high & 0xFFFFul,
                  (low >> 16) & 0xFFFFul, low & 0xFFFFul);
    return text;
}

std::string fnFromLineStart(const std::string& tail, bool wholeFile) {
    if (wholeFile) {
        return tail;
    }
    const std::size_t feed = tail.find('\n');
    return feed == std::string::npos ? tail : tail.substr(feed + 1);
}

std::size_t fnPreviousLogBytes(unsigned long long currentSize) {
    return currentSize >= kReportLogBytes ? 0 : kReportLogBytes - static_cast<std::size_t>(currentSize);
}

std::string
fnReportFileName(const std::string& computer, int year, int month, int day, int hour, int minute, int second) {
    std::string name;
    for (char c : computer) {
        const bool refused = static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == '\\' || c == '/' || c == ':' ||
                             c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        name += refused ? '_' : c;
    }
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "-%04d%02d%02d-%02d%02d%02d.txt", year % 10000, month % 100, day % 100,
                  hour % 100, minute % 100, second % 100);
    return "Halvernik-support-" + (name.empty() ? std::string("unknown") : name) + stamp;
}

std::string fnSettingsText(const std::string& bytes) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE) {
        return bytes;
    }
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) |
                              (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
        // A surrogate pair is one character: one '?' for both halves.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            continue;
        }
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
}

MaskedSettings fnMaskSecrets(const std::string& text) {
    MaskedSettings result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        const std::string head = Trimmed(line.substr(0, equals == std::string::npos ? 0 : equals));
        const bool comment = !head.empty() && (head[0] == ';' || head[0] == '#' || head[0] == '[');
        if (equals != std::string::npos && !comment && LooksSecret(head)) {
            std::string lineEnd;
            for (std::size_t i = line.size(); i > equals + 1 && (line[i - 1] == '\n' || line[i - 1] == '\r'); --i) {
                lineEnd.insert(lineEnd.begin(), line[i - 1]);
            }
            result.text += line.substr(0, equals + 1) + kReportMask + lineEnd;
            ++result.masked;
        } else {
            result.text += line;
        }
        start = end;
    }
    return result;
}
