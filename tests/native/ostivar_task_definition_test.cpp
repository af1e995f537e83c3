// Tests of Ostivar's task-definition check and its one repair.
#include "ostivar/TaskDefinition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const std::string kBody =
    "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
    "  <Actions Context=\"Author\">\r\n"
    "    <Exec>\r\n"
    "      <Command>c:\\Users\\Default\\Pendrill.exe</Command>\r\n"
    "      <Arguments> /file:\"C:\\R&amp;D\\Halvernik.exe\"</Arguments>\r\n"
    "    </Exec>\r\n"
    "  </Actions>\r\n"
    "</Task>\r\n";

struct RepairCase {
    const char* name;
    std::string before;
    std::string after;
};

// Test names in ctest read as the case, not as bytes.
void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

const RepairCase kRepairs[] = {
    {"DeclarationWithoutEncodingIsKept", "<?xml version=\"1.0\"?>\r\n" + kBody, "<?xml version=\"1.0\"?>\r\n" + kBody},
    {"NoDeclarationIsKept", kBody, kBody},
    {"Utf16EncodingIsDropped", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + kBody,
     "<?xml version=\"1.0\"?>\r\n" + kBody},
    {"LowercaseUtf16AndSingleQuotes", "<?xml version='1.0'  encoding = 'utf-16' standalone='yes'?>\n" + kBody,
     "<?xml version='1.0' standalone='yes'?>\n" + kBody},
    {"Utf16LeIsDropped", "<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>" + kBody, "<?xml version=\"1.0\" ?>" + kBody},
    {"Utf8EncodingIsKept", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kBody,
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kBody},
    {"Utf8MarkStaysAndUtf16IsDropped", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + kBody,
     "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + kBody},
    {"CommentsCdataUtf8AndReferencesPass",
     "<?xml version=\"1.0\"?><!-- c --><Task><Actions><Exec><Command><![CDATA[a<b]]>\xc3\xa4&#x41;&#65;</Command>"
     "</Exec></Actions><Data>\xe3\x82\xbd&#xDC;</Data></Task>\n<!-- end -->\n",
     "<?xml version=\"1.0\"?><!-- c --><Task><Actions><Exec><Command><![CDATA[a<b]]>\xc3\xa4&#x41;&#65;</Command>"
     "</Exec></Actions><Data>\xe3\x82\xbd&#xDC;</Data></Task>\n<!-- end -->\n"},
    {"EightBitTextUnderAnotherDeclaredEncodingPasses",
     "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Task><Actions><Exec><Command>C:\\\xdc" "berwachung</Command>"
     "</Exec></Actions></Task>",
     "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Task><Actions><Exec><Command>C:\\\xdc" "berwachung</Command>"
     "</Exec></Actions></Task>"},
    {"EmptyCommandCounts", "<Task><Actions><Exec><Command/></Exec></Actions></Task>",
     "<Task><Actions><Exec><Command/></Exec></Actions></Task>"},
};

class OstivarRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(OstivarRepair, KeepsEverythingButAFalseEncoding) {
    const RepairCase& c = GetParam();
    const TaskDefinitionResult once = fnCheckTaskDefinition(c.before);
    ASSERT_TRUE(once.ok) << once.error;
    EXPECT_EQ(once.text, c.after);
    EXPECT_EQ(once.changed, c.before != c.after);
    const TaskDefinitionResult twice = fnCheckTaskDefinition(once.text);
    ASSERT_TRUE(twice.ok) << twice.error;
    EXPECT_FALSE(twice.changed);
    EXPECT_EQ(twice.text, once.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, OstivarRepair, testing::ValuesIn(kRepairs),
                         [](const testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

struct BrokenCase {
    const char* name;
    std::string text;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

const BrokenCase kBroken[] = {
    {"Empty", ""},
    {"OnlyDeclaration", "<?xml version=\"1.0\"?>"},
    {"RootIsNotTask", "<Job><Actions><Exec><Command>x</Command></Exec></Actions></Job>"},
    {"NoExec", "<Task><Actions><ComHandler/></Actions></Task>"},
    {"ExecWithoutCommand", "<Task><Actions><Exec><Arguments/></Exec></Actions></Task>"},
    {"CommandOutsideActions", "<Task><Exec><Command>x</Command></Exec></Task>"},
    {"Truncated", kBody.substr(0, kBody.size() / 2)},
    {"MismatchedEndTag", "<Task><Actions><Exec><Command>x</Commands></Exec></Actions></Task>"},
    {"RawAmpersandFromAFolder", "<Task><Actions><Exec><Command>x</Command><Arguments>C:\\R&D</Arguments></Exec>"
                                "</Actions></Task>"},
    {"RawLessThan", "<Task><Actions><Exec><Command>a<b</Command></Exec></Actions></Task>"},
    {"UnknownEntity", "<Task><Actions><Exec><Command>&nbsp;</Command></Exec></Actions></Task>"},
    {"TwoRoots", "<Task><Actions><Exec><Command/></Exec></Actions></Task><Task/>"},
    {"TextAfterRoot", "<Task><Actions><Exec><Command/></Exec></Actions></Task>x"},
    {"DuplicateAttribute", "<Task a=\"1\" a=\"2\"><Actions><Exec><Command/></Exec></Actions></Task>"},
    {"UnquotedAttribute", "<Task a=1><Actions><Exec><Command/></Exec></Actions></Task>"},
    {"ZeroByteInText", std::string("<Task><Actions><Exec><Command>a\0</Command></Exec></Actions></Task>", 66)},
    {"DeclarationNotFirst", " <?xml version=\"1.0\"?><Task><Actions><Exec><Command/></Exec></Actions></Task>"},
    {"DeclarationWithoutVersion", "<?xml encoding=\"UTF-16\"?><Task><Actions><Exec><Command/></Exec></Actions></Task>"},
    {"UnterminatedDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-16\""},
    {"DoctypeIsRefused", "<!DOCTYPE Task [<!ENTITY a \"b\">]><Task><Actions><Exec><Command/></Exec></Actions></Task>"},
    {"UnterminatedComment", "<Task><!-- x"},
    {"DoubleHyphenInComment", "<!-- a -- b --><Task/>"},
    {"OddUtf16", "\xFF\xFE<\0T"},
    // Bytes of an 8-bit code page in a file that names no encoding (or UTF-8, or a false UTF-16).
    {"CodePageByteWithoutDeclaration", "<Task><Actions><Exec><Command>C:\\\xdc</Command></Exec></Actions></Task>"},
    {"CodePageByteUnderUtf8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><Task><Actions><Exec><Command>\xe4"
                              "</Command></Exec></Actions></Task>"},
    {"CodePageByteUnderFalseUtf16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Task><Actions><Exec><Command>"
                                    "\x83\x5c</Command></Exec></Actions></Task>"},
    {"OverlongUtf8", "<Task><Actions><Exec><Command>\xc0\xaf</Command></Exec></Actions></Task>"},
    {"Utf8Surrogate", "<Task><Actions><Exec><Command>\xed\xa0\x80</Command></Exec></Actions></Task>"},
    {"CutUtf8Sequence", "<Task><Actions><Exec><Command>a\xe3\x82</Command></Exec></Actions></Task>"},
    {"DeepNestingUnclosed", std::string(200000, '<').replace(0, 6, "<Task>")},
    {"ManyOpenElements", [] {
         std::string s = "<Task>";
         for (int i = 0; i < 100000; ++i) s += "<a>";
         return s;
     }()},
};

class OstivarBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(OstivarBroken, IsRefusedAndLeftAsItWas) {
    const TaskDefinitionResult r = fnCheckTaskDefinition(GetParam().text);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.text, GetParam().text);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, OstivarBroken, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(OstivarUtf16, WideFileIsCheckedAndKeptWithItsEncoding) {
    const std::string wide = Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + kBody);
    const TaskDefinitionResult r = fnCheckTaskDefinition(wide);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.text, wide);
}

TEST(OstivarUtf16, BrokenWideFileIsRefused) {
    EXPECT_FALSE(fnCheckTaskDefinition(Utf16Le("<Task><Actions>")).ok);
}

TEST(OstivarShipped, ShippedDefinitionPassesUnchanged) {
    std::ifstream in(PROJECT_ROOT "/halvernik/Halvernik.xml", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    const TaskDefinitionResult r = fnCheckTaskDefinition(ss.str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(ss.str().rfind("<?xml version=\"1.0\"?>\r\n", 0), 0u);
}

}  // namespace
