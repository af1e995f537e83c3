// The support report's texts (portable; also built natively under sanitizers).
#include "SupportReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds literal input to the text helpers of the support report and compares the complete result,
// from single lines and indented blocks to the cut log tail, the file name and the settings text
// with its secrets masked. No fake, file or clock is involved and no state is shared, so the tests
// can run in any order. Expected strings spell out each CR and LF, because the line endings are
// part of what is being checked.
TEST(SupportReport, LinesStayOneLineAndBlocksAreIndentedWithCrlf) {
    EXPECT_EQ("\r\n== Client service ==\r\n", fnReportHeading("Client service"));
    EXPECT_EQ("port: COM5\r\n", fnReportLine("port", "COM5"));
    EXPECT_EQ("why: a b  c\r\n", fnReportLine("why", "a\nb\r\nc"));
    EXPECT_EQ("not read: access denied (error 5)", fnNotRead("access denied", 5));
    // CRLF and a lone LF both end a line. The blank line between them gets no indent, and the last
    // line gains a CRLF that the input lacked.
    EXPECT_EQ("    one\r\n\r\n    two\r\n", fnReportBlock("one\r\n\ntwo", 4));
    // The explicit length 5 keeps the two NULs in the string; built from the bare literal it would
    // end after "a".
    EXPECT_EQ("    ab\r\n", fnReportBlock(std::string("a\0\0b\n", 5), 4)) << "NUL bytes are dropped";
    EXPECT_EQ("    (empty)\r\n", fnReportBlock("", 4));
    EXPECT_EQ("    (empty)\r\n", fnReportBlock(std::string(3, '\0'), 4));
    EXPECT_EQ("1.6.0.0", fnFileVersionText(0x00010006ul, 0x00000000ul));
    // Each 32-bit half holds two 16-bit numbers, high word first: 0xFFFF0002 gives 65535.2 and
    // 0x0003FFFF gives 3.65535.
    EXPECT_EQ("65535.2.3.65535", fnFileVersionText(0xFFFF0002ul, 0x0003FFFFul));
}

TEST(SupportReport, LogTailBeginsAtALineStart) {
    const struct {
        const char* name;
        std::string tail;
        // When false, the tail was cut out of a longer log, so its first line may be a fragment
        // and goes, up to and including its line feed.
        bool wholeFile;
        std::string kept;
    } cases[] = {
        {"whole file kept as it is", "half\r\nnext\r\n", true, "half\r\nnext\r\n"},
        {"cut line dropped", "lf line\r\nnext\r\nlast\r\n", false, "next\r\nlast\r\n"},
        {"tail starting right after a line feed still drops one line", "\nnext\r\n", false, "next\r\n"},
        {"no line feed at all: kept whole", "one long line", false, "one long line"},
        {"only the cut line", "cut\r\n", false, ""},
        {"empty", "", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kept, fnFromLineStart(c.tail, c.wholeFile)) << c.name;
    }
    EXPECT_EQ(kReportLogBytes, fnPreviousLogBytes(0));
    EXPECT_EQ(kReportLogBytes - 1000, fnPreviousLogBytes(1000));
    EXPECT_EQ(0u, fnPreviousLogBytes(kReportLogBytes));
    // 5 << 32 has only zeros in its low 32 bits. A size narrowed to 32 bits would look like an
    // empty log and get the full allowance instead of 0.
    EXPECT_EQ(0u, fnPreviousLogBytes(5ull << 32));
}

TEST(SupportReport, FileNameFromComputerAndTime) {
    EXPECT_EQ("Halvernik-support-PC-042-20260307-090502.txt", fnReportFileName("PC-042", 2026, 3, 7, 9, 5, 2));
    EXPECT_EQ("Halvernik-support-a_b_c_d_e_f_g_h_i_j-20261231-235959.txt",
              fnReportFileName("a\\b/c:d*e?f\"g<h>i|j", 2026, 12, 31, 23, 59, 59));
    EXPECT_EQ("Halvernik-support-my_pc_-20260101-000000.txt", fnReportFileName("my pc\t", 2026, 1, 1, 0, 0, 0));
    EXPECT_EQ("Halvernik-support-unknown-20260101-000000.txt", fnReportFileName("", 2026, 1, 1, 0, 0, 0));
}

TEST(SupportReport, SettingsTextFromUtf16AndSecretsMasked) {
    EXPECT_EQ("[Setting]\r\n", fnSettingsText("[Setting]\r\n"));
    // Twenty bytes: the byte order mark, seven two-byte units and one surrogate pair. The accented
    // letter and the pair each come out as a single "?".
    const std::string utf16("\xFF\xFE[\0S\0]\0\r\0\n\0\xE9\0=\0\x3D\xD8\x00\xDE", 20);
    EXPECT_EQ("[S]\r\n?=?", fnSettingsText(utf16));
    EXPECT_EQ("", fnSettingsText(std::string("\xFF\xFE", 2)));
    EXPECT_EQ("", fnSettingsText(std::string("\xFF\xFE\x41", 3))) << "an odd last byte is no character";

    const MaskedSettings plain = fnMaskSecrets("[Setting]\r\nReboot=1\r\nScanTime=10\r\n[Status]\r\nModule=2\r\n");
    EXPECT_EQ(0, plain.masked);
    EXPECT_EQ("[Setting]\r\nReboot=1\r\nScanTime=10\r\n[Status]\r\nModule=2\r\n", plain.text);

    const MaskedSettings masked = fnMaskSecrets(
        "[Setting]\r\nReboot=1\r\n  Password = hunter2\r\nProxyPwd=x\nApiKey=abc\r\nToken=\r\n"
        "; password=kept in a comment\r\n[Secret]\r\nLast=no line end");
    // Password, ProxyPwd, ApiKey and the empty Token make four. The comment line and the [Secret]
    // section name do not count, and each line keeps its own ending.
    EXPECT_EQ(4, masked.masked);
    EXPECT_EQ(
        "[Setting]\r\nReboot=1\r\n  Password =********\r\nProxyPwd=********\nApiKey=********\r\nToken=********\r\n"
        "; password=kept in a comment\r\n[Secret]\r\nLast=no line end",
        masked.text);
}

}  // namespace
