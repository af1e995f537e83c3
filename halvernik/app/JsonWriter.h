// A small writer of JSON text that is ASCII only: every other character, and every control character, is a \u
// escape of its UTF-16 code units, so no code page between the program and its reader can change a byte of it.
// This file and JsonWriter.cpp never include windows.h; they are also built natively under sanitizers.
#pragma once

#include <string>
#include <vector>

// A text value as UTF-16 code units, escaped for a JSON string without its quotes: '"' and '\' with a backslash,
// \b \f \n \r \t by name, other units below 0x20 and every unit from 0x7F up as \u followed by four lower-case hex
// digits (a character beyond the basic plane thus as its surrogate pair, two escapes).
std::string fnJsonEscape(const std::u16string& text);

// Builds one JSON text front to back. Keys are ASCII names of our own; string values are UTF-16 (the glue
// converts the program's 8-bit text). Inside an array the key is ignored. A writer that is used out of order
// (a value after the end, an end without a begin) ignores the call, so it never writes text that does not parse.
class JsonWriter {
public:
    void BeginObject(const char* key = nullptr);
    void EndObject();
    void BeginArray(const char* key = nullptr);
    void EndArray();
    void String(const char* key, const std::u16string& value);
    // A text known to be ASCII (a word of our own, a number written as text); other bytes are escaped as U+FFFD.
    void Ascii(const char* key, const std::string& value);
    void Number(const char* key, long long value);
    void Bool(const char* key, bool value);
    void Null(const char* key);

    // The text so far; whole when every object and array begun was ended.
    const std::string& Text() const { return m_text; }
    bool Complete() const { return m_open.empty() && m_done; }

private:
    // False when nothing may be written any more (the outermost value ended).
    bool Place(const char* key);
    void Close(char bracket);

    std::string m_text;
    // Per open object or array: its closing bracket and whether it holds a value already.
    struct Level {
        char closing;
        bool any;
    };
    std::vector<Level> m_open;
    bool m_done = false;
};
