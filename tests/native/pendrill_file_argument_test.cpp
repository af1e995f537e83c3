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
    bool starts;
    std::string shellFile;
    LeadBytePredicate lead = NoLead;
};

// Test names in ctest read as the case, not as bytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

const ScanCase kCases[] = {
    {"QuotedPathAsTheTaskWritesIt", "\"c:\\Users\\Default\\Pendrill.exe\"  /file:\"C:\\App\\Halvernik.exe\"", true,
     "\"C:\\App\\Halvernik.exe\""},
    {"UnquotedPathGetsOnePair", "Pendrill.exe /file:C:\\App\\Halvernik.exe", true, "\"C:\\App\\Halvernik.exe\""},
    {"QuotedPathWithBlanks", "P.exe /file:\"C:\\Program Files\\H\\Halvernik.exe\"", true,
     "\"C:\\Program Files\\H\\Halvernik.exe\""},
    {"BlanksAfterUnquotedPathStayInside", "P.exe /file:C:\\a.exe  ", true, "\"C:\\a.exe  \""},
    {"BlanksAfterClosingQuoteGoWithIt", "P.exe /file:\"C:\\a.exe\"  ", true, "\"C:\\a.exe\""},
    {"FurtherArgumentsStayInTheFileText", "P.exe /file:C:\\a.exe -x", true, "\"C:\\a.exe -x\""},
    {"OnlyOneSurroundingPairIsTaken", "P.exe /file:\"\"C:\\a.exe\"\"", true, "\"\"C:\\a.exe\"\""},
    {"UnbalancedQuoteIsKept", "P.exe /file:\"C:\\a.exe", true, "\"\"C:\\a.exe\""},
    {"SwitchInCapitalsStartsNothing", "P.exe /FILE:C:\\a.exe", false, ""},
    {"OtherSwitchStartsNothing", "P.exe /run:C:\\a.exe", false, ""},
    {"ShortTailStartsNothing", "P.exe /fil", false, ""},
    {"LoneSlashStartsNothing", "P.exe /", false, ""},
    {"NoSlashStartsNothing", "P.exe C:\\a.exe", false, ""},
    {"EmptyCommandLine", "", false, ""},
    {"SwitchAtTheEndGivesTwoQuotes", "P.exe /file:", true, "\"\""},
    {"EmptyQuotedFileGivesTwoQuotes", "P.exe /file:\"\"", true, "\"\""},
    {"SlashInOwnPathHidesTheSwitch", "\"C:/Tools/P.exe\" /file:C:\\a.exe", false, ""},
    {"EarlierArgumentHidesTheSwitch", "P.exe /q /file:C:\\a.exe", false, ""},
    {"SlashAsTrailByteIsSkipped", "\"C:\\\x83/\\P.exe\" /file:C:\\a.exe", true, "\"C:\\a.exe\"", ShiftJisLead},
    {"SlashAsTrailByteCountsWithoutCodePage", "\"C:\\\x83/\\P.exe\" /file:C:\\a.exe", false, "", NoLead},
    {"LeadByteAtTheEndIsHarmless", "P.exe \x83", false, "", ShiftJisLead},
    {"DoubleByteCharactersInTheFileText", "P.exe /file:\"C:\\\x83/\\a.exe\"", true, "\"C:\\\x83/\\a.exe\"",
     ShiftJisLead},
    {"FileOf509CharactersFits", "P.exe /file:" + std::string(509, 'a'), true, '"' + std::string(509, 'a') + '"'},
    {"QuotedFileOf509CharactersFits", "P.exe /file:\"" + std::string(509, 'a') + '"', true,
     '"' + std::string(509, 'a') + '"'},
    {"FileOf510CharactersStartsNothing", "P.exe /file:" + std::string(510, 'a'), false, ""},
    {"VeryLongFileStartsNothing", "P.exe /file:" + std::string(100000, 'a'), false, ""},
};

class FileArgumentScan : public testing::TestWithParam<ScanCase> {};

TEST_P(FileArgumentScan, HandsTheShellTheExpectedFile) {
    const ScanCase& c = GetParam();
    std::string shellFile = "untouched";
    EXPECT_EQ(fnScanFileArgument(c.commandLine.c_str(), c.lead, &shellFile), c.starts);
    EXPECT_EQ(shellFile, c.starts ? c.shellFile : "untouched");
}

INSTANTIATE_TEST_SUITE_P(Cases, FileArgumentScan, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST(FileArgumentScanNull, NullCommandLineStartsNothing) {
    EXPECT_FALSE(fnScanFileArgument(nullptr, NoLead, nullptr));
}

}  // namespace
