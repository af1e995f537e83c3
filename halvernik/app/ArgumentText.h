// The command line's arguments from the system's UTF-16 text, and the conversions between them, paths and the
// program's 8-bit text (the ANSI code page).
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name in a whole command line (GetCommandLineW's text), split by
// CommandLineToArgvW, each in UTF-8 (fnArgumentFromUtf16). A line without arguments gives none without loading the
// shell library.
std::vector<std::string> fnSplitCommandLine(const wchar_t* commandLine);

// UTF-8 (an argument, the report's path) as program text. A character the ANSI code page lacks becomes '?', never
// a look-alike of the code page (its best fit, which may be a quotation mark or a path separator); *exact (when
// given) tells whether the text converts back to the same characters.
std::string fnProgramText(const std::string& utf8, bool* exact = nullptr);
std::string fnProgramText(const std::wstring& wide, bool* exact = nullptr);
// Valid UTF-8 (the parser refused every argument that is not) as UTF-16 for the system's wide calls.
std::wstring fnWideText(const std::string& utf8);
// Program text (the ANSI code page) as UTF-16.
std::wstring fnWideFromProgramText(const std::string& text);
// The system's UTF-16 for the JSON writer, which takes the exact characters.
std::u16string fnUtf16(const std::wstring& wide);
