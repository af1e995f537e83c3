// Table tests of Pendrill's "/file:" command-line scan.
#include "pendrill/FileArgument.h"

#include <gtest/gtest.h>

namespace {

// Code page 932 lead bytes, as the system would report them.
bool ShiftJisLead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
}
bool NoLead(unsigned char) {
    return false;
}

struct ScanCase {
    const char* name;
    std::string commandLine;
    FileScan result;
    std::string shellFile;
    LeadBytePredicate lead = NoLead;
};

constexpr FileScan kFound = FileScan::Found, kNone = FileScan::NoArgument, kTooLong = FileScan::TooLong;

// Test names in ctest read as the case, not as bytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

const ScanCase kCases[] = {
    {"QuotedPathAsTheTaskWritesIt", "\"c:\\Users\\Default\\Pendrill.exe\"  /file:\"C:\\App\\Halvernik.exe\"", kFound,
     "\"C:\\App\\Halvernik.exe\""},
    {"UnquotedPathGetsOnePair", "Pendrill.exe /file:C:\\App\\Halvernik.exe", kFound, "\"C:\\App\\Halvernik.exe\""},
    {"QuotedPathWithBlanks", "P.exe /file:\"C:\\Program Files\\H\\Halvernik.exe\"", kFound,
     "\"C:\\Program Files\\H\\Halvernik.exe\""},
    {"BlanksAfterUnquotedPathStayInside", "P.exe /file:C:\\a.exe  ", kFound, "\"C:\\a.exe  \""},
    {"BlanksAfterClosingQuoteGoWithIt", "P.exe /file:\"C:\\a.exe\"  ", kFound, "\"C:\\a.exe\""},
    {"FurtherArgumentsStayInTheFileText", "P.exe /file:C:\\a.exe -x", kFound, "\"C:\\a.exe -x\""},
    {"OnlyOneSurroundingPairIsTaken", "P.exe /file:\"\"C:\\a.exe\"\"", kFound, "\"\"C:\\a.exe\"\""},
    {"UnbalancedQuoteIsKept", "P.exe /file:\"C:\\a.exe", kFound, "\"\"C:\\a.exe\""},
    {"SwitchInCapitalsStartsNothing", "P.exe /FILE:C:\\a.exe", kNone, ""},
    {"OtherSwitchStartsNothing", "P.exe /run:C:\\a.exe", kNone, ""},
    {"ShortTailStartsNothing", "P.exe /fil", kNone, ""},
    {"LoneSlashStartsNothing", "P.exe /", kNone, ""},
    {"NoSlashStartsNothing", "P.exe C:\\a.exe", kNone, ""},
    {"EmptyCommandLine", "", kNone, ""},
    {"SwitchAtTheEndGivesTwoQuotes", "P.exe /file:", kFound, "\"\""},
    {"EmptyQuotedFileGivesTwoQuotes", "P.exe /file:\"\"", kFound, "\"\""},
    {"SlashInOwnPathHidesTheSwitch", "\"C:/Tools/P.exe\" /file:C:\\a.exe", kNone, ""},
    {"EarlierArgumentHidesTheSwitch", "P.exe /q /file:C:\\a.exe", kNone, ""},
    {"SlashAsTrailByteIsSkipped", "\"C:\\\x83/\\P.exe\" /file:C:\\a.exe", kFound, "\"C:\\a.exe\"", ShiftJisLead},
    {"SlashAsTrailByteCountsWithoutCodePage", "\"C:\\\x83/\\P.exe\" /file:C:\\a.exe", kNone, "", NoLead},
    {"LeadByteAtTheEndIsHarmless", "P.exe \x83", kNone, "", ShiftJisLead},
    {"DoubleByteCharactersInTheFileText", "P.exe /file:\"C:\\\x83/\\a.exe\"", kFound, "\"C:\\\x83/\\a.exe\"",
     ShiftJisLead},
    {"FileOf509CharactersFits", "P.exe /file:" + std::string(509, 'a'), kFound, '"' + std::string(509, 'a') + '"'},
    {"QuotedFileOf509CharactersFits", "P.exe /file:\"" + std::string(509, 'a') + '"', kFound,
     '"' + std::string(509, 'a') + '"'},
    {"FileOf510CharactersIsTooLong", "P.exe /file:" + std::string(510, 'a'), kTooLong, ""},
    {"VeryLongFileIsTooLong", "P.exe /file:" + std::string(100000, 'a'), kTooLong, ""},
};

class FileArgumentScan : public testing::TestWithParam<ScanCase> {};

TEST_P(FileArgumentScan, HandsTheShellTheExpectedFile) {
    const ScanCase& c = GetParam();
    std::string shellFile = "untouched";
    EXPECT_EQ(fnScanFileArgument(c.commandLine.c_str(), c.lead, &shellFile), c.result);
    EXPECT_EQ(shellFile, c.result == kFound ? c.shellFile : "untouched");
}

INSTANTIATE_TEST_SUITE_P(Cases, FileArgumentScan, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST(FileArgumentScanNull, NullCommandLineStartsNothing) {
    EXPECT_EQ(fnScanFileArgument(nullptr, NoLead, nullptr), kNone);
}

}  // namespace
