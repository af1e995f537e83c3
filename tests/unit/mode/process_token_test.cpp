// This process's token read for real: its user's SID and account name, a SID's name, the token's elevation.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "ConsoleOperator.h"
#include "ProcessToken.h"
#include "framework/OwnedHandle.h"

namespace {

TEST(ProcessToken, UserIsTheTokensSidAndItsDomainQualifiedName) {
    const TokenUserReading user = fnReadTokenUser();
    ASSERT_FALSE(user.sid.empty());
    void* sid = const_cast<unsigned char*>(user.sid.data());
    ASSERT_TRUE(IsValidSid(sid));
    EXPECT_EQ(GetLengthSid(sid), user.sid.size());
    EXPECT_EQ(user.account.error, 0u);
    const std::string& name = user.account.name;
    const std::string::size_type backslash = name.find('\\');
    ASSERT_NE(backslash, std::string::npos) << name;
    EXPECT_GT(backslash, 0u) << name;
    EXPECT_LT(backslash + 1, name.size()) << name;
}

TEST(ProcessToken, AccountNameOfASid) {
    struct Case {
        const char* sidText;  // null: no SID at all
        std::string name;
        unsigned long error;
    };
    const Case cases[] = {
        {"S-1-5-18", "NT AUTHORITY\\SYSTEM", 0},
        // Everyone belongs to no domain: the name alone.
        {"S-1-1-0", "Everyone", 0},
        {"S-1-5-21-1-2-3-4242", "", ERROR_NONE_MAPPED},
        {nullptr, "", ERROR_INVALID_SID},
    };
    for (const Case& c : cases) {
        LocalMemory<PSID> sid;
        if (c.sidText) {
            ASSERT_TRUE(ConvertStringSidToSidA(c.sidText, sid.put())) << c.sidText;
        }
        const AccountReading reading = fnAccountName(sid.get());
        EXPECT_EQ(reading.name, c.name) << (c.sidText ? c.sidText : "(none)");
        EXPECT_EQ(reading.error, c.error) << (c.sidText ? c.sidText : "(none)");
    }
}

TEST(ProcessToken, ElevationIsKnown) {
    // Wine answers the query, and every process it runs is elevated.
    const ElevationReading elevation = fnReadTokenElevation();
    EXPECT_EQ(elevation.state, ElevationState::kElevated);
    EXPECT_EQ(elevation.error, 0u);
}

// The console's user read for real. Under Wine WTSQueryUserToken hands out this process's own token to anybody (on
// Windows only a process running as SYSTEM gets it): the reading is this account, an administrator, whose filtered
// or full token is asked through the same calls Windows answers.
TEST(ConsoleOperator, TheConsolesUserIsReadThroughTheSystemsCalls) {
    const ConsoleOperator reading = fnReadConsoleOperator();
    ASSERT_EQ(ConsoleOperator::State::kSignedIn, reading.state) << reading.failedCall << " " << reading.error;
    const TokenUserReading own = fnReadTokenUser();
    EXPECT_EQ(own.account.name, reading.account);
    EXPECT_EQ(0u, reading.sid.rfind("S-1-5-", 0)) << reading.sid;
    EXPECT_TRUE(reading.adminKnown) << reading.failedCall << " " << reading.error;
    EXPECT_TRUE(reading.administrator);
}

}  // namespace
