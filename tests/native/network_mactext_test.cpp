// Table tests of the adapter texts: hex address, dashed MAC text, the description mark, bounded copies.
#include "halvernik/mode/MacText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct HexCase {
    const char* name;
    std::vector<unsigned char> address;
    std::string hex;
};

const HexCase kHexCases[] = {
    {"SixBytesLowercaseNoSeparator", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}, "0a1b2c3d4e5f"},
    {"ZeroAndFullBytesKeepTwoDigits", {0x00, 0xFF, 0x01, 0xF0}, "00ff01f0"},
    {"EightBytesWholeArray", {1, 2, 3, 4, 5, 6, 7, 8}, "0102030405060708"},
    {"NoBytesNoText", {}, ""},
};

class MacHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(MacHex, FormatsEachByteAsTwoLowercaseDigits) {
    char out[200];
    std::memset(out, 'x', sizeof(out));
    out[0] = '\0';
    fnAppendMacHex(out, sizeof(out), GetParam().address.data(), GetParam().address.size());
    EXPECT_EQ(GetParam().hex, out);
}

INSTANTIATE_TEST_SUITE_P(Table, MacHex, ::testing::ValuesIn(kHexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MacHexBounds, AppendsToWhatIsThereAndStopsAtTheLastWholePair) {
    const unsigned char address[] = {0xAB, 0xCD, 0xEF};
    char out[6] = "1";
    fnAppendMacHex(out, sizeof(out), address, sizeof(address));
    EXPECT_STREQ("1abcd", out);  // "ef" would need a seventh byte

    char exact[7] = "";
    fnAppendMacHex(exact, sizeof(exact), address, sizeof(address));
    EXPECT_STREQ("abcdef", exact);
}

TEST(MacHexBounds, UnterminatedBufferIsTerminatedNotOverrun) {
    const unsigned char address[] = {0x01};
    char out[4] = {'a', 'b', 'c', 'd'};
    fnAppendMacHex(out, sizeof(out), address, sizeof(address));
    EXPECT_EQ('\0', out[3]);
}

struct JoinCase {
    const char* name;
    const char* hex;
    std::string text;
};

const JoinCase kJoinCases[] = {
    {"SixPairsGiveSeventeenCharacters", "0a1b2c3d4e5f", "0a-1b-2c-3d-4e-5f"},
    {"OnePairHasNoSeparator", "0a", "0a"},
    {"EmptyHexGivesEmptyText", "", ""},
    {"EightPairs", "0102030405060708", "01-02-03-04-05-06-07-08"},
    {"OddLengthEndsWithTheLoneDigit", "0a1", "0a-1"},
};

class MacText : public ::testing::TestWithParam<JoinCase> {};

TEST_P(MacText, JoinsPairsWithDashesAndNoTrailingDash) {
    char out[200];
    std::memset(out, 'x', sizeof(out));  // the join empties the buffer first
    fnJoinMacText(GetParam().hex, out, sizeof(out));
    EXPECT_EQ(GetParam().text, out);
}

INSTANTIATE_TEST_SUITE_P(Table, MacText, ::testing::ValuesIn(kJoinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MacTextBounds, ShortBufferKeepsWholePairsAndNoDanglingDash) {
    char out[8];
    fnJoinMacText("0a1b2c3d", out, sizeof(out));
    EXPECT_STREQ("0a-1b", out);  // "0a-1b-2c" needs nine bytes
    char one[1];
    fnJoinMacText("0a", one, sizeof(one));
    EXPECT_STREQ("", one);
}

struct MarkCase {
    const char* name;
    std::string description;
    bool match;
};

const MarkCase kMarkCases[] = {
    {"UsbThreeModel", "ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter", true},
    {"UsbTwoModelInTheMiddle", "USB2.0 ASIX AX88172 Fast Ethernet", true},
    {"MarkAtTheVeryEnd", "Adapter ASIX AX881", true},
    {"LowercaseDoesNotMatch", "asix ax88179 USB 3.0", false},
    {"MixedCaseDoesNotMatch", "Asix AX88179", false},
    {"OtherModelDoesNotMatch", "ASIX AX88772B USB 2.0", false},
    {"LinuxInterfaceName", "eth0", false},
    {"Empty", "", false},
    {"MarkCutByItsEnd", "ASIX AX88", false},
};

class UsbEthernetMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(UsbEthernetMark, CaseSensitiveSubstring) {
    const std::string& d = GetParam().description;
    EXPECT_EQ(GetParam().match, fnIsUsbEthernetAdapter(d.c_str(), d.size() + 1));
}

INSTANTIATE_TEST_SUITE_P(Table, UsbEthernetMark, ::testing::ValuesIn(kMarkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsbEthernetMarkBounds, LooksNoFurtherThanTheFieldWhenItIsNotTerminated) {
    char field[12];
    std::memcpy(field, "xxASIX AX881", 12);  // mark fills the field to its last byte, no terminator
    EXPECT_TRUE(fnIsUsbEthernetAdapter(field, sizeof(field)));
    EXPECT_FALSE(fnIsUsbEthernetAdapter(field, sizeof(field) - 1));
}

TEST(UsbEthernetMarkBounds, SecondByteOfATwoByteCharacterStartsNoMatch) {
    // 0x81 leads a two-byte character in this predicate; the 'A' after it is that character's second byte.
    auto lead = [](unsigned char c) { return c == 0x81; };
    const std::string hidden = "\x81" "ASIX AX881";
    EXPECT_FALSE(fnIsUsbEthernetAdapter(hidden.c_str(), hidden.size() + 1, lead));
    EXPECT_TRUE(fnIsUsbEthernetAdapter(hidden.c_str(), hidden.size() + 1));  // single-byte page: it matches
    const std::string after = "\x81" "xASIX AX881";
    EXPECT_TRUE(fnIsUsbEthernetAdapter(after.c_str(), after.size() + 1, lead));
}

TEST(CopyBounded, StopsAtTheFieldEndOrTheTargetSize) {
    char field[16];
    std::memset(field, '7', sizeof(field));  // a full field, no terminator
    char out[100];
    fnCopyBounded(out, sizeof(out), field, sizeof(field));
    EXPECT_EQ(std::string(16, '7'), out);

    char small[4];
    fnCopyBounded(small, sizeof(small), "192.168.10.5", 16);
    EXPECT_STREQ("192", small);

    fnCopyBounded(out, sizeof(out), "10.0.0.1\0garbage", 16);
    EXPECT_STREQ("10.0.0.1", out);
}

}  // namespace
