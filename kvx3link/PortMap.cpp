// Parsing of the port map file and matching of USB hardware ids; no Win32 here.
#include "PortMap.h"

#include <cstdio>

namespace kvx {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseHex4(const std::string& s, size_t pos, unsigned& value) {
    if (pos + 4 > s.size())
        return false;
    unsigned v = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int d = hexDigit(s[pos + i]);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    value = v;
    return true;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool parseUsbId(const char* text, unsigned& value) {
    if (text == nullptr)
        return false;
    size_t n = 0;
    while (n < 5 && text[n] != '\0')
        ++n;
    if (n != 4)
        return false;
    return parseHex4(std::string(text, 4), 0, value);
}

unsigned parseComPort(const std::string& text) {
    const std::string t = trim(text);
    if (t.size() < 4 || upper(t[0]) != 'C' || upper(t[1]) != 'O' || upper(t[2]) != 'M' || t[3] == '0')
        return 0;
    unsigned long long n = 0;
    for (size_t i = 3; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return 0;
        n = n * 10 + static_cast<unsigned>(t[i] - '0');
        if (n > kMaxComPort)
            return 0;
    }
    return static_cast<unsigned>(n);
}

std::string comPortName(unsigned number) {
    char name[kMaxPortNameLength + 1];
    std::snprintf(name, sizeof name, "COM%u", number);
    return name;
}

void addCandidate(std::vector<std::string>& list, const std::string& port) {
    if (list.size() >= kMaxCandidates)
        return;
    for (const std::string& p : list)
        if (p == port)
            return;
    list.push_back(port);
}

std::vector<std::string> startingWith(const std::vector<std::string>& list, const std::string& first) {
    size_t at = 0;
    while (at < list.size() && list[at] != first)
        ++at;
    if (first.empty() || at == list.size())
        return list;
    std::vector<std::string> rotated(list.begin() + static_cast<long>(at), list.end());
    rotated.insert(rotated.end(), list.begin(), list.begin() + static_cast<long>(at));
    return rotated;
}

std::vector<std::string> portsFromMap(const std::string& fileText, unsigned vid, unsigned pid) {
    std::vector<std::string> ports;
    const size_t end = fileText.size() < kMaxPortMapBytes ? fileText.size() : kMaxPortMapBytes;
    size_t pos = 0;
    while (pos < end) {
        size_t eol = fileText.find('\n', pos);
        if (eol == std::string::npos || eol > end)
            eol = end;
        std::string line = fileText.substr(pos, eol - pos);
        pos = eol + 1;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string ids = trim(line.substr(0, eq));
        unsigned v = 0, p = 0;
        if (ids.size() != 9 || ids[4] != ':' || !parseHex4(ids, 0, v) || !parseHex4(ids, 5, p))
            continue;
        if (v != vid || p != pid)
            continue;
        const unsigned com = parseComPort(line.substr(eq + 1));
        if (com == 0)
            continue;
        addCandidate(ports, comPortName(com));
    }
    return ports;
}

bool hardwareIdMatches(const std::string& hardwareId, unsigned vid, unsigned pid) {
    std::string up;
    up.reserve(hardwareId.size());
    for (char c : hardwareId)
        up.push_back(upper(c));
    char want[32];
    std::snprintf(want, sizeof want, "VID_%04X&PID_%04X", vid & 0xFFFF, pid & 0xFFFF);
    return up.find(want) != std::string::npos;
}

}  // namespace kvx
