// A small JSON writer whose text is ASCII only (portable, no windows.h).
#include "JsonWriter.h"

namespace {

void Hex4(std::string& out, unsigned unit) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kDigits[(unit >> shift) & 0xF];
    }
}

}  // namespace

std::string fnJsonEscape(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        const unsigned unit = static_cast<unsigned>(c);
        switch (unit) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (unit < 0x20 || unit >= 0x7F) {
                    Hex4(out, unit);
                } else {
                    out += static_cast<char>(unit);
                }
        }
    }
    return out;
}

bool JsonWriter::Place(const char* key) {
    if (m_done) {
        return false;
    }
    if (m_open.empty()) {
        // The outermost value: no key, no comma.
        return true;
    }
    Level& level = m_open.back();
    if (level.any) {
        m_text += ',';
    }
    level.any = true;
    if (level.closing == '}') {
        m_text += '"';
        m_text += fnJsonEscape(std::u16string(key ? key : "", key ? key + std::char_traits<char>::length(key) : key));
        m_text += "\":";
    }
    return true;
}

void JsonWriter::Close(char bracket) {
    if (m_open.empty() || m_open.back().closing != bracket) {
        return;
    }
    m_open.pop_back();
    m_text += bracket;
    m_done = m_open.empty();
}

void JsonWriter::BeginObject(const char* key) {
    if (Place(key)) {
        m_text += '{';
        m_open.push_back({'}', false});
    }
}

void JsonWriter::EndObject() {
    Close('}');
}

void JsonWriter::BeginArray(const char* key) {
    if (Place(key)) {
        m_text += '[';
        m_open.push_back({']', false});
    }
}

void JsonWriter::EndArray() {
    Close(']');
}

void JsonWriter::String(const char* key, const std::u16string& value) {
    if (Place(key)) {
        m_text += '"' + fnJsonEscape(value) + '"';
        m_done = m_open.empty();
    }
}

void JsonWriter::Ascii(const char* key, const std::string& value) {
    std::u16string wide;
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        wide += byte < 0x80 ? static_cast<char16_t>(byte) : u'\xFFFD';
    }
    String(key, wide);
}

void JsonWriter::Number(const char* key, long long value) {
    if (Place(key)) {
        m_text += std::to_string(value);
        m_done = m_open.empty();
    }
}

void JsonWriter::Bool(const char* key, bool value) {
    if (Place(key)) {
        m_text += value ? "true" : "false";
        m_done = m_open.empty();
    }
}

void JsonWriter::Null(const char* key) {
    if (Place(key)) {
        m_text += "null";
        m_done = m_open.empty();
    }
}
