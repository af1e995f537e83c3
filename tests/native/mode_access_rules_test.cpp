// Table of owners and access lists: who, besides administrators and the running account, may change the files
// the resume task runs.
#include "halvernik/mode/AccessRules.h"

#include <gtest/gtest.h>

namespace {

const std::string kOwn = "S-1-5-21-1-2-3-1001";
const std::string kOther = "S-1-5-21-1-2-3-1002";
const char* const kUsers = "S-1-5-32-545";

constexpr unsigned long kFull = 0x001F01FF;
constexpr unsigned long kReadExecute = 0x001200A9;
constexpr unsigned long kModify = 0x001301BF;
constexpr unsigned long kAppendData = 0x4;  // on a folder: create subfolders
constexpr unsigned long kWriteDac = 0x00040000;
constexpr unsigned long kGenericWrite = 0x40000000;
constexpr unsigned long kGenericAll = 0x10000000;

AccessEntry Allow(const std::string& sid, unsigned long mask) {
    return {true, false, sid, mask};
}
AccessEntry Deny(const std::string& sid, unsigned long mask) {
    return {false, false, sid, mask};
}
AccessEntry InheritOnly(const std::string& sid, unsigned long mask) {
    return {true, true, sid, mask};
}

struct RulesCase {
    const char* name;
    ObjectAccess object;
    bool folder;
    std::string changer;  // empty: safe
};

void PrintTo(const RulesCase& c, std::ostream* os) {
    *os << c.name;
}

// An installed folder: administrators, SYSTEM and TrustedInstaller change, users read.
const std::vector<AccessEntry> kProgramFiles = {
    Allow(kSidTrustedInstaller, kFull), Allow(kSidSystem, kModify), Allow(kSidAdministrators, kFull),
    Allow(kUsers, kReadExecute), InheritOnly(kSidCreatorOwner, kGenericAll)};

const RulesCase kCases[] = {
    {"InstalledFolder", {kSidTrustedInstaller, true, kProgramFiles}, true, ""},
    {"OwnedByTheRunningAccount", {kOwn, true, {Allow(kOwn, kFull), Allow(kSidEveryone, kReadExecute)}}, false, ""},
    {"OwnedByAnotherUser", {kOther, true, {Allow(kSidAdministrators, kFull)}}, false, kOther},
    {"UnknownOwner", {"", true, {}}, false, "(unknown owner)"},
    {"NoAccessListAtAll", {kSidAdministrators, false, {}}, false, kSidEveryone},
    {"EmptyAccessList", {kSidAdministrators, true, {}}, false, ""},
    {"UnpackedZipAuthenticatedUsersModify",
     {kSidAdministrators, true, {Allow(kSidAdministrators, kFull), Allow(kSidAuthenticatedUsers, kModify)}}, true,
     kSidAuthenticatedUsers},
    {"AnotherUserMayWrite", {kOwn, true, {Allow(kOther, 0x2)}}, false, kOther},
    {"UsersMayCreateFoldersInTheFolder", {kOwn, true, {Allow(kUsers, kReadExecute | kAppendData)}}, true, kUsers},
    {"EveryoneMayChangeTheList", {kOwn, true, {Allow(kSidEveryone, kReadExecute | kWriteDac)}}, false, kSidEveryone},
    {"GenericWriteCounts", {kOwn, true, {Allow(kUsers, kGenericWrite)}}, false, kUsers},
    {"InheritOnlyEntriesGrantNothingHere", {kOwn, true, {InheritOnly(kUsers, kFull)}}, true, ""},
    {"CreatorOwnerOnAFolderIsFine", {kOwn, true, {Allow(kSidCreatorOwner, kFull)}}, true, ""},
    {"CreatorOwnerOnAFileIsNot", {kOwn, true, {Allow(kSidCreatorOwner, kFull)}}, false, kSidCreatorOwner},
    {"ExplicitDenyBeforeTakesItAway", {kOwn, true, {Deny(kUsers, kModify), Allow(kUsers, kModify)}}, false, ""},
    {"DenyToEveryoneCoversAUser", {kOwn, true, {Deny(kSidEveryone, kGenericAll), Allow(kOther, kFull)}}, false, ""},
    {"DenyAfterTheAllowIsTooLate", {kOwn, true, {Allow(kUsers, kModify), Deny(kUsers, kModify)}}, false, kUsers},
    {"DenyOfPartOfTheRightsLeavesTheRest", {kOwn, true, {Deny(kUsers, 0x2), Allow(kUsers, 0x2 | 0x00010000)}}, false,
     kUsers},
    {"DenyForAnotherGroupDoesNotCover", {kOwn, true, {Deny(kUsers, kFull), Allow(kOther, kFull)}}, false, kOther},
    {"ReadOnlyForEverybodyElse", {kSidSystem, true, {Allow(kSidEveryone, kReadExecute), Allow(kUsers, 0x80)}}, false,
     ""},
};

class AccessRules : public testing::TestWithParam<RulesCase> {};

TEST_P(AccessRules, FindsWhoElseMayChangeIt) {
    const RulesCase& c = GetParam();
    EXPECT_EQ(fnOutsideChanger(c.object, c.folder, kOwn), c.changer);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessRules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RulesCase>& info) { return info.param.name; });

}  // namespace
