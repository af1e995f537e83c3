// Settings-file text: reading and rewriting an operator-edited profile file in memory (portable, no Win32).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// A section name the library can write and find again: not empty, no ']' and no line break or NUL, no blank at
// either end (the reader trims names, so such a name could never be found).
bool fnIniValidSection(std::string_view section);

// A key name likewise: not empty, no '=', no line break or NUL, no blank at either end, and not starting with a
// character that would turn its line into a comment or a section header.
bool fnIniValidKey(std::string_view key);

// The value text of a key: blanks around it removed, and one pair of enclosing quotes. Empty optional when the
// section or the key is missing or a name is not valid. Names compare without regard to ASCII letter case; the
// first matching key of the first matching sections wins.
std::optional<std::string> fnIniFindValue(std::string_view text, std::string_view section, std::string_view key);

// An integer as a Windows profile reader takes it: leading blanks, an optional sign and decimal digits, up to the
// first other character ("12 ticks" is 12, "0x10" is 0). No digits at all gives 0. Values beyond the signed 32-bit
// range stop at its ends instead of wrapping.
int32_t fnIniParseInt(std::string_view value);

// The whole read: the default when the section or key is missing or its value is empty.
int32_t fnIniReadInt(std::string_view text, std::string_view section, std::string_view key, int32_t defaultValue);

// The new file text with the key set to value. Every other byte of the text stays as it was: an existing key gets
// the new value in place (its name, indentation and line end kept), a missing key goes after the last key of its
// section, a missing section goes at the end. Lines added use the file's own line end (CRLF for a new file).
// Empty optional when a name is not valid.
std::optional<std::string> fnIniSetValue(std::string_view text,
                                         std::string_view section,
                                         std::string_view key,
                                         std::string_view value);

std::optional<std::string> fnIniSetInt(std::string_view text,
                                       std::string_view section,
                                       std::string_view key,
                                       int32_t value);

}  // namespace nimbrel
