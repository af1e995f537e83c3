// Table tests of the settings file's encodings: 8-bit as it is, UTF-16 by its byte-order mark, the rest refused.
#include "SettingsEncoding.h"

#include <gtest/gtest.h>

#include <string>

#include "IniText.h"

namespace nimbrel {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* name;
    std::string bytes;
    bool readable;
    SettingsEncoding encoding;
    std::string text;  // UTF-8 for the UTF-16 kinds
};

const DecodeCase kDecodeCases[] = {
    {"EightBitAsItIs", "[Status]\r\nRun=1\r\n\xE4", true, SettingsEncoding::Bytes, "[Status]\r\nRun=1\r\n\xE4"},
    {"Utf8MarkStaysForTheReader", "\xEF\xBB\xBF[A]\r\n", true, SettingsEncoding::Bytes, "\xEF\xBB\xBF[A]\r\n"},
    {"EmptyFile", "", true, SettingsEncoding::Bytes, ""},
    {"Utf16LittleEndian", "\xFF\xFE[\0A\0]\0\r\0\n\0"s, true, SettingsEncoding::Utf16Le, "[A]\r\n"},
    {"Utf16BigEndian", "\xFE\xFF\0[\0A\0]\0\n"s, true, SettingsEncoding::Utf16Be, "[A]\n"},
    {"Utf16MarkOnly", "\xFF\xFE", true, SettingsEncoding::Utf16Le, ""},
    {"Utf16BeyondAscii", "\xFF\xFE\xE4\0\xAC\x20\x3D\xD8\x00\xDE"s, true, SettingsEncoding::Utf16Le,
     "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},  // a-umlaut, euro sign, a pair beyond the basic plane
    {"Utf16WithoutMark", "[\0A\0]\0"s, false, SettingsEncoding::Bytes, ""},
    {"NulInEightBitText", "Run=1\0"s, false, SettingsEncoding::Bytes, ""},
    {"Utf16OddLength", "\xFF\xFE[\0A"s, false, SettingsEncoding::Utf16Le, ""},
    {"Utf16LoneHighSurrogate", "\xFF\xFE\x3D\xD8[\0"s, false, SettingsEncoding::Utf16Le, ""},
    {"Utf16HighSurrogateAtTheEnd", "\xFF\xFE\x3D\xD8"s, false, SettingsEncoding::Utf16Le, ""},
    {"Utf16LoneLowSurrogate", "\xFF\xFE\x00\xDE"s, false, SettingsEncoding::Utf16Le, ""},
};

class SettingsDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SettingsDecode, ReadsEightBitOrMarkedUtf16AndRefusesTheRest) {
    const DecodeCase& c = GetParam();
    const auto decoded = fnDecodeSettingsText(c.bytes);
    ASSERT_EQ(c.readable, decoded.has_value());
    if (!decoded)
        return;
    EXPECT_EQ(c.encoding, decoded->encoding);
    EXPECT_EQ(c.text, decoded->text);
    // Whatever was read goes back byte for byte.
    EXPECT_EQ(c.bytes, fnEncodeSettingsText(decoded->encoding, decoded->text));
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsDecode, ::testing::ValuesIn(kDecodeCases), [](const auto& info) {
    return std::string(info.param.name);
});

TEST(SettingsEncodingWrite, AKeySetInAUtf16FileStaysUtf16AndKeepsEveryOtherCharacter) {
    for (SettingsEncoding encoding : {SettingsEncoding::Utf16Le, SettingsEncoding::Utf16Be}) {
        const std::string original =
            fnEncodeSettingsText(encoding, "; \xC3\xA4nderung \xE2\x82\xAC\r\n[Status]\r\nRun=0\r\n");
        const auto decoded = fnDecodeSettingsText(original);
        ASSERT_TRUE(decoded);
        const auto updated = fnIniSetInt(decoded->text, "Status", "Run", 1);
        ASSERT_TRUE(updated);
        const std::string stored = fnEncodeSettingsText(decoded->encoding, *updated);
        EXPECT_EQ(fnEncodeSettingsText(encoding, "; \xC3\xA4nderung \xE2\x82\xAC\r\n[Status]\r\nRun=1\r\n"), stored);
        const auto again = fnDecodeSettingsText(stored);
        ASSERT_TRUE(again);
        EXPECT_EQ(1, fnIniReadInt(again->text, "Status", "Run", 5));
    }
}

}  // namespace
}  // namespace nimbrel
