// The command line's arguments from the system's UTF-16 text and their conversion to program text, under Wine's
// code page (1252 by default, 932 under a Japanese locale).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArgumentText.h"
#include "CommandLine.h"

namespace {

using Args = std::vector<std::string>;

// Split as the caller wrote it: a fullwidth quotation mark is a letter (the ANSI command line's best fit would make it
// a '"' that opens a quoted part and joins the arguments after it), a name beyond the code page arrives whole.
TEST(ArgumentText, CommandLineIsSplitFromItsUtf16Text) {
    const struct {
        const char* name;
        const wchar_t* commandLine;
        Args arguments;
    } cases[] = {
        {"no arguments", L"Halvernik.exe", {}},
        {"quoted program path and blanks only", L"\"C:\\Program Files\\Halvernik\\Halvernik.exe\"  \t", {}},
        {"two options", L"Halvernik.exe /status /json", {"/status", "/json"}},
        {"fullwidth quotation mark splits nothing", L"Halvernik.exe /collect:a\xFF02 b.txt /json",
         {"/collect:a\xEF\xBC\x82", "b.txt", "/json"}},
        {"quoted path with a blank", L"H.exe \"/collect:C:\\T\\\x0391\x03B2 \x8868.txt\" /wait:2",
         {"/collect:C:\\T\\\xCE\x91\xCE\xB2 \xE8\xA1\xA8.txt", "/wait:2"}},
        {"escaped quotation mark", L"H.exe \"/collect:a\\\"b\"", {"/collect:a\"b"}},
        {"lone surrogate kept as bytes the parser refuses", L"H.exe /collect:\xD800",
         {"/collect:\xED\xA0\x80"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.arguments, fnSplitCommandLine(c.commandLine)) << c.name;
    }
    // What that split means to the parser.
    const CommandRequest quoted = fnParseCommandLine(fnSplitCommandLine(L"H.exe /collect:a\xFF02 /json"));
    EXPECT_EQ(CommandAction::kCollect, quoted.action);
    EXPECT_TRUE(quoted.json);
    EXPECT_EQ(CommandAction::kUsage, fnParseCommandLine(fnSplitCommandLine(L"H.exe /collect:\xDC00")).action);
}

// Program text never holds a best-fit look-alike: what the code page lacks is '?', and says so.
TEST(ArgumentText, ProgramTextIsExactOrMarked) {
    bool exact = false;
    EXPECT_EQ("/status", fnProgramText(std::string("/status"), &exact));
    EXPECT_TRUE(exact);
    // Devanagari is in none of the code pages the tests run under.
    EXPECT_EQ("a?b", fnProgramText(std::string("a\xE0\xA4\x95" "b"), &exact));
    EXPECT_FALSE(exact);
    // U+FF02: code page 932 has it; 1252 would best-fit it to '"'.
    const std::string quote = fnProgramText(std::wstring(L"\xFF02"), &exact);
    EXPECT_NE("\"", quote);
    EXPECT_EQ(GetACP() == 932, exact) << GetACP();
    if (!exact) {
        EXPECT_EQ("?", quote);
    }
    // Fullwidth letters and the mathematical alphabets best-fit to ASCII letters in 1252.
    const std::string letters = fnProgramText(std::wstring(L"\xFF48inge"), &exact);
    EXPECT_NE("hinge", letters);
    // Back to UTF-16 exactly when exact.
    for (const wchar_t* text : {L"Bericht-\x00FC", L"\x8868\x30BD", L"\x0391\x03B2"}) {
        const std::string shown = fnProgramText(std::wstring(text), &exact);
        EXPECT_EQ(exact, fnWideFromProgramText(shown) == text) << shown;
    }
}

}  // namespace
