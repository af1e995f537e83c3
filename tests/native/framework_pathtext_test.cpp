// Table tests of the folder part and file title of 8-bit paths, with and without a double-byte code page.
#include "framework/PathText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lead bytes of code page 932. Its trail bytes include 0x5C: "\x83\x5C" is one character (katakana so).
bool ShiftJisLead(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

struct PathCase {
    const char* name;
    std::string path;
    LeadBytePredicate lead;
    std::string folder;  // what fnFolderLength keeps with "\\" as the separator
    std::string title;   // fnFileTitle
};

const PathCase kCases[] = {
    {"PlainPath", "C:\\Program Files\\Halvernik\\Halvernik.exe", ShiftJisLead, "C:\\Program Files\\Halvernik\\",
     "Halvernik"},
    {"TrailByteInTheFileNameIsNoBackslash", "C:\\Tools\\\x83\x5C.exe", ShiftJisLead, "C:\\Tools\\", "\x83\x5C"},
    {"TrailByteInTheFolderName", "C:\\\x83\x5C\\Halvernik.exe", ShiftJisLead, "C:\\\x83\x5C\\", "Halvernik"},
    {"FolderNameEndingInTheTrailByte", "C:\\\x83\x5C\x83\x5C\\x\x83\x5C", ShiftJisLead, "C:\\\x83\x5C\x83\x5C\\",
     "x\x83\x5C"},
    {"NoFolderButATrailByte", "\x83\x5C.exe", ShiftJisLead, "", "\x83\x5C"},
    {"LeadByteCutOffAtTheEnd", "C:\\ab\\\x83", ShiftJisLead, "C:\\ab\\", "\x83"},
    {"SlashesCountForTheTitleOnly", "C:/dir/Prog.v2.exe", ShiftJisLead, "", "Prog.v2"},
    {"DotInTheFolderIsNoExtension", "C:\\dir.d\\Prog", ShiftJisLead, "C:\\dir.d\\", "Prog"},
    {"EmptyPath", "", ShiftJisLead, "", ""},
    // A single-byte code page: the same bytes are two characters, and 0x5C is a backslash.
    {"SingleBytePageSplitsAtEveryBackslash", "C:\\Tools\\\x83\x5C.exe", nullptr, "C:\\Tools\\\x83\x5C", ""},
    // UTF-8 (code page 65001) has no lead bytes in this sense: every byte of a character beyond ASCII is 0x80 or
    // above, so none is taken for a backslash, a slash or a dot. The katakana SO is E3 82 BD here.
    {"Utf8NamesStepByteByByte", "C:\\M\xc3\xbcnchen\\\xe3\x82\xbd.v2.exe", nullptr, "C:\\M\xc3\xbcnchen\\",
     "\xe3\x82\xbd.v2"},
};

class PathText : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathText, FolderAndTitleStepCharacterByCharacter) {
    const PathCase& c = GetParam();
    EXPECT_EQ(c.folder, c.path.substr(0, fnFolderLength(c.path, "\\", c.lead)));
    EXPECT_EQ(c.title, fnFileTitle(c.path, c.lead));
}

INSTANTIATE_TEST_SUITE_P(Table, PathText, ::testing::ValuesIn(kCases), [](const auto& info) {
    return std::string(info.param.name);
});

}  // namespace
