// Table tests of the task definition's Arguments-line rewrite.
#include "halvernik/mode/ArgumentsRewrite.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Just enough of two code pages for the table: 1252 (single-byte; 0x81 names no character) and 932 (double-byte,
// where a trail byte may be 0x5C, the backslash). The third, 65001 (UTF-8), is the program's own decoder.
std::optional<AnsiChar> Cp1252(const char* bytes, std::size_t) {
    // A plain char may be signed, and 0x81 would then be negative and never equal the constants
    // below. The byte is read without a check, so the caller must have at least one left; the
    // count needs no name because one byte is always enough here.
    const unsigned char b = static_cast<unsigned char>(bytes[0]);
    if (b == 0x81) {
        return std::nullopt;
    }
    // Only 0x80 is mapped, to the euro sign; other bytes keep their number as code point, as 0xF6
    // does. Real 1252 differs for more bytes between 0x80 and 0x9F, so a new row using one of
    // those needs its mapping here first.
    return AnsiChar{b == 0x80 ? 0x20ACu : b, 1};
}

// Any byte outside the katakana range is taken as the first of a pair, even an ASCII letter: "C:"
// would be looked up as 0x433A and refused. The 932 rows still expect "C:\" unchanged, so the
// rewrite has to deal with ASCII before it asks a decoder.
std::optional<AnsiChar> Cp932(const char* bytes, std::size_t available) {
    const unsigned char b = static_cast<unsigned char>(bytes[0]);
    // The range maps in one run: 0xB1 gives 0xFF61 + 0x10 = 0xFF71, the reference the mixed row
    // expects.
    if (b >= 0xA1 && b <= 0xDF) {
        return AnsiChar{0xFF61u + (b - 0xA1), 1};  // half-width katakana
    }
    // A lead byte at the very end has no partner; reading bytes[1] would go past the text that was
    // handed in.
    if (available < 2) {
        return std::nullopt;
    }
    // Without the cast a signed 0x5C would do, but a trail byte such as 0xAE would be
    // sign-extended and set the high bits, and no case would match.
    const unsigned pair = b << 8 | static_cast<unsigned char>(bytes[1]);
    // Only the pairs the tables need are known. Others count as no character, which the 0x83 0x41
    // row of the folder test relies on.
    switch (pair) {
        case 0x835C:
            return AnsiChar{0x30BD, 2};  // katakana SO
        case 0x955C:
            return AnsiChar{0x8868, 2};  // "table"
        case 0x8EAE:
            return AnsiChar{0x5F0F, 2};
        default:
            return std::nullopt;
    }
}

enum class CodePage { k1252, k932, k65001 };

// The default branch serves k1252, so a code page added to the enum without a case here would
// silently be decoded as 1252.
AnsiDecoder DecoderOf(CodePage page) {
    switch (page) {
        case CodePage::k932:
            return Cp932;
        case CodePage::k65001:
            return fnDecodeUtf8;
        default:
            return Cp1252;
    }
}

// The last two members have defaults, so rows that need neither another code page nor an account
// leave them out.
struct RewriteCase {
    const char* name;
    const char* folder;
    // A std::string and not a pointer, because one row holds a zero byte and a pointer would end
    // the text there.
    std::string before;
    std::string after;
    // Counts replaced UserId lines as well as Arguments lines, so a definition with one of each
    // gives 2.
    int rewritten;
    CodePage codePage = CodePage::k1252;
    // Empty means that the UserId lines stay as they are.
    const char* account = "";
};

// Test names in ctest read as the case, not as bytes.
void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kApp = "C:\\App\\";
// The expected line for the folder C:\App\. The program's name is appended directly to the folder,
// so the folder has to bring its final backslash; without one the two run together, as the cut-off
// rows show.
const std::string kNew = "<Arguments> /file:\"C:\\App\\Halvernik.exe\"</Arguments>";

// Lines are split at the line feed, lose one carriage return before it and are written back with
// CRLF. From the first exact start tag the rest of the line is replaced, so
// "a<Arguments>b<Arguments>c" keeps only the "a". A byte that cannot be decoded becomes one U+FFFD
// and decoding goes on with the next byte, so the cut-off E8 A1 gives two.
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
    {"BlanksPassAndEightBitLettersBecomeReferences", "D:\\Pr\xf6gram Files\\\xdc\x80\\", "<Arguments>\n",
     "<Arguments> /file:\"D:\\Pr&#xF6;gram Files\\&#xDC;&#x20AC;\\Halvernik.exe\"</Arguments>\r\n", 1},
    {"ByteOfNoCharacterBecomesTheReplacementCharacter", "C:\\a\x81\\", "<Arguments>\n",
     "<Arguments> /file:\"C:\\a&#xFFFD;\\Halvernik.exe\"</Arguments>\r\n", 1},
    {"DoubleByteCharacterWithBackslashTrailStaysOne", "C:\\\x83\x5c\x95\x5c\\", "<Arguments>\n",
     "<Arguments> /file:\"C:\\&#x30BD;&#x8868;\\Halvernik.exe\"</Arguments>\r\n", 1, CodePage::k932},
    {"HalfWidthAndDoubleByteMixed", "C:\\\xb1\x8e\xae & b\\", "<Arguments>x</Arguments>\n",
     "<Arguments> /file:\"C:\\&#xFF71;&#x5F0F; &amp; b\\Halvernik.exe\"</Arguments>\r\n", 1, CodePage::k932},
    // The logon trigger's user: the account whose logon starts the task.
    {"TriggerUserIsTheAccount", "C:\\App\\", "    <LogonTrigger>\n      <UserId></UserId>\n",
     "    <LogonTrigger>\r\n      <UserId>PC7\\op&amp;x</UserId>\r\n", 1, CodePage::k1252, "PC7\\op&x"},
    {"TriggerUserReplacedAndArgumentsToo", "C:\\App\\", "<UserId>OLD\\admin</UserId><Delay/>\n<Arguments>\n",
     "<UserId>PC7\\J&#xFC;rgen</UserId>\r\n" + kNew + "\r\n", 2, CodePage::k1252, "PC7\\J\xfcrgen"},
    {"TriggerUserLeftWithoutAnAccount", "C:\\App\\", "<UserId>x</UserId>\n", "<UserId>x</UserId>\r\n", 0},
    {"LowercaseUserIdTagIsUntouched", "C:\\App\\", "<userid>x</userid>\n", "<userid>x</userid>\r\n", 0,
     CodePage::k1252, "PC7\\op"},
    {"LeadByteCutOffAtTheFolderEnd", "C:\\\x83", "<Arguments>\n",
     "<Arguments> /file:\"C:\\&#xFFFD;Halvernik.exe\"</Arguments>\r\n", 1, CodePage::k932},
    {"Utf8CharactersOfOneToFourBytesBecomeReferences", "C:\\M\xc3\xbcnchen\\\xe8\xa1\xa8\\\xf0\x9f\x98\x80\\",
     "<Arguments>\n", "<Arguments> /file:\"C:\\M&#xFC;nchen\\&#x8868;\\&#x1F600;\\Halvernik.exe\"</Arguments>\r\n", 1,
     CodePage::k65001},
    {"Utf8SequenceCutOffAtTheFolderEnd", "C:\\\xe8\xa1", "<Arguments>\n",
     "<Arguments> /file:\"C:\\&#xFFFD;&#xFFFD;Halvernik.exe\"</Arguments>\r\n", 1, CodePage::k65001},
    {"EmbeddedZeroByteIsKept", "C:\\App\\", std::string("a\0b\n", 4), std::string("a\0b\r\n", 5), 0},
};

class ArgumentsRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(ArgumentsRewrite, GivesTheExpectedDefinition) {
    const RewriteCase& c = GetParam();
    std::vector<std::string> rewritten;
    EXPECT_EQ(fnRewriteDefinition(c.before, c.folder, c.account, DecoderOf(c.codePage), &rewritten), c.after);
    // The cast avoids comparing a signed with an unsigned number.
    EXPECT_EQ(static_cast<int>(rewritten.size()), c.rewritten);
}

// Runs the same rows through the rewrite twice. The second pass must rebuild the element from the
// folder instead of escaping what is already there, or &amp; would grow to &amp;amp;, and it must
// not add further carriage returns.
TEST_P(ArgumentsRewrite, RewritingTwiceChangesNothingMore) {
    const RewriteCase& c = GetParam();
    const std::string once = fnRewriteDefinition(c.before, c.folder, c.account, DecoderOf(c.codePage));
    EXPECT_EQ(fnRewriteDefinition(once, c.folder, c.account, DecoderOf(c.codePage)), once);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentsRewrite, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RewriteCase>& info) { return info.param.name; });

// Plain tests may share the suite's name because the table tests are registered as
// Cases/ArgumentsRewrite.
TEST(ArgumentsRewrite, ReportsEachRewrittenLineAsWritten) {
    std::vector<std::string> rewritten;
    fnRewriteDefinition("  <Arguments>x\n<Arguments>y</Arguments>\n", kApp, "", Cp1252, &rewritten);
    // Has to be an ASSERT, as the next lines index the vector and would read past its end if fewer
    // lines were reported.
    ASSERT_EQ(rewritten.size(), 2u);
    // The reported line keeps its indentation but carries no line end.
    EXPECT_EQ(rewritten[0], "  " + kNew);
    EXPECT_EQ(rewritten[1], kNew);
}

// This is the bare text between the tags. The blank is part of it and appears in kNew too, so both
// have to change together.
TEST(ArgumentsRewrite, ElementTextStartsWithABlank) {
    EXPECT_EQ(fnArgumentsText("C:\\App\\", Cp1252), " /file:\"C:\\App\\Halvernik.exe\"");
}

TEST(ArgumentsRewrite, OnlyFoldersOfWholeCharactersFitTheDefinition) {
    // The literal with 0xDC is split in two because b and e are hex digits and would be read as
    // part of the escape. Tab passes and 0x07 does not, as XML 1.0 allows no control characters
    // below the blank except tab, line feed and carriage return.
    const struct {
        const char* folder;
        CodePage codePage;
        bool fits;
    } cases[] = {
        {"C:\\R&D <x>\\", CodePage::k1252, true},
        {"C:\\\xdc" "berwachung\\", CodePage::k1252, true},
        {"C:\\a\x81\\", CodePage::k1252, false},
        {"C:\\\x83\x5c\\", CodePage::k932, true},
        {"C:\\\x83", CodePage::k932, false},
        {"C:\\\x83\x41\\", CodePage::k932, false},
        {"C:\\tab\there\\", CodePage::k1252, true},
        {"C:\\bell\x07\\", CodePage::k1252, false},
        {"C:\\M\xc3\xbcnchen\\\xe8\xa1\xa8\\", CodePage::k65001, true},
        {"C:\\M\xfcnchen\\", CodePage::k65001, false},  // the 1252 bytes are no UTF-8
        {"C:\\\xc3\\", CodePage::k65001, false},        // a lead byte before a backslash
        {"C:\\\xe8\xa1", CodePage::k65001, false},
    };
    for (const auto& c : cases) {
        // What the rewrite would turn into U+FFFD has to be refused here, since such a path would
        // no longer name the real folder.
        EXPECT_EQ(fnFolderFitsDefinition(c.folder, DecoderOf(c.codePage)), c.fits) << c.folder;
    }
}

// The bounds of each sequence length and what lies just beyond them.
TEST(Utf8Decoder, TakesWellFormedSequencesOnly) {
    // Each accepted row sits at an edge of its length: F4 8F BF BF gives 0x100000 + 0xF000 + 0xFFF
    // = 0x10FFFF, and one step further, F4 90 80 80, would be 0x110000. As 0 marks a refusal,
    // U+0000 itself cannot be a row.
    const struct {
        std::string bytes;
        char32_t codePoint;  // 0: refused
    } cases[] = {
        {"A", 0x41},
        {"\xc2\x80", 0x80},
        {"\xdf\xbf", 0x7FF},
        {"\xe0\xa0\x80", 0x800},
        {"\xed\x9f\xbf", 0xD7FF},
        {"\xee\x80\x80", 0xE000},
        {"\xef\xbf\xbf", 0xFFFF},
        {"\xf0\x90\x80\x80", 0x10000},
        {"\xf4\x8f\xbf\xbf", 0x10FFFF},
        {"\xc0\xaf", 0},          // overlong "/"
        {"\xc1\xbf", 0},          // overlong
        {"\xe0\x9f\xbf", 0},      // overlong
        {"\xf0\x8f\xbf\xbf", 0},  // overlong
        {"\xed\xa0\x80", 0},      // surrogate
        {"\xed\xbf\xbf", 0},      // surrogate
        {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xf5\x80\x80\x80", 0},
        {"\x80", 0},      // a continuation byte alone
        {"\xc3\x5c", 0},  // the backslash is no continuation byte
        {"\xe8\xa1", 0},  // cut off
    };
    for (const auto& c : cases) {
        const std::optional<AnsiChar> decoded = fnDecodeUtf8(c.bytes.data(), c.bytes.size());
        if (c.codePoint == 0) {
            // The bytes are no readable text, so PrintToString escapes them for the message.
            EXPECT_FALSE(decoded) << testing::PrintToString(c.bytes);
            continue;
        }
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(decoded) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decoded->codePoint, c.codePoint);
        // Each row is exactly one sequence, so the decoder must report all its bytes as used; a
        // shorter length would make a caller read continuation bytes as new characters.
        EXPECT_EQ(decoded->length, c.bytes.size());
    }
}

}  // namespace

namespace {

// Only the Enabled directly below a trigger is its switch. The one under Settings belongs to the
// whole task and must stay true, as the first row checks.
TEST(DisableTriggers, EveryTriggerEndsDisabledAndNothingElseChanges) {
    // A missing Enabled is inserted as the first child and a self-closed trigger is opened up to
    // hold one, while an existing one keeps its prefix: <t:Enabled> 1 </t:Enabled> becomes
    // <t:Enabled>false</t:Enabled>. The id "a>b" shows that a > inside quotes does not end the
    // tag.
    const struct {
        const char* name;
        const char* text;
        // No value means that the text was refused because a tag, a comment or Triggers itself is
        // never closed. That differs from a definition without triggers, which comes back
        // unchanged, and from an empty text, which gives an empty text.
        std::optional<std::string> out;
    } cases[] = {
        {"the shipped logon trigger",
         "<Task>\r\n  <Triggers>\r\n    <LogonTrigger>\r\n      <Enabled>true</Enabled>\r\n      "
         "<UserId>PC\\op</UserId>\r\n"
         "    </LogonTrigger>\r\n  </Triggers>\r\n  <Settings><Enabled>true</Enabled></Settings>\r\n</Task>\r\n",
         "<Task>\r\n  <Triggers>\r\n    <LogonTrigger>\r\n      <Enabled>false</Enabled>\r\n      "
         "<UserId>PC\\op</UserId>\r\n"
         "    </LogonTrigger>\r\n  </Triggers>\r\n  <Settings><Enabled>true</Enabled></Settings>\r\n</Task>\r\n"},
        // Enabled defaults to true and comes first in a trigger.
        {"no Enabled", "<Triggers><LogonTrigger id=\"a>b\"><UserId>x</UserId></LogonTrigger></Triggers>",
         "<Triggers><LogonTrigger id=\"a>b\"><Enabled>false</Enabled><UserId>x</UserId></LogonTrigger></Triggers>"},
        {"several, one empty and one with a prefix",
         "<t:Triggers><BootTrigger /><t:TimeTrigger><t:Enabled> 1 </t:Enabled><StartBoundary>2026-01-01T00:00:00"
         "</StartBoundary></t:TimeTrigger><IdleTrigger><Enabled/></IdleTrigger></t:Triggers>",
         "<t:Triggers><BootTrigger ><Enabled>false</Enabled></BootTrigger><t:TimeTrigger><t:Enabled>false</t:Enabled>"
         "<StartBoundary>2026-01-01T00:00:00</StartBoundary></t:TimeTrigger><IdleTrigger><Enabled>false</Enabled>"
         "</IdleTrigger></t:Triggers>"},
        {"an Enabled deeper down is the trigger's part, not its switch",
         "<Triggers><EventTrigger><Enabled>true</Enabled><ValueQueries><Enabled>true</Enabled></ValueQueries>"
         "</EventTrigger></Triggers>",
         "<Triggers><EventTrigger><Enabled>false</Enabled><ValueQueries><Enabled>true</Enabled></ValueQueries>"
         "</EventTrigger></Triggers>"},
        {"markup in comments counts for nothing",
         "<!-- <Triggers> --><Triggers><!-- </LogonTrigger> --><LogonTrigger/></Triggers>",
         "<!-- <Triggers> --><Triggers><!-- </LogonTrigger> --><LogonTrigger><Enabled>false</Enabled></LogonTrigger>"
         "</Triggers>"},
        {"no triggers at all", "<Task><Actions/></Task>", "<Task><Actions/></Task>"},
        {"empty", "", ""},
        {"Triggers never closed", "<Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger>", std::nullopt},
        {"a tag without its end", "<Triggers><LogonTrigger", std::nullopt},
        {"a comment without its end", "<Triggers><!-- </Triggers>", std::nullopt},
    };
    for (const auto& c : cases) {
        // Compares the optionals themselves, so a refusal and an empty result are not taken for
        // each other.
        EXPECT_EQ(c.out, fnDisableTriggers(c.text)) << c.name;
    }
}

}  // namespace
