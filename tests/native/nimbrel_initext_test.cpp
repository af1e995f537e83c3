// Settings-file text: reads an operator's hand-written file and rewrites it without disturbing it.
#include "IniText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using nimbrel::fnIniFindValue;
using nimbrel::fnIniReadInt;
using nimbrel::fnIniSetInt;
using nimbrel::fnIniSetValue;

struct ReadCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    int expected;  // with the default -99
};

const std::vector<ReadCase>& ReadCases() {
    static const std::vector<ReadCase> cases = {
        {"EmptyFileGivesDefault", "", "Status", "Run", -99},
        {"MissingSectionGivesDefault", "[Setting]\r\nRun=1\r\n", "Status", "Run", -99},
        {"MissingKeyGivesDefault", "[Status]\r\nModule=2\r\n", "Status", "Run", -99},
        {"PlainCrlf", "[Status]\r\nModule=2\r\nRun=1\r\n", "Status", "Run", 1},
        {"LfOnly", "[Status]\nModule=2\nRun=1\n", "Status", "Run", 1},
        {"Utf8BomBeforeFirstSection", "\xEF\xBB\xBF[Status]\r\nRun=1\r\n", "Status", "Run", 1},
        {"BlanksAroundNamesAndEquals", "  [ Setting ]  \r\n\t ScanTime \t=\t 3 \r\n", "Setting", "ScanTime", 3},
        {"NamesIgnoreLetterCase", "[SETTING]\r\nscantime=4\r\n", "Setting", "ScanTime", 4},
        {"SemicolonCommentIsNoKey", "[Setting]\r\n;Reboot=1\r\n", "Setting", "Reboot", -99},
        {"HashCommentIsNoKey", "[Setting]\r\n  # Reboot=1\r\n", "Setting", "Reboot", -99},
        {"KeyBeforeAnySectionIsIgnored", "Run=1\r\n[Status]\r\n", "Status", "Run", -99},
        {"KeyOfAnotherSectionIsNotRead", "[Status]\r\nRun=1\r\n[Setting]\r\nReboot=0\r\n", "Setting", "Run", -99},
        {"TextAfterSectionBracketIgnored", "[Status] ; run state\r\nRun=1\r\n", "Status", "Run", 1},
        {"TrailingJunkAfterDigits", "[Setting]\r\nScanTime=12 ticks\r\n", "Setting", "ScanTime", 12},
        {"InlineCommentAfterValue", "[Setting]\r\nScanTime=7 ; seconds\r\n", "Setting", "ScanTime", 7},
        {"NoDigitsGivesZero", "[Setting]\r\nScanTime=abc\r\n", "Setting", "ScanTime", 0},
        {"HexIsNotUnderstood", "[Setting]\r\nScanTime=0x10\r\n", "Setting", "ScanTime", 0},
        {"EmptyValueGivesDefault", "[Setting]\r\nScanTime=   \r\n", "Setting", "ScanTime", -99},
        {"NegativeValue", "[Setting]\r\nScanTime=-5\r\n", "Setting", "ScanTime", -5},
        {"PlusSign", "[Setting]\r\nScanTime=+7\r\n", "Setting", "ScanTime", 7},
        {"SignWithoutDigitsGivesZero", "[Setting]\r\nScanTime=-\r\n", "Setting", "ScanTime", 0},
        {"QuotedValue", "[Setting]\r\nScanTime=\"5\"\r\n", "Setting", "ScanTime", 5},
        {"LargestValue", "[Time]\r\nYear=2147483647\r\n", "Time", "Year", INT_MAX},
        {"SmallestValue", "[Time]\r\nYear=-2147483648\r\n", "Time", "Year", INT_MIN},
        {"AboveRangeStopsAtLargest", "[Time]\r\nYear=2147483648\r\n", "Time", "Year", INT_MAX},
        {"FarAboveRangeStopsAtLargest", "[Time]\r\nYear=99999999999999999999\r\n", "Time", "Year", INT_MAX},
        {"BelowRangeStopsAtSmallest", "[Time]\r\nYear=-99999999999\r\n", "Time", "Year", INT_MIN},
        {"FiveDigitYearReadWhole", "[Time]\r\nYear=70000\r\n", "Time", "Year", 70000},
        {"FirstOfTwoKeysWins", "[Status]\r\nRun=1\r\nRun=2\r\n", "Status", "Run", 1},
        {"RepeatedSectionIsSearchedToo", "[Status]\r\nModule=1\r\n[Setting]\r\n[Status]\r\nRun=2\r\n", "Status", "Run",
         2},
        {"LastLineWithoutLineEnd", "[Status]\r\nRun=3", "Status", "Run", 3},
        {"ValueMayHoldEquals", "[Status]\r\nRun=4=5\r\n", "Status", "Run", 4},
        {"StrayCarriageReturns", "[Status]\r\r\nRun=6\r\r\n", "Status", "Run", 6},
        {"EmptyKeyNameNeverMatches", "[Status]\r\n=1\r\n", "Status", "", -99},
        {"EmptySectionNameNeverMatches", "[]\r\nRun=1\r\n", "", "Run", -99},
    };
    return cases;
}

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, GivesValueOrDefault) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(fnIniReadInt(c.text, c.section, c.key, -99), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniRead, testing::ValuesIn(ReadCases()), [](const auto& info) {
    return std::string(info.param.name);
});

struct SetCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    int value;
    std::string after;
};

class IniSet : public testing::TestWithParam<SetCase> {};

TEST_P(IniSet, ChangesOnlyTheKey) {
    const SetCase& c = GetParam();
    std::optional<std::string> after = fnIniSetInt(c.before, c.section, c.key, c.value);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, c.after);
    EXPECT_EQ(fnIniReadInt(*after, c.section, c.key, -99), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    IniSet,
    testing::Values(
        SetCase{"NewFile", "", "Status", "Run", 1, "[Status]\r\nRun=1\r\n"},
        SetCase{"ReplacesInPlaceKeepingOperatorsLines",
                "; Halvernik settings\r\n\r\n[Status]\r\n  run = 0 ; set by the program\r\nModule=2\r\n\r\n"
                "# by hand\r\n[Setting]\r\nReboot=1\r\n",
                "Status", "Run", 1,
                "; Halvernik settings\r\n\r\n[Status]\r\n  run = 1\r\nModule=2\r\n\r\n"
                "# by hand\r\n[Setting]\r\nReboot=1\r\n"},
        SetCase{"MissingKeyGoesAfterLastKeyOfItsSection",
                "[Status]\r\nModule=2\r\n\r\n; timing\r\n[Setting]\r\nReboot=0\r\n", "Status", "Run", 1,
                "[Status]\r\nModule=2\r\nRun=1\r\n\r\n; timing\r\n[Setting]\r\nReboot=0\r\n"},
        SetCase{"MissingKeyInEmptySectionGoesAfterHeader", "[Status]\r\n\r\n[Time]\r\n", "Status", "Run", 1,
                "[Status]\r\nRun=1\r\n\r\n[Time]\r\n"},
        SetCase{"MissingSectionGoesAtEndAfterABlankLine", "[Status]\r\nRun=0\r\n", "Time", "Year", 2026,
                "[Status]\r\nRun=0\r\n\r\n[Time]\r\nYear=2026\r\n"},
        SetCase{"MissingSectionAfterTrailingBlankLine", "[Status]\r\nRun=0\r\n\r\n", "Time", "Year", 2026,
                "[Status]\r\nRun=0\r\n\r\n[Time]\r\nYear=2026\r\n"},
        SetCase{"MissingSectionInFileWithoutFinalLineEnd", "[Status]\r\nRun=0", "Time", "Day", 5,
                "[Status]\r\nRun=0\r\n\r\n[Time]\r\nDay=5\r\n"},
        SetCase{"MissingKeyInFileWithoutFinalLineEnd", "[Status]\r\nRun=0", "Status", "Module", 1,
                "[Status]\r\nRun=0\r\nModule=1\r\n"},
        SetCase{"LastLineWithoutLineEndReplaced", "[Status]\r\nRun=0", "Status", "Run", 1, "[Status]\r\nRun=1"},
        SetCase{"LfOnlyFileKeepsLf", "[Status]\nRun=0\n", "Status", "Module", 2, "[Status]\nRun=0\nModule=2\n"},
        SetCase{"LfOnlyFileGetsLfSection", "[Status]\nRun=0\n", "Time", "Hour", 9,
                "[Status]\nRun=0\n\n[Time]\nHour=9\n"},
        SetCase{"BomKept", "\xEF\xBB\xBF[Status]\r\nRun=0\r\n", "Status", "Run", 1,
                "\xEF\xBB\xBF[Status]\r\nRun=1\r\n"},
        SetCase{"KeySpellingKept", "[STATUS]\r\nRUN=0\r\n", "Status", "Run", 1, "[STATUS]\r\nRUN=1\r\n"},
        SetCase{"QuotedValueReplaced", "[Status]\r\nRun=\"0\"\r\n", "Status", "Run", 1, "[Status]\r\nRun=1\r\n"},
        SetCase{"CommentedKeyLeftAlone", "[Status]\r\n;Run=0\r\n", "Status", "Run", 1,
                "[Status]\r\nRun=1\r\n;Run=0\r\n"},
        SetCase{"KeyOnlyInRepeatedSectionReplacedThere", "[Status]\r\nModule=1\r\n[Status]\r\nRun=0\r\n", "Status",
                "Run", 1, "[Status]\r\nModule=1\r\n[Status]\r\nRun=1\r\n"},
        SetCase{"NegativeValue", "", "Setting", "ScanTime", -3, "[Setting]\r\nScanTime=-3\r\n"},
        SetCase{"SmallestValue", "", "Time", "Year", INT_MIN, "[Time]\r\nYear=-2147483648\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniSet, SettingTheSameValueAgainChangesNothing) {
    for (const ReadCase& c : ReadCases()) {
        std::optional<std::string> once = fnIniSetInt(c.text, "Status", "Run", 42);
        if (!once)
            continue;
        EXPECT_EQ(fnIniReadInt(*once, "Status", "Run", -1), 42) << c.name;
        EXPECT_EQ(fnIniSetInt(*once, "Status", "Run", 42), once) << c.name;
    }
}

TEST(IniSet, OtherKeysReadTheSameAfterAWrite) {
    const std::string text = "[Status]\r\nModule=2\r\n[Setting]\r\nReboot=1\r\nScanTime=3\r\n";
    std::optional<std::string> after = fnIniSetInt(text, "Status", "Run", 1);
    ASSERT_TRUE(after);
    EXPECT_EQ(fnIniReadInt(*after, "Status", "Module", 0), 2);
    EXPECT_EQ(fnIniReadInt(*after, "Setting", "Reboot", 0), 1);
    EXPECT_EQ(fnIniReadInt(*after, "Setting", "ScanTime", 0), 3);
}

TEST(IniNames, NamesThatCouldNotBeFoundAgainAreRefused) {
    struct Names {
        std::string section;
        std::string key;
    };
    const Names refused[] = {
        {"", "Run"},        {"Status", ""},     {"Sta]tus", "Run"},  {"Status", "R=un"},
        {" Status", "Run"}, {"Status", "Run "}, {"Sta\ntus", "Run"}, {"Status", "R\run"},
        {"Status", ";Run"}, {"Status", "#Run"}, {"Status", "[Run"},  {std::string("Sta\0s", 5), "Run"},
    };
    for (const Names& n : refused) {
        EXPECT_FALSE(fnIniSetInt("[Status]\r\nRun=1\r\n", n.section, n.key, 1)) << n.section << "/" << n.key;
        EXPECT_FALSE(fnIniFindValue("[Status]\r\nRun=1\r\n", n.section, n.key)) << n.section << "/" << n.key;
    }
    EXPECT_FALSE(fnIniSetValue("", "Status", "Run", "1\r\n[Setting]"));
}

TEST(IniFind, ValueTextIsTrimmedAndUnquoted) {
    EXPECT_EQ(fnIniFindValue("[A]\r\nk =  some text  \r\n", "A", "k"), "some text");
    EXPECT_EQ(fnIniFindValue("[A]\r\nk='x y'\r\n", "A", "k"), "x y");
    EXPECT_EQ(fnIniFindValue("[A]\r\nk=\"x\r\n", "A", "k"), "\"x");
    EXPECT_EQ(fnIniFindValue("[A]\r\nk=\r\n", "A", "k"), "");
    EXPECT_EQ(fnIniFindValue("[A]\r\n", "A", "k"), std::nullopt);
}

}  // namespace
