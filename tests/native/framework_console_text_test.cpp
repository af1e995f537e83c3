// The console writer's portable part: a whole text through writes that take part of it, whole lines out of a pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ConsoleText.h"
#include "framework/WriteLoop.h"

namespace {

// A write that takes at most `takes` units a call and fails at call `failAt` (0: never); what it took, in pieces.
struct Writer {
    std::size_t takes;
    int failAt;
    std::vector<std::u16string> pieces;
    std::u16string taken;
    bool operator()(const char16_t* piece, std::size_t count, std::size_t* done) {
        pieces.emplace_back(piece, count);
        if (static_cast<int>(pieces.size()) == failAt) {
            return false;
        }
        *done = std::min(count, takes);
        taken.append(piece, *done);
        return true;
    }
};

TEST(WriteLoop, EveryUnitArrivesInOrderAndAWriteThatTakesNothingOrFailsEndsTheLoop) {
    const std::u16string pair = u"\U0001F600";  // one character, two UTF-16 units
    const std::u16string text = u"ab" + pair + u"cd";
    const struct {
        const char* name;
        std::u16string text;
        std::size_t most;
        std::size_t takes;
        int failAt;
        bool whole;
        std::vector<std::u16string> pieces;  // empty: not checked
    } cases[] = {
        {"one piece", text, 100, 100, 0, true, {text}},
        {"partial writes go on where they stopped", text, 100, 2, 0, true, {text, text.substr(2), u"cd"}},
        {"a pair is never split between pieces", text, 3, 100, 0, true, {u"ab", pair + u"c", u"d"}},
        {"a piece of one unit may split a pair", text, 1, 100, 0, true, {}},
        {"no limit given: one unit a piece", u"xy", 0, 100, 0, true, {u"x", u"y"}},
        {"a lone high half at the end goes as it is", u"a\xD83D", 1, 100, 0, true, {u"a", u"\xD83D"}},
        {"a write that takes nothing ends it", text, 100, 0, 0, false, {text}},
        {"a failed write ends it", text, 2, 100, 2, false, {u"ab", pair}},
        {"nothing to write", u"", 10, 0, 1, true, {}},
    };
    for (const auto& c : cases) {
        Writer writer{c.takes, c.failAt, {}, {}};
        const bool whole =
            fnWriteLoop(c.text.data(), c.text.size(), c.most,
                        [&writer](const char16_t* p, std::size_t n, std::size_t* done) { return writer(p, n, done); });
        EXPECT_EQ(c.whole, whole) << c.name;
        if (c.whole) {
            EXPECT_EQ(c.text, writer.taken) << c.name;
        }
        if (!c.pieces.empty()) {
            EXPECT_EQ(c.pieces, writer.pieces) << c.name;
        }
    }
}

TEST(WriteLoop, BytesAreCutAnywhereAndAWriterThatClaimsMoreThanItGotFails) {
    const std::string text = "\xE2\x82\xAC\xD8\x3D";  // bytes are bytes: no pair rule
    std::vector<std::string> pieces;
    EXPECT_TRUE(fnWriteLoop(text.data(), text.size(), 2, [&pieces](const char* p, std::size_t n, std::size_t* done) {
        pieces.emplace_back(p, n);
        *done = n;
        return true;
    }));
    EXPECT_EQ((std::vector<std::string>{"\xE2\x82", "\xAC\xD8", "\x3D"}), pieces);
    EXPECT_FALSE(fnWriteLoop(text.data(), text.size(), 2, [](const char*, std::size_t n, std::size_t* done) {
        *done = n + 1;
        return true;
    }));
}

TEST(LineRelay, HandsOnWholeLinesWhateverPiecesThePipeBrings) {
    const std::string euro = "\xE2\x82\xAC";
    const struct {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> handed;  // what each Take returned
        std::string rest;
    } cases[] = {
        {"one line in one read", {"Mode: Roaming\r\n"}, {"Mode: Roaming\r\n"}, ""},
        {"a line in three reads", {"Mo", "de: Roa", "ming\r\n"}, {"", "", "Mode: Roaming\r\n"}, ""},
        {"two lines and a start", {"a\r\nb\r\nc"}, {"a\r\nb\r\n"}, "c"},
        {"a character cut between reads", {"Bericht-\xC3", "\xA9.txt\r\n"}, {"", "Bericht-\xC3\xA9.txt\r\n"}, ""},
        {"the end without a line end", {"Exit code 0: done"}, {""}, "Exit code 0: done"},
        {"a read of nothing", {"", "x\n"}, {"", "x\n"}, ""},
        {"line ends only", {"\n\n"}, {"\n\n"}, ""},
        {"a character of four bytes cut", {"\xF0\x9F", "\x98\x80\n"}, {"", "\xF0\x9F\x98\x80\n"}, ""},
        {"the three bytes of a euro sign, one by one", {euro.substr(0, 1), euro.substr(1, 1), euro.substr(2) + "\n"},
         {"", "", euro + "\n"}, ""},
    };
    for (const auto& c : cases) {
        LineRelay relay;
        std::vector<std::string> handed;
        for (const std::string& read : c.reads) {
            handed.push_back(relay.Take(read.data(), read.size()));
        }
        EXPECT_EQ(c.handed, handed) << c.name;
        EXPECT_EQ(c.rest, relay.Rest()) << c.name;
        EXPECT_EQ("", relay.Rest()) << c.name << ": the rest is handed on once";
    }
}

TEST(LineRelay, ALineThatNeverEndsGoesOnInWholeCharactersPastTheBound) {
    const struct {
        const char* name;
        std::string tail;  // after kMostKept bytes of 'x'
        std::string kept;  // what stays for the next read
    } cases[] = {
        {"ascii", "xx", ""},
        {"a two-byte character cut", "\xC3", "\xC3"},
        {"a three-byte character cut after two", "\xE2\x82", "\xE2\x82"},
        {"a four-byte character cut after three", "\xF0\x9F\x98", "\xF0\x9F\x98"},
        {"a whole four-byte character", "\xF0\x9F\x98\x80", ""},
        {"stray continuation bytes are no character", "\x80\x80\x80\x80\x80", ""},
    };
    for (const auto& c : cases) {
        LineRelay relay;
        const std::string text = std::string(LineRelay::kMostKept, 'x') + c.tail;
        const std::string handed = relay.Take(text.data(), text.size());
        EXPECT_EQ(text.substr(0, text.size() - c.kept.size()), handed) << c.name;
        EXPECT_EQ(c.kept, relay.Rest()) << c.name;
    }
}

}  // namespace
