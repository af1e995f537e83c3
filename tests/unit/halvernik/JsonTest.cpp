// The /json text: ASCII only whatever the program's text holds, and an object that parses (portable; also built
// natively under sanitizers).
#include <gtest/gtest.h>

#include <string>

#include "CommandJson.h"
#include "CommandLine.h"
#include "JsonWriter.h"

namespace {

TEST(JsonEscape, EveryCharacterOutsidePrintableAsciiBecomesAnEscape) {
    const struct {
        const char* name;
        std::u16string text;
        std::string escaped;
    } cases[] = {
        {"plain", u"Roaming COM5", "Roaming COM5"},
        {"quote and backslash", u"C:\\Program Files\\\"x\"", "C:\\\\Program Files\\\\\\\"x\\\""},
        {"named controls", u"a\b\f\n\r\tb", "a\\b\\f\\n\\r\\tb"},
        {"other controls and DEL", std::u16string(u"\x01\x1f\x7f", 3), "\\u0001\\u001f\\u007f"},
        {"NUL kept as an escape", std::u16string(1, u'\0'), "\\u0000"},
        {"Latin-1", u"J\u00fcrgen", "J\\u00fcrgen"},
        {"beyond Latin-1", u"\u041f\u0440\u0438 \u20ac", "\\u041f\\u0440\\u0438 \\u20ac"},
        {"beyond the basic plane as a surrogate pair", u"\U0001F600", "\\ud83d\\ude00"},
        {"a lone surrogate stays a unit of its own", std::u16string(1, char16_t(0xD800)), "\\ud800"},
        {"slash needs no escape", u"a/b", "a/b"},
    };
    for (const auto& c : cases) {
        const std::string escaped = fnJsonEscape(c.text);
        EXPECT_EQ(c.escaped, escaped) << c.name;
        for (const char byte : escaped) {
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << c.name << ": byte " << int(static_cast<unsigned char>(byte));
        }
    }
}

TEST(JsonWriter, NestsWithCommasAndRefusesWhatWouldNotParse) {
    JsonWriter json;
    json.BeginObject();
    json.Number("n", -12);
    json.Bool("b", true);
    json.Null("z");
    json.BeginArray("a");
    json.String("ignored in an array", u"x");
    json.BeginObject();
    json.Ascii("k", "v\xE9");
    json.EndObject();
    json.EndArray();
    json.EndArray();  // nothing open of that kind: ignored
    json.BeginObject("o");
    json.EndObject();
    EXPECT_FALSE(json.Complete());
    json.EndObject();
    EXPECT_TRUE(json.Complete());
    json.Number("after the end", 1);  // ignored
    json.EndObject();                 // ignored
    EXPECT_EQ(R"({"n":-12,"b":true,"z":null,"a":["x",{"k":"v\ufffd"}],"o":{}})", json.Text());
}

std::u16string Latin1(const std::string& text) {
    std::u16string wide;
    for (const char c : text) {
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

TEST(CommandJson, StatusObjectHoldsEveryFactAndNullForWhatIsNotKnown) {
    CommandFacts facts;
    facts.version = "1.6.0.0";
    facts.verb = "status";
    facts.exitCode = kExitDone;
    facts.boxKind = "lite version";
    facts.boxSearched = true;
    facts.boxFound = true;
    facts.port = "COM5";
    facts.firmware = "2.14.007";
    facts.mode = "Roaming";
    facts.adapterRead = true;
    facts.ip = "192.168.10.5";
    facts.mac = "0a-1b-2c-3d-4e-5f";
    facts.serviceState = "running";
    facts.serviceStartType = "automatic";
    facts.settings = {{"Reboot", 0, "default"}, {"ScanTime", 5, "Halvernik.ini"}};
    facts.lines = {"Box found on COM5", "Mode: Roaming", "Exit code 0: done"};
    EXPECT_EQ(R"({"version":"1.6.0.0","verb":"status","exitCode":0,"exitMeaning":"done",)"
              R"("box":{"kind":"lite version","found":true,"port":"COM5","firmware":"2.14.007","mode":"Roaming"},)"
              R"("adapter":{"found":true,"ip":"192.168.10.5","mac":"0a-1b-2c-3d-4e-5f"},)"
              R"("clientService":{"state":"running","startType":"automatic","problem":null},)"
              R"("settings":{"Reboot":{"value":0,"source":"default"},"ScanTime":{"value":5,"source":"Halvernik.ini"}},)"
              R"("lines":["Box found on COM5","Mode: Roaming","Exit code 0: done"]})",
              fnCommandJson(facts, Latin1));
}

TEST(CommandJson, VerbDecidesTheOptionalMembersAndNothingSearchedIsNull) {
    const struct {
        const char* verb;
        const char* has;
        const char* lacks;
    } cases[] = {
        {"mode", R"("modeBefore":null)", R"("check":)"},
        {"check",
         R"("check":[{"item":"account","result":"NOT TRIED","reason":"nobody is signed in"},)"
         R"({"item":"box","result":"FAIL","reason":"not found"}])",
         R"("report":)"},
        {"collect", R"("report":"C:\\T\\r\u00e9\u03b1\ud83d\ude00.txt")", R"("modeBefore":)"},
        {"", R"("verb":null,"exitCode":1,"exitMeaning":"usage")", R"("check":)"},
    };
    for (const auto& c : cases) {
        CommandFacts facts;
        facts.verb = c.verb;
        facts.exitCode = facts.verb.empty() ? kExitUsage : kExitNoBox;
        facts.checks = {{"account", CheckResult::kNotTried, "nobody is signed in"},
                        {"box", CheckResult::kFail, "not found"}};
        facts.report = u"C:\\T\\r\u00e9\u03b1\U0001F600.txt";
        const std::string text = fnCommandJson(facts, Latin1);
        EXPECT_NE(std::string::npos, text.find(c.has)) << c.verb << ": " << text;
        EXPECT_EQ(std::string::npos, text.find(c.lacks)) << c.verb << ": " << text;
        EXPECT_NE(std::string::npos, text.find(R"("box":{"kind":null,"found":null,"port":null)")) << text;
        EXPECT_NE(std::string::npos, text.find(R"("adapter":{"found":null,"ip":null,"mac":null})")) << text;
    }
}

}  // namespace
