// Options of the unattended command line (portable; also built natively under sanitizers).
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, NoArgumentsIsTheWindowProgram) {
    EXPECT_EQ(CommandAction::kWindow, fnParseCommandLine({}).action);
    EXPECT_FALSE(fnParseCommandLine({}).elevatedCopy);
}

// The window's second copy, started with administrator rights by the first, is marked so that it never asks again.
TEST(CommandLine, ElevatedCopyMarkAloneIsTheMarkedWindowAndNothingElse) {
    for (const Args& args : {Args{"/elevated-copy"}, Args{"/Elevated-Copy"}}) {
        const CommandRequest r = fnParseCommandLine(args);
        EXPECT_EQ(CommandAction::kWindow, r.action);
        EXPECT_TRUE(r.elevatedCopy);
    }
    for (const Args& args : {Args{"/elevated-copy", "/status"}, Args{"/status", "/elevated-copy"},
                             Args{"/elevated-copy", "/elevated-copy"}, Args{"-elevated-copy"}}) {
        const CommandRequest r = fnParseCommandLine(args);
        EXPECT_EQ(CommandAction::kUsage, r.action) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.elevatedCopy);
    }
    EXPECT_EQ(std::string::npos, std::string(fnCommandUsage()).find("elevated")) << "internal: never shown";
}

TEST(CommandLine, AcceptedForms) {
    const struct {
        Args args;
        CommandAction action;
        bool roaming;
        BoxKind kind;
        int wait;
    } cases[] = {
        {{"/status"}, CommandAction::kStatus, false, BoxKind::kSaved, 0},
        {{"-STATUS"}, CommandAction::kStatus, false, BoxKind::kSaved, 0},
        {{"/Status", "/kind:Hinge", "/wait:1"}, CommandAction::kStatus, false, BoxKind::kHinge, 1},
        {{"/wait:3600", "-kind:LITE", "/status"}, CommandAction::kStatus, false, BoxKind::kLite, 3600},
        {{"/mode:roaming"}, CommandAction::kMode, true, BoxKind::kSaved, 0},
        {{"-Mode:NonRoaming", "/wait:0045"}, CommandAction::kMode, false, BoxKind::kSaved, 45},
        {{"/kind:lite", "/MODE:ROAMING"}, CommandAction::kMode, true, BoxKind::kLite, 0},
        {{"/?"}, CommandAction::kHelp, false, BoxKind::kSaved, 0},
        {{"-?"}, CommandAction::kHelp, false, BoxKind::kSaved, 0},
        {{"/check"}, CommandAction::kCheck, false, BoxKind::kSaved, 0},
        {{"-CHECK", "/kind:lite", "/wait:2"}, CommandAction::kCheck, false, BoxKind::kLite, 2},
    };
    for (const auto& c : cases) {
        const CommandRequest r = fnParseCommandLine(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(c.action, r.action) << shown;
        EXPECT_EQ(c.roaming, r.roaming) << shown;
        EXPECT_EQ(c.kind, r.kind) << shown;
        EXPECT_EQ(c.wait, r.waitSeconds) << shown;
        EXPECT_TRUE(r.problem.empty()) << shown;
    }
}

// The report's file name is the caller's: its case, colons and blanks arrive as given; the option word is not.
// /json goes with every verb and /version; a script that asked for it gets JSON also for a usage mistake.
TEST(CommandLine, JsonGoesWithEveryVerbAndIsKeptForAUsageMistake) {
    const struct {
        Args args;
        CommandAction action;
        bool json;
    } cases[] = {
        {{"/status", "/json"}, CommandAction::kStatus, true},
        {{"-JSON", "/mode:roaming"}, CommandAction::kMode, true},
        {{"/check", "/Json"}, CommandAction::kCheck, true},
        {{"/collect:r.txt", "/json"}, CommandAction::kCollect, true},
        {{"/version"}, CommandAction::kVersion, false},
        {{"-VERSION", "/json"}, CommandAction::kVersion, true},
        {{"/status"}, CommandAction::kStatus, false},
        {{"/status", "/bogus", "/json"}, CommandAction::kUsage, true},
        {{"/json"}, CommandAction::kUsage, true},
        {{"/status", "/jsonx"}, CommandAction::kUsage, false},
    };
    for (const auto& c : cases) {
        const CommandRequest r = fnParseCommandLine(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(c.action, r.action) << shown;
        EXPECT_EQ(c.json, r.json) << shown;
    }
}

TEST(CommandLine, CollectTakesAnOptionalFileNameAsGiven) {
    const struct {
        Args args;
        const char* file;
        BoxKind kind;
        int wait;
    } cases[] = {
        {{"/collect"}, "", BoxKind::kSaved, 0},
        {{"-COLLECT", "/kind:hinge", "/wait:3"}, "", BoxKind::kHinge, 3},
        {{"/Collect:C:\\Support Files\\Report.TXT"}, "C:\\Support Files\\Report.TXT", BoxKind::kSaved, 0},
        {{"/wait:1", "/collect:..\\out.txt"}, "..\\out.txt", BoxKind::kSaved, 1},
        {{"/collect:\\\\server\\share\\r.txt"}, "\\\\server\\share\\r.txt", BoxKind::kSaved, 0},
    };
    for (const auto& c : cases) {
        const CommandRequest r = fnParseCommandLine(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(CommandAction::kCollect, r.action) << shown;
        EXPECT_EQ(c.file, r.reportFile) << shown;
        EXPECT_EQ(c.kind, r.kind) << shown;
        EXPECT_EQ(c.wait, r.waitSeconds) << shown;
    }
}

TEST(CommandLine, EverythingElseIsAUsageErrorThatSaysWhy) {
    const struct {
        Args args;
        const char* problem;
    } cases[] = {
        {{""}, "Unknown option \"\""},
        {{"/"}, "Unknown option \"/\""},
        {{"status"}, "Unknown option \"status\""},
        {{"/statuses"}, "Unknown option \"/statuses\""},
        {{"/status:now"}, "Unknown option \"/status:now\""},
        {{"/status", "/reboot"}, "Unknown option \"/reboot\""},
        {{"/mode"}, "Invalid value in \"/mode\""},
        {{"/mode:"}, "Invalid value in \"/mode:\""},
        {{"/mode:non-roaming"}, "Invalid value in \"/mode:non-roaming\""},
        {{"/mode:roaming "}, "Invalid value in \"/mode:roaming \""},
        {{"/status", "/kind:big"}, "Invalid value in \"/kind:big\""},
        {{"/status", "/wait:0"}, "Invalid value in \"/wait:0\""},
        {{"/status", "/wait:3601"}, "Invalid value in \"/wait:3601\""},
        {{"/status", "/wait:-5"}, "Invalid value in \"/wait:-5\""},
        {{"/status", "/wait:+5"}, "Invalid value in \"/wait:+5\""},
        {{"/status", "/wait:1.5"}, "Invalid value in \"/wait:1.5\""},
        {{"/status", "/wait:"}, "Invalid value in \"/wait:\""},
        {{"/status", "/wait"}, "Invalid value in \"/wait\""},
        {{"/status", "/wait:99999999999999999999"}, "Invalid value in \"/wait:99999999999999999999\""},
        {{"/status", "/status"}, "Option given twice: \"/status\""},
        {{"/mode:roaming", "/mode:nonroaming"}, "Option given twice: \"/mode:nonroaming\""},
        {{"/status", "/kind:lite", "/kind:hinge"}, "Option given twice: \"/kind:hinge\""},
        {{"/status", "/mode:roaming"}, "Give only one of /status, /mode:, /check and /collect"},
        {{"/check", "/status"}, "Give only one of /status, /mode:, /check and /collect"},
        {{"/mode:nonroaming", "/check"}, "Give only one of /status, /mode:, /check and /collect"},
        {{"/check", "/check"}, "Option given twice: \"/check\""},
        {{"/check:all"}, "Unknown option \"/check:all\""},
        {{"/kind:lite"}, "Give /status, /mode:, /check or /collect"},
        {{"/wait:10"}, "Give /status, /mode:, /check or /collect"},
        {{"/?", "/check"}, "/? stands alone"},
        {{"/collect", "/status"}, "Give only one of /status, /mode:, /check and /collect"},
        {{"/collect:a.txt", "/collect"}, "Option given twice: \"/collect\""},
        {{"/collect:"}, "Invalid value in \"/collect:\""},
        {{"/collects"}, "Unknown option \"/collects\""},
        {{"/collect", "/?"}, "/? stands alone"},
        {{"/?", "/status"}, "/? stands alone"},
        {{"/status", "/?"}, "/? stands alone"},
        {{"/?", "/json"}, "/? stands alone"},
        {{"/version", "/status"}, "/version stands alone (or with /json)"},
        {{"/version", "/wait:5"}, "/version stands alone (or with /json)"},
        {{"/version:1"}, "Unknown option \"/version:1\""},
        {{"/json"}, "Give /status, /mode:, /check or /collect"},
        {{"/status", "/json", "/json"}, "Option given twice: \"/json\""},
        {{"/status", "/json:yes"}, "Unknown option \"/json:yes\""},
    };
    for (const auto& c : cases) {
        const CommandRequest r = fnParseCommandLine(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(CommandAction::kUsage, r.action) << shown;
        EXPECT_EQ(c.problem, r.problem) << shown;
    }
}

// The arguments come from the UTF-16 command line as UTF-8. Only the report's path may leave ASCII: it is a path for
// the system's wide calls. A look-alike that a best-fit conversion would have made a letter, a slash or a quotation
// mark is no option, and text that is no Unicode is refused before anything is read from it.
TEST(CommandLine, BeyondAsciiOnlyTheReportPathIsTakenAndAsWritten) {
    const std::string loneSurrogate = fnArgumentFromUtf16(u"C:\\T\\\xD800.txt");
    const struct {
        const char* name;
        Args args;
        CommandAction action;
        std::string fileOrProblem;
    } cases[] = {
        {"Greek letters", {"/collect:C:\\T\\\u0391\u03b2\u03b3.txt"}, CommandAction::kCollect,
         "C:\\T\\\u0391\u03b2\u03b3.txt"},
        {"Japanese with a 0x5C trail byte in code page 932", {"/collect:\u8868\u30bd\\r.txt", "/json"},
         CommandAction::kCollect, "\u8868\u30bd\\r.txt"},
        {"fullwidth quotation mark is a letter of the name", {"/collect:a\uff02 b.txt", "/wait:2"},
         CommandAction::kCollect, "a\uff02 b.txt"},
        {"beyond the basic plane", {"/collect:\U0001F600.txt"}, CommandAction::kCollect, "\U0001F600.txt"},
        {"fullwidth letter in a value", {"/kind:\uff48inge", "/status"}, CommandAction::kUsage,
         "Invalid value in \"/kind:\uff48inge\": options are ASCII letters and digits only"},
        {"fullwidth digit", {"/status", "/wait:\uff11"}, CommandAction::kUsage,
         "Invalid value in \"/wait:\uff11\": options are ASCII letters and digits only"},
        {"fullwidth quotation mark after a value", {"/mode:roaming\uff02"}, CommandAction::kUsage,
         "Invalid value in \"/mode:roaming\uff02\": options are ASCII letters and digits only"},
        {"fullwidth solidus", {"\uff0fstatus"}, CommandAction::kUsage,
         "Unknown option \"\uff0fstatus\": options are ASCII letters and digits only"},
        {"accented option word", {"/st\u00e1tus"}, CommandAction::kUsage,
         "Unknown option \"/st\u00e1tus\": options are ASCII letters and digits only"},
        {"lone surrogate in the path", {"/collect:" + loneSurrogate}, CommandAction::kUsage,
         "Argument 1 is not valid Unicode text"},
        {"overlong slash", {"/status", "\xC0\xAFjson"}, CommandAction::kUsage, "Argument 2 is not valid Unicode text"},
        {"cut sequence", {"/status", "/json", "/kind:\xE8\xA1"}, CommandAction::kUsage,
         "Argument 3 is not valid Unicode text"},
    };
    for (const auto& c : cases) {
        const CommandRequest r = fnParseCommandLine(c.args);
        EXPECT_EQ(c.action, r.action) << c.name;
        EXPECT_EQ(c.fileOrProblem, c.action == CommandAction::kCollect ? r.reportFile : r.problem) << c.name;
    }
}

TEST(CommandLine, Utf16ArgumentsBecomeUtf8AndBackExactlyOrNotAtAll) {
    const struct {
        const char* name;
        std::u16string wide;
        std::string utf8;
        bool valid;
    } cases[] = {
        {"ASCII", u"/status", "/status", true},
        {"Latin and Greek", u"\u00e9\u0391", "\xC3\xA9\xCE\x91", true},
        {"fullwidth quotation mark", u"\uff02", "\xEF\xBC\x82", true},
        {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
        {"lone high surrogate", u"a\xD83D", "a\xED\xA0\xBD", false},
        {"lone low surrogate", u"\xDE00" u"b", "\xED\xB8\x80" "b", false},
        {"pair the wrong way round", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.utf8, fnArgumentFromUtf16(c.wide)) << c.name;
        std::u16string back;
        EXPECT_EQ(c.valid, fnUtf16FromUtf8(c.utf8, &back)) << c.name;
        if (c.valid) {
            EXPECT_EQ(c.wide, back) << c.name;
        }
    }
    std::u16string ignored;
    for (const char* invalid : {"\x80", "\xC1\xBF", "\xE0\x80\xAF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                                "\xE2\x82", "\xFF"}) {
        EXPECT_FALSE(fnUtf16FromUtf8(invalid, &ignored)) << ::testing::PrintToString(std::string(invalid));
    }
}

TEST(CommandLine, UsageOpensWithTheSixFormsAndResultLinesNameTheCode) {
    const std::string usage = fnCommandUsage();
    // Each form calls the console twin by its full path, quoted, as cmd needs it from any folder.
    EXPECT_EQ(0u, usage.find(
                      "Usage (cmd; on 32-bit Windows %ProgramFiles% instead of %ProgramFiles(x86)%):\n"
                      "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /status [/kind:hinge|lite] [/wait:SECONDS] "
                      "[/json]\n"
                      "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /mode:roaming|nonroaming [/kind:hinge|lite] "
                      "[/wait:SECONDS] [/json]\n"
                      "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /check [/kind:hinge|lite] [/wait:SECONDS] "
                      "[/json]\n"
                      "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /collect[:FILE] [/kind:hinge|lite] "
                      "[/wait:SECONDS] [/json]\n"
                      "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /version [/json]\n"
                      "  \"%ProgramFiles(x86)%\\Halvernik\\Halvernik.com\" /?\n"
                      "PowerShell: & \"${env:ProgramFiles(x86)}\\Halvernik\\Halvernik.com\" /status"));
    EXPECT_EQ("Exit code 0: done", fnResultLine(0));
    EXPECT_EQ("Exit code 8: client service could not be changed", fnResultLine(8));
    EXPECT_EQ("Exit code 12: check found a problem", fnResultLine(12));
    EXPECT_EQ("Exit code 42: unknown", fnResultLine(42));
    EXPECT_EQ("Exit code 14: check incomplete: an item was not tried", fnResultLine(14));
    EXPECT_EQ("PASS client service: state 4 (running)",
              fnCheckLine(CheckResult::kPass, "client service", "state 4 (running)"));
    EXPECT_EQ("FAIL box", fnCheckLine(CheckResult::kFail, "box", ""));
    EXPECT_EQ("NOT TRIED account: nobody is signed in",
              fnCheckLine(CheckResult::kNotTried, "account", "nobody is signed in"));
}

TEST(CommandLine, UsageListsEveryExitCodeWithTheMeaningOfItsResultLine) {
    const std::string usage = fnCommandUsage();
    // 11 is the console twin's, which has no usage text of its own.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}) {
        const std::string listed = std::to_string(code) + " " + fnExitCodeMeaning(code);
        const bool found =
            usage.find(" " + listed) != std::string::npos || usage.find("\n" + listed) != std::string::npos;
        EXPECT_TRUE(found) << listed;
    }
}

}  // namespace
