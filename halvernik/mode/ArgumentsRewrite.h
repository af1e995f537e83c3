// Rewrite of the task definition's Arguments lines (portable: no windows.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One character of the system's 8-bit (ANSI) code page, as Unicode.
struct AnsiChar {
    char32_t codePoint;
    std::size_t length;  // bytes it takes in the 8-bit text: 1, 2 in a double-byte code page, up to 4 in UTF-8
};
// Decodes the character that starts at bytes[0] (available bytes follow, at least 1); no value when the bytes
// name no character of the code page.
using AnsiDecoder = std::function<std::optional<AnsiChar>(const char* bytes, std::size_t available)>;

// The decoder of code page 65001, which Windows 10 and 11 offer as the system's ANSI code page: well-formed UTF-8
// only (no overlong forms, no surrogates, nothing above U+10FFFF, no sequence cut off).
std::optional<AnsiChar> fnDecodeUtf8(const char* bytes, std::size_t available);

// XML element text for an 8-bit text: & < > escaped, and every character beyond ASCII written as a numeric
// character reference (&#xDC;). The definition declares no encoding, so a reader takes its bytes as UTF-8;
// references keep the file 8-bit and correct whatever the code page. A byte sequence that names no character
// becomes U+FFFD (see fnFolderFitsDefinition).
std::string fnXmlEscapeText(const std::string& text, const AnsiDecoder& decode);

// True when every character of the folder can be written into the definition as itself.
bool fnFolderFitsDefinition(const std::string& folder, const AnsiDecoder& decode);

// The element text the launcher receives: ` /file:"<folder>Halvernik.exe"`, folder escaped for XML.
std::string fnArgumentsText(const std::string& folder, const AnsiDecoder& decode);

// Rewrites one line (without its line end) when it holds "<Arguments>" (exact case): the text up to and
// including the first start tag is kept, the new element text and "</Arguments>" follow, the rest is dropped.
// Returns true when the line was rewritten.
bool fnRewriteArgumentsLine(std::string& line, const std::string& folder, const AnsiDecoder& decode);

// Rewrites a line holding "<UserId>" (exact case, and no "<Arguments>") the same way with the account as its text,
// so that the logon trigger names the one account whose logon starts the task. Returns true when rewritten.
bool fnRewriteUserIdLine(std::string& line, const std::string& account, const AnsiDecoder& decode);

// Rewrites a whole definition: the Arguments lines with the folder, and, when account is not empty, the UserId
// lines with the account. Lines end at LF; a CR right before the LF belongs to the line end; a last line
// without a line end still counts, an empty text has no lines. Every line is written back with CRLF.
// The rewritten lines are appended to *rewrittenLines when it is given.
std::string fnRewriteDefinition(const std::string& text, const std::string& folder, const std::string& account,
                                const AnsiDecoder& decode, std::vector<std::string>* rewrittenLines = nullptr);

// The definition with every trigger disabled: each element inside <Triggers> gets "false" as the text of its
// <Enabled> child, or a first child <Enabled>false</Enabled> where it has none (the scheduler's schema puts Enabled
// first among a trigger's elements). A definition without <Triggers> has nothing to start it and comes back as it
// is. No value when the triggers cannot be told apart (a tag without its end, a <Triggers> never closed, a
// trigger's name that is not there as a start tag): such a text must not be registered in the belief that it runs
// nothing.
std::optional<std::string> fnDisableTriggers(const std::string& text);
