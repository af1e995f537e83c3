// Fuzz target for the /json writer: whatever texts a run gathers, and whatever order the writer is called in, the
// text is ASCII, and every complete object parses (by a strict parser of this file's own) back to the texts that
// went in, unit for unit (lone surrogates too). The first byte picks the run's object or a writer driven call by call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "halvernik/app/CommandJson.h"
#include "halvernik/app/CommandLine.h"
#include "halvernik/app/JsonWriter.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// A parsed JSON value; an object keeps its members in order and with repeated names.
struct Value {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool flag = false;
    std::string number;  // the number's text
    std::u16string text;
    std::vector<Value> items;
    std::vector<std::pair<std::u16string, Value>> members;
};

// RFC 8259 and nothing more: no comments, no trailing commas, no leading zeros, no raw control characters, no bytes
// beyond ASCII (the writer promises ASCII), the whole text one value.
class StrictParser {
public:
    explicit StrictParser(const std::string& text) : m_text(text) {}

    bool Parse(Value* value) {
        Space();
        if (!ParseValue(value, 0)) {
            return false;
        }
        Space();
        return m_at == m_text.size();
    }

private:
    bool ParseValue(Value* value, int depth) {
        if (depth > 100000 || m_at >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_at];
        if (c == '{') {
            value->kind = Value::kObject;
            return ParseObject(value, depth);
        }
        if (c == '[') {
            value->kind = Value::kArray;
            return ParseArray(value, depth);
        }
        if (c == '"') {
            value->kind = Value::kString;
            return ParseString(&value->text);
        }
        if (Word("true") || Word("false")) {
            value->kind = Value::kBool;
            value->flag = c == 't';
            return true;
        }
        if (Word("null")) {
            value->kind = Value::kNull;
            return true;
        }
        value->kind = Value::kNumber;
        return ParseNumber(&value->number);
    }

    bool ParseObject(Value* value, int depth) {
        ++m_at;
        Space();
        if (Take('}')) {
            return true;
        }
        do {
            Space();
            std::u16string name;
            if (!ParseString(&name)) {
                return false;
            }
            Space();
            if (!Take(':')) {
                return false;
            }
            Space();
            Value member;
            if (!ParseValue(&member, depth + 1)) {
                return false;
            }
            value->members.emplace_back(std::move(name), std::move(member));
            Space();
        } while (Take(','));
        return Take('}');
    }

    bool ParseArray(Value* value, int depth) {
        ++m_at;
        Space();
        if (Take(']')) {
            return true;
        }
        do {
            Space();
            Value item;
            if (!ParseValue(&item, depth + 1)) {
                return false;
            }
            value->items.push_back(std::move(item));
            Space();
        } while (Take(','));
        return Take(']');
    }

    bool ParseString(std::u16string* out) {
        if (!Take('"')) {
            return false;
        }
        while (m_at < m_text.size()) {
            const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20 || c >= 0x80) {
                return false;
            }
            if (c != '\\') {
                *out += static_cast<char16_t>(c);
                continue;
            }
            if (m_at >= m_text.size()) {
                return false;
            }
            const char e = m_text[m_at++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    *out += static_cast<char16_t>(e);
                    break;
                case 'b':
                    *out += u'\b';
                    break;
                case 'f':
                    *out += u'\f';
                    break;
                case 'n':
                    *out += u'\n';
                    break;
                case 'r':
                    *out += u'\r';
                    break;
                case 't':
                    *out += u'\t';
                    break;
                case 'u': {
                    unsigned unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (m_at >= m_text.size()) {
                            return false;
                        }
                        const char h = m_text[m_at++];
                        const int digit = h >= '0' && h <= '9'   ? h - '0'
                                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                                 : -1;
                        if (digit < 0) {
                            return false;
                        }
                        unit = unit * 16 + static_cast<unsigned>(digit);
                    }
                    *out += static_cast<char16_t>(unit);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool ParseNumber(std::string* out) {
        const std::size_t start = m_at;
        Take('-');
        if (Take('0')) {
        } else if (Digits() == 0) {
            return false;
        }
        if (Take('.') && Digits() == 0) {
            return false;
        }
        if (Take('e') || Take('E')) {
            if (!Take('+')) {
                Take('-');
            }
            if (Digits() == 0) {
                return false;
            }
        }
        *out = m_text.substr(start, m_at - start);
        return true;
    }

    std::size_t Digits() {
        std::size_t n = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            ++m_at, ++n;
        }
        return n;
    }

    bool Word(const char* word) {
        const std::string w(word);
        if (m_text.compare(m_at, w.size(), w) == 0) {
            m_at += w.size();
            return true;
        }
        return false;
    }

    bool Take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void Space() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

Value Parsed(const std::string& text) {
    for (const char c : text) {
        Check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
    }
    Value value;
    if (!StrictParser(text).Parse(&value)) {
        std::fprintf(stderr, "not parsed: %s\n", text.c_str());
        std::abort();
    }
    return value;
}

std::u16string Utf16(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

const Value& Member(const Value& object, const char* name) {
    Check(object.kind == Value::kObject);
    for (const auto& member : object.members) {
        if (member.first == Utf16(name)) {
            return member.second;
        }
    }
    std::abort();
}

// The test's code page: two bytes a UTF-16 unit, so that every unit (surrogates, controls, U+FFFF) reaches the
// writer; an odd last byte is a unit of its own.
std::u16string Units(const std::string& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const unsigned low = static_cast<unsigned char>(bytes[i]);
        const unsigned high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        units += static_cast<char16_t>(low | (high << 8));
    }
    return units;
}

void ExpectText(const Value& value, const std::string& text) {
    if (text.empty()) {
        Check(value.kind == Value::kNull);
    } else {
        Check(value.kind == Value::kString && value.text == Units(text));
    }
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    unsigned Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Text() {
        const std::size_t length = Byte() % 24;
        std::string text;
        for (std::size_t i = 0; i < length && m_at < m_size; ++i) {
            text += static_cast<char>(m_data[m_at++]);
        }
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void RunObject(Input& in) {
    static const char* const kVerbs[] = {"status", "mode", "check", "collect", "version", ""};
    CommandFacts facts;
    facts.version = in.Text();
    facts.verb = kVerbs[in.Byte() % 6];
    facts.exitCode = static_cast<int>(in.Byte()) - 100;
    facts.boxKind = in.Text();
    facts.boxSearched = in.Byte() & 1;
    facts.boxFound = in.Byte() & 1;
    facts.port = in.Text();
    facts.firmware = in.Text();
    facts.mode = in.Text();
    facts.modeBefore = in.Text();
    facts.adapterRead = in.Byte() & 1;
    facts.ip = in.Text();
    facts.mac = in.Text();
    facts.serviceState = in.Text();
    facts.serviceStartType = in.Text();
    facts.serviceProblem = in.Text();
    facts.report = Units(in.Text());
    for (unsigned n = in.Byte() % 4; n > 0; --n) {
        facts.checks.push_back({in.Text(), static_cast<CheckResult>(in.Byte() % 3), in.Text()});
    }
    for (unsigned n = in.Byte() % 3; n > 0; --n) {
        std::string name;
        for (const char c : in.Text()) {
            name += static_cast<char>(c & 0x7F);  // keys are ASCII names of the program's own
        }
        const long long value = static_cast<long long>(in.Byte()) * 1000003LL - 7;
        facts.settings.push_back({name.c_str(), value, in.Text()});
    }
    while (in.More()) {
        facts.lines.push_back(in.Text());
    }

    const Value root = Parsed(fnCommandJson(facts, Units));
    ExpectText(Member(root, "version"), facts.version);
    Check(Member(root, "exitCode").number == std::to_string(facts.exitCode));
    Check(Member(root, "exitMeaning").text == Utf16(fnExitCodeMeaning(facts.exitCode)));
    const Value& box = Member(root, "box");
    ExpectText(Member(box, "kind"), facts.boxKind);
    ExpectText(Member(box, "port"), facts.port);
    ExpectText(Member(box, "firmware"), facts.firmware);
    ExpectText(Member(box, "mode"), facts.mode);
    if (facts.verb == "mode") {
        ExpectText(Member(box, "modeBefore"), facts.modeBefore);
    }
    const Value& adapter = Member(root, "adapter");
    ExpectText(Member(adapter, "ip"), facts.ip);
    ExpectText(Member(adapter, "mac"), facts.mac);
    const Value& service = Member(root, "clientService");
    ExpectText(Member(service, "state"), facts.serviceState);
    ExpectText(Member(service, "startType"), facts.serviceStartType);
    ExpectText(Member(service, "problem"), facts.serviceProblem);
    if (facts.verb == "check") {
        const Value& checks = Member(root, "check");
        Check(checks.items.size() == facts.checks.size());
        for (std::size_t i = 0; i < facts.checks.size(); ++i) {
            Check(Member(checks.items[i], "item").text == Units(facts.checks[i].item));
            Check(Member(checks.items[i], "reason").text == Units(facts.checks[i].reason));
            Check(Member(checks.items[i], "result").text == Utf16(fnCheckResultWord(facts.checks[i].result)));
        }
    }
    const Value& settings = Member(root, "settings");
    Check(settings.members.size() == facts.settings.size());
    for (std::size_t i = 0; i < facts.settings.size(); ++i) {
        Check(settings.members[i].first == Utf16(facts.settings[i].name.c_str()));
        Check(Member(settings.members[i].second, "value").number == std::to_string(facts.settings[i].value));
        Check(Member(settings.members[i].second, "source").text == Units(facts.settings[i].source));
    }
    if (facts.verb == "collect") {
        const Value& report = Member(root, "report");
        Check(facts.report.empty() ? report.kind == Value::kNull : report.text == facts.report);
    }
    const Value& lines = Member(root, "lines");
    Check(lines.items.size() == facts.lines.size());
    for (std::size_t i = 0; i < facts.lines.size(); ++i) {
        Check(lines.items[i].text == Units(facts.lines[i]));
    }
}

// The writer called in any order: a call out of order is ignored, so what it wrote is always a prefix of a valid
// text, and a complete text holds exactly the values that were placed, in their order.
void RunWriter(Input& in) {
    JsonWriter json;
    std::vector<std::u16string> placed;  // every key and string value in the order written
    std::vector<char> open;
    bool done = false;
    while (in.More() && !done) {
        const unsigned op = in.Byte() % 9;
        std::string key;
        for (const char c : in.Text()) {
            key += static_cast<char>(c & 0x7F);
        }
        const bool inObject = !open.empty() && open.back() == '}';
        const bool takes = !done;
        const auto keyed = [&] {
            if (takes && inObject) {
                placed.push_back(Utf16(key.c_str()));
            }
        };
        switch (op) {
            case 0:
                keyed();
                json.BeginObject(key.c_str());
                if (takes) {
                    open.push_back('}');
                }
                break;
            case 1:
                keyed();
                json.BeginArray(key.c_str());
                if (takes) {
                    open.push_back(']');
                }
                break;
            case 2:
                json.EndObject();
                if (!open.empty() && open.back() == '}') {
                    open.pop_back();
                    done = open.empty();
                }
                break;
            case 3:
                json.EndArray();
                if (!open.empty() && open.back() == ']') {
                    open.pop_back();
                    done = open.empty();
                }
                break;
            case 4: {
                const std::u16string value = Units(in.Text());
                keyed();
                json.String(key.c_str(), value);
                if (takes) {
                    placed.push_back(value);
                    done = open.empty();
                }
                break;
            }
            case 5: {
                const std::string value = in.Text();
                keyed();
                json.Ascii(key.c_str(), value);
                if (takes) {
                    std::u16string expected;
                    for (const char c : value) {
                        expected += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'\xFFFD';
                    }
                    placed.push_back(expected);
                    done = open.empty();
                }
                break;
            }
            case 6:
                keyed();
            {
                // Every magnitude, the most negative number too.
                const unsigned long long high = static_cast<unsigned long long>(in.Byte()) << 56;
                json.Number(key.c_str(), static_cast<long long>(high) >> (in.Byte() % 64));
            }
                done = takes && open.empty();
                break;
            case 7:
                keyed();
                json.Bool(key.c_str(), in.Byte() & 1);
                done = takes && open.empty();
                break;
            default:
                keyed();
                json.Null(key.c_str());
                done = takes && open.empty();
                break;
        }
    }
    Check(json.Complete() == done);
    if (!json.Complete()) {
        return;
    }
    // Walk the parsed value in document order and compare every key and string with what was placed.
    std::vector<std::u16string> found;
    const Value root = Parsed(json.Text());
    struct Walk {
        std::vector<std::u16string>& found;
        void operator()(const Value& v) {
            if (v.kind == Value::kString) {
                found.push_back(v.text);
            }
            for (const Value& item : v.items) {
                (*this)(item);
            }
            for (const auto& member : v.members) {
                found.push_back(member.first);
                (*this)(member.second);
            }
        }
    };
    Walk{found}(root);
    Check(found == placed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Input in(data + 1, size - 1);
    if (data[0] & 1) {
        RunWriter(in);
    } else {
        RunObject(in);
    }
    return 0;
}
