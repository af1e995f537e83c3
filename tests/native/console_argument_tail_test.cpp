// The console twin hands Halvernik.exe its arguments exactly as they were typed, without its own name.
#include <gtest/gtest.h>

#include <string>

#include "console/ArgumentTail.h"

namespace {

TEST(ArgumentTail, DropsTheProgramsNameAsTheSystemReadsItAndKeepsTheRest) {
    const struct {
        const char* line;
        const char* tail;
    } cases[] = {
        {"Halvernik /status", "/status"},
        {"Halvernik", ""},
        {"Halvernik   \t /status  /kind:lite ", "/status  /kind:lite "},
        {"\"C:\\Program Files (x86)\\Halvernik\\Halvernik.com\" /mode:roaming /wait:30", "/mode:roaming /wait:30"},
        // The first argument knows no escapes: a backslash before its closing quote does not hide it.
        {"\"C:\\odd\\\" /status", "/status"},
        // A quote anywhere in the name opens a quoted part, as the C runtime reads the first argument.
        {"Halv\"ernik /status\" /kind:lite", "/kind:lite"},
        // Arguments keep their own quoting for the program that reads them.
        {"Halvernik /status \"/kind:lite\"", "/status \"/kind:lite\""},
        {"\"Halvernik.com\"/status /kind:lite", "/kind:lite"},
        {"\"unclosed quote /status", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(c.tail), fnArgumentTail(std::string(c.line))) << c.line;
        const std::wstring wide(c.line, c.line + std::char_traits<char>::length(c.line));
        const std::wstring wideTail(c.tail, c.tail + std::char_traits<char>::length(c.tail));
        EXPECT_EQ(wideTail, fnArgumentTail(wide)) << c.line;
    }
}

TEST(ChildCommandLine, IsTheQuotedProgramThenTheTailOrTheProgramAlone) {
    const std::string program = "C:\\Program Files (x86)\\Halvernik\\Halvernik.exe";
    const struct {
        const char* line;
        std::string child;
    } cases[] = {
        {"Halvernik /status  /kind:lite", "\"" + program + "\" /status  /kind:lite"},
        {"\"C:\\odd dir\\Halvernik.com\"\t/collect:\"a b.txt\"", "\"" + program + "\" /collect:\"a b.txt\""},
        {"Halvernik", "\"" + program + "\""},
        {"Halvernik   ", "\"" + program + "\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.child, fnChildCommandLine(program, std::string(c.line))) << c.line;
    }
}

}  // namespace
