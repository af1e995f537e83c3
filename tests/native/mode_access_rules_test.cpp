// Table of owners and access lists: who, besides administrators and the running account, may change the files
// the resume task runs or the folders above them; and the folders a program folder's text stands for.
#include "halvernik/mode/AccessRules.h"

#include <gtest/gtest.h>

namespace {

// These strings are built at start-up and copied into the tables below. They must stay above them,
// because objects in one source file are initialized in order of definition. The two accounts
// differ only in the last number, so a row that expects one of them fails if SIDs are compared by
// anything short of their full text.
const std::string kOwn = "S-1-5-21-1-2-3-1001";
const std::string kOther = "S-1-5-21-1-2-3-1002";
const char* const kUsers = "S-1-5-32-545";

constexpr unsigned long kFull = 0x001F01FF;
constexpr unsigned long kReadExecute = 0x001200A9;
// Modify holds kDelete but neither kDeleteChild, kWriteDac nor kWriteOwner: 0x001301BF & 0x40 is
// 0. Several parent and root rows depend on that gap, so widening this mask would change what they
// test.
constexpr unsigned long kModify = 0x001301BF;
constexpr unsigned long kAppendData = 0x4;  // on a folder: create subfolders
// Whoever may rewrite the access list can grant himself the rest, so this right counts even beside
// a read-only mask.
constexpr unsigned long kWriteDac = 0x00040000;
// A generic right shares no bit with the specific ones: 0x40000000 & 0x2 is 0. A check that only
// looks for specific write bits would miss it, which the GenericWriteCounts row would show.
constexpr unsigned long kGenericWrite = 0x40000000;
constexpr unsigned long kGenericAll = 0x10000000;
// The same bit means writing data when the object is a file, which is why the file rows use a bare
// 0x2.
constexpr unsigned long kAddFile = 0x2;
// This right acts on the object that carries it. It lets a parent folder be renamed or removed,
// but a drive's root cannot be moved, so there it does not count.
constexpr unsigned long kDelete = 0x00010000;
// On a folder this right removes what lies in it even if the child's own list does not allow that.
// It therefore counts on a root too.
constexpr unsigned long kDeleteChild = 0x40;
constexpr unsigned long kWriteOwner = 0x00080000;

// The two flags are easy to swap: the first says allow or deny, the second says inherit-only.
AccessEntry Allow(const std::string& sid, unsigned long mask) {
    return {true, false, sid, mask};
}
AccessEntry Deny(const std::string& sid, unsigned long mask) {
    return {false, false, sid, mask};
}
// An inherit-only entry is handed on to what is created below and grants nothing on the object
// itself, so a row can carry kFull here and still expect no changer.
AccessEntry InheritOnly(const std::string& sid, unsigned long mask) {
    return {true, true, sid, mask};
}

// What the object is to the task: a file it runs, the folder holding them, a folder above that one, or the root.
enum Object { kFile, kFolder, kParent, kRoot };

// One row gives an object, its place relative to the task and the one who is expected to be able
// to change it. The kind also decides which of the two functions under test is called.
struct RulesCase {
    const char* name;
    // Filled in the order owner SID, whether there is an access list, entries. No list and an
    // empty list are opposites: without one everybody has full access, with an empty one nobody is
    // granted anything.
    ObjectAccess object;
    Object kind;
    std::string changer;  // empty: safe
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as RulesCase.
void PrintTo(const RulesCase& c, std::ostream* os) {
    *os << c.name;
}

// An installed folder: administrators, SYSTEM and TrustedInstaller change, users read.
const std::vector<AccessEntry> kProgramFiles = {
    Allow(kSidTrustedInstaller, kFull), Allow(kSidSystem, kModify), Allow(kSidAdministrators, kFull),
    Allow(kUsers, kReadExecute), InheritOnly(kSidCreatorOwner, kGenericAll)};

// The root of the system drive as Windows 7 and later set it: signed-in users may create folders in it, and what
// they create gets Modify for all of them.
const std::vector<AccessEntry> kSystemRoot = {Allow(kSidAdministrators, kFull), Allow(kSidSystem, kFull),
                                              Allow(kUsers, kReadExecute), InheritOnly(kSidAuthenticatedUsers, kModify),
                                              Allow(kSidAuthenticatedUsers, kAppendData | 0x00100000)};

// Entries are weighed in list order, and a deny only takes rights from allows that come after it.
// In DenyOfPartOfTheRightsLeavesTheRest the deny takes 0x2 from 0x10002, and the remaining 0x10000
// (delete) still makes Users a changer. In DenyOfDeleteChildBeforeTheAllowOnAParent the allow is
// 0x1301FF; without 0x10040 it is 0x1201BF, which holds nothing that counts on a parent.
const RulesCase kCases[] = {
    {"InstalledFolder", {kSidTrustedInstaller, true, kProgramFiles}, kFolder, ""},
    {"OwnedByTheRunningAccount", {kOwn, true, {Allow(kOwn, kFull), Allow(kSidEveryone, kReadExecute)}}, kFile, ""},
    {"OwnedByAnotherUser", {kOther, true, {Allow(kSidAdministrators, kFull)}}, kFile, kOther},
    {"UnknownOwner", {"", true, {}}, kFile, "(unknown owner)"},
    {"NoAccessListAtAll", {kSidAdministrators, false, {}}, kFile, kSidEveryone},
    {"EmptyAccessList", {kSidAdministrators, true, {}}, kFile, ""},
    {"UnpackedZipAuthenticatedUsersModify",
     {kSidAdministrators, true, {Allow(kSidAdministrators, kFull), Allow(kSidAuthenticatedUsers, kModify)}},
     kFolder,
     kSidAuthenticatedUsers},
    {"AnotherUserMayWrite", {kOwn, true, {Allow(kOther, 0x2)}}, kFile, kOther},
    {"UsersMayCreateFoldersInTheFolder", {kOwn, true, {Allow(kUsers, kReadExecute | kAppendData)}}, kFolder, kUsers},
    {"EveryoneMayChangeTheList", {kOwn, true, {Allow(kSidEveryone, kReadExecute | kWriteDac)}}, kFile, kSidEveryone},
    {"GenericWriteCounts", {kOwn, true, {Allow(kUsers, kGenericWrite)}}, kFile, kUsers},
    {"InheritOnlyEntriesGrantNothingHere", {kOwn, true, {InheritOnly(kUsers, kFull)}}, kFolder, ""},
    {"CreatorOwnerOnAFolderIsFine", {kOwn, true, {Allow(kSidCreatorOwner, kFull)}}, kFolder, ""},
    {"CreatorOwnerOnAFileIsNot", {kOwn, true, {Allow(kSidCreatorOwner, kFull)}}, kFile, kSidCreatorOwner},
    {"ExplicitDenyBeforeTakesItAway", {kOwn, true, {Deny(kUsers, kModify), Allow(kUsers, kModify)}}, kFile, ""},
    {"DenyToEveryoneCoversAUser", {kOwn, true, {Deny(kSidEveryone, kGenericAll), Allow(kOther, kFull)}}, kFile, ""},
    {"DenyAfterTheAllowIsTooLate", {kOwn, true, {Allow(kUsers, kModify), Deny(kUsers, kModify)}}, kFile, kUsers},
    {"DenyOfPartOfTheRightsLeavesTheRest",
     {kOwn, true, {Deny(kUsers, 0x2), Allow(kUsers, 0x2 | 0x00010000)}},
     kFile,
     kUsers},
    {"DenyForAnotherGroupDoesNotCover", {kOwn, true, {Deny(kUsers, kFull), Allow(kOther, kFull)}}, kFile, kOther},
    {"ReadOnlyForEverybodyElse",
     {kSidSystem, true, {Allow(kSidEveryone, kReadExecute), Allow(kUsers, 0x80)}},
     kFile,
     ""},
    // Folders above the program folder: only what can move the folder below away or take the folder over counts.
    {"SystemDriveRootAsInstalled", {kSidSystem, true, kSystemRoot}, kRoot, ""},
    {"ParentWhereUsersMayOnlyCreateFoldersAndFiles",
     {kSidAdministrators, true, {Allow(kUsers, kReadExecute | kAppendData | kAddFile)}},
     kParent,
     ""},
    {"ParentWhereUsersMayDeleteChildren",
     {kSidAdministrators, true, {Allow(kUsers, kReadExecute | kDeleteChild)}},
     kParent,
     kUsers},
    {"RootWhoseListEveryoneMayChange",
     {kSidAdministrators, true, {Allow(kSidEveryone, kReadExecute | kWriteDac)}},
     kRoot,
     kSidEveryone},
    {"ParentUsersMayTakeOver", {kSidAdministrators, true, {Allow(kUsers, kWriteOwner)}}, kParent, kUsers},
    {"ParentOwnedByAnotherUser", {kOther, true, {Allow(kSidAdministrators, kFull)}}, kParent, kOther},
    {"ParentMadeBelowTheRootGivesModifyWithDelete",
     {kSidAdministrators, true, {Allow(kSidAdministrators, kFull), Allow(kSidAuthenticatedUsers, kModify)}},
     kParent,
     kSidAuthenticatedUsers},
    {"DataDriveRootWithModifyForEverybodyCannotBeMoved",
     {kSidAdministrators, true, {Allow(kSidAdministrators, kFull), Allow(kSidAuthenticatedUsers, kModify)}},
     kRoot,
     ""},
    {"RootWithDeleteChildForEverybody",
     {kSidSystem, true, {Allow(kSidAuthenticatedUsers, kModify | kDeleteChild)}},
     kRoot,
     kSidAuthenticatedUsers},
    {"GenericWriteOnAParentOnlyCreates", {kSidAdministrators, true, {Allow(kUsers, kGenericWrite)}}, kParent, ""},
    {"GenericAllOnAParentCounts", {kSidAdministrators, true, {Allow(kUsers, kGenericAll)}}, kParent, kUsers},
    {"CreatorOwnerOnAParentIsFine", {kSidAdministrators, true, {Allow(kSidCreatorOwner, kFull)}}, kParent, ""},
    {"InheritOnlyFullControlOnAParentGrantsNothingThere",
     {kSidAdministrators, true, {InheritOnly(kUsers, kFull)}},
     kParent,
     ""},
    {"DenyOfDeleteChildBeforeTheAllowOnAParent",
     {kSidAdministrators,
      true,
      {Deny(kSidEveryone, kDeleteChild | kDelete), Allow(kUsers, kFull & ~kWriteDac & ~kWriteOwner)}},
     kParent,
     ""},
    {"NoAccessListOnAParent", {kSidAdministrators, false, {}}, kParent, kSidEveryone},
    // C:\Users\Default on a computer whose system drive is another: made by whoever came first, and his.
    {"DefaultProfileFolderMadeByAnotherUser",
     {kOther, true, {Allow(kSidAdministrators, kFull), Allow(kSidSystem, kFull), Allow(kOther, kFull)}},
     kFolder,
     kOther},
};

class AccessRules : public testing::TestWithParam<RulesCase> {};

// Covers both functions with one table, so the same list can be judged in different places.
// Administrators with kFull plus Authenticated Users with kModify gives a changer for kFolder and
// kParent, but none for kRoot.
TEST_P(AccessRules, FindsWhoElseMayChangeIt) {
    const RulesCase& c = GetParam();
    // The flag means something different in each call. For a parent it says that the object is a
    // root, where kDelete is ignored; otherwise it says folder rather than file, which decides
    // whether a CREATOR OWNER entry is harmless.
    const std::string changer = c.kind == kParent || c.kind == kRoot
                                    ? fnParentChanger(c.object, c.kind == kRoot, kOwn)
                                    : fnOutsideChanger(c.object, c.kind == kFolder, kOwn);
    // The text is compared whole, so a row also fails if the right verdict names the wrong SID.
    EXPECT_EQ(changer, c.changer);
}

// The row names become test names, so they must be unique and consist of letters, digits and
// underscores; GoogleTest stops at start-up otherwise.
INSTANTIATE_TEST_SUITE_P(Cases, AccessRules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RulesCase>& info) { return info.param.name; });

// Where the system's code page has double-byte characters (932): lead bytes 0x81-0x9F and 0xE0-0xFC.
bool Lead932(unsigned char c) {
    // The gap 0xA1-0xDF holds single-byte katakana, which must not swallow the byte after them.
    // The parameter is unsigned because 0x83 in a signed char would be negative and miss both
    // ranges.
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

struct ChainCase {
    const char* name;
    const char* folder;
    // With nullptr each byte stands for itself, so every 0x5C is a separator.
    LeadBytePredicate lead;
    std::vector<std::string> chain;  // the folder, then up to its root; empty: no root
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

const ChainCase kChains[] = {
    {"InstalledFolder",
     "C:\\Program Files (x86)\\Halvernik\\",
     nullptr,
     {"C:\\Program Files (x86)\\Halvernik", "C:\\Program Files (x86)", "C:\\"}},
    {"FolderRightBelowTheRoot", "C:\\Halvernik\\", nullptr, {"C:\\Halvernik", "C:\\"}},
    {"TheRootItself", "D:\\", nullptr, {"D:\\"}},
    {"DoubledAndForwardSeparators",
     "C:\\Tools\\\\Halvernik//bin\\\\",
     nullptr,
     {"C:\\Tools\\Halvernik\\bin", "C:\\Tools\\Halvernik", "C:\\Tools", "C:\\"}},
    {"DotsAreResolvedAndStopAtTheRoot", "C:\\a\\.\\b\\..\\..\\..\\Halvernik\\", nullptr, {"C:\\Halvernik", "C:\\"}},
    {"Share", "\\\\pc7\\tools\\Halvernik\\", nullptr, {"\\\\pc7\\tools\\Halvernik", "\\\\pc7\\tools\\"}},
    {"ShareWithoutItsName", "\\\\pc7\\", nullptr, {}},
    {"LongPathForm", "\\\\?\\C:\\Halvernik\\", nullptr, {"\\\\?\\C:\\Halvernik", "\\\\?\\C:\\"}},
    {"LongPathShare",
     "\\\\?\\UNC\\pc7\\tools\\H\\",
     nullptr,
     {"\\\\?\\UNC\\pc7\\tools\\H", "\\\\?\\UNC\\pc7\\tools\\"}},
    {"RelativeFolderHasNoRoot", "Halvernik\\", nullptr, {}},
    {"DriveWithoutBackslash", "C:Halvernik\\", nullptr, {}},
    // 0x83 0x5C is one character of code page 932, not a folder ending in 0x83.
    {"TrailByteWithTheValueOfABackslash", "C:\\\x83\x5c\x83t\\", Lead932, {"C:\\\x83\x5c\x83t", "C:\\"}},
    {"TrailBackslashReadByteByByteInASingleBytePage",
     "C:\\\x83\x5c\x83t\\",
     nullptr,
     {"C:\\\x83\\\x83t", "C:\\\x83", "C:\\"}},
};

class FolderChain : public testing::TestWithParam<ChainCase> {};

TEST_P(FolderChain, NamesTheFolderAndEveryFolderAboveIt) {
    const ChainCase& c = GetParam();
    // Comparing whole vectors checks the order as well, from the folder up to its root, and that
    // an unrooted path gives no partial chain.
    EXPECT_EQ(fnFolderChain(c.folder, c.lead), c.chain);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         FolderChain,
                         testing::ValuesIn(kChains),
                         [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

}  // namespace
