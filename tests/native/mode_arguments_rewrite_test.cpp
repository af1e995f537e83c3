// Table tests of the task definition's Arguments-line rewrite.
#include "halvernik/mode/ArgumentsRewrite.h"

#include <gtest/gtest.h>

namespace {

struct RewriteCase {
    const char* name;
    const char* folder;
    std::string before;
    std::string after;
    int rewritten;
};

// Test names in ctest read as the case, not as bytes.
void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kApp = "C:\\App\\";
const std::string kNew = "<Arguments> /file:\"C:\\App\\Halvernik.exe\"</Arguments>";

const RewriteCase kCases[] = {
    {"IndentationIsKept", "C:\\App\\", "    <Arguments>/old</Arguments>\r\n", "    " + kNew + "\r\n", 1},
    {"NoArgumentsLineOnlyGetsCrlf", "C:\\App\\", "<Task>\n  <Exec/>\n</Task>", "<Task>\r\n  <Exec/>\r\n</Task>\r\n", 0},
    {"TrailingElementIsDropped", "C:\\App\\", "<Arguments>a</Arguments><WorkingDirectory>x</WorkingDirectory>\n",
     kNew + "\r\n", 1},
    {"LowercaseTagIsUntouched", "C:\\App\\", "<arguments>a</arguments>\r\n", "<arguments>a</arguments>\r\n", 0},
    {"OtherCaseTagIsUntouched", "C:\\App\\", "<ARGUMENTS>a</ARGUMENTS>", "<ARGUMENTS>a</ARGUMENTS>\r\n", 0},
    {"TwoArgumentsLinesBothRewritten", "C:\\App\\", "<Arguments>1</Arguments>\n<x/>\n\t<Arguments>2</Arguments>\n",
     kNew + "\r\n<x/>\r\n\t" + kNew + "\r\n", 2},
    {"FirstStartTagOfALineCounts", "C:\\App\\", "a<Arguments>b<Arguments>c\n", "a" + kNew + "\r\n", 1},
    {"EmptyFileStaysEmpty", "C:\\App\\", "", "", 0},
    {"LoneLineFeedIsOneEmptyLine", "C:\\App\\", "\n", "\r\n", 0},
    {"EmptyLinesAreKept", "C:\\App\\", "a\n\n\r\nb\n", "a\r\n\r\n\r\nb\r\n", 0},
    {"LastLineWithoutLineEnd", "C:\\App\\", "<x/>\n<Arguments>old", "<x/>\r\n" + kNew + "\r\n", 1},
    {"LoneCarriageReturnStaysInTheLine", "C:\\App\\", "a\rb\r\n", "a\rb\r\n", 0},
    {"CarriageReturnBeforeArgumentsEndIsDropped", "C:\\App\\", "<Arguments>x</Arguments>\r\r\n",
     kNew + "\r\n", 1},
    {"StartTagAtLineEnd", "C:\\App\\", "<Arguments>\r\n", kNew + "\r\n", 1},
    {"AmpersandAndAnglesInFolderAreEscaped", "C:\\R&D\\<x>\\", "<Arguments/>\n<Arguments></Arguments>",
     "<Arguments/>\r\n<Arguments> /file:\"C:\\R&amp;D\\&lt;x&gt;\\Halvernik.exe\"</Arguments>\r\n", 1},
    {"BlanksAndEightBitBytesInFolderPassThrough", "D:\\Pr\xf6gram Files\\H\\", "<Arguments>\n",
     "<Arguments> /file:\"D:\\Pr\xf6gram Files\\H\\Halvernik.exe\"</Arguments>\r\n", 1},
    {"EmbeddedZeroByteIsKept", "C:\\App\\", std::string("a\0b\n", 4), std::string("a\0b\r\n", 5), 0},
};

class ArgumentsRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(ArgumentsRewrite, GivesTheExpectedDefinition) {
    const RewriteCase& c = GetParam();
    std::vector<std::string> rewritten;
    EXPECT_EQ(fnRewriteDefinition(c.before, c.folder, &rewritten), c.after);
    EXPECT_EQ(static_cast<int>(rewritten.size()), c.rewritten);
}

TEST_P(ArgumentsRewrite, RewritingTwiceChangesNothingMore) {
    const RewriteCase& c = GetParam();
    const std::string once = fnRewriteDefinition(c.before, c.folder);
    EXPECT_EQ(fnRewriteDefinition(once, c.folder), once);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentsRewrite, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RewriteCase>& info) { return info.param.name; });

TEST(ArgumentsRewrite, ReportsEachRewrittenLineAsWritten) {
    std::vector<std::string> rewritten;
    fnRewriteDefinition("  <Arguments>x\n<Arguments>y</Arguments>\n", kApp, &rewritten);
    ASSERT_EQ(rewritten.size(), 2u);
    EXPECT_EQ(rewritten[0], "  " + kNew);
    EXPECT_EQ(rewritten[1], kNew);
}

TEST(ArgumentsRewrite, ElementTextStartsWithABlank) {
    EXPECT_EQ(fnArgumentsText("C:\\App\\"), " /file:\"C:\\App\\Halvernik.exe\"");
}

}  // namespace
