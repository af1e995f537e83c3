// Saved time of the last mode change.
#include "AppState.h"
#include "FakeTest.h"
#include "Settings.h"

namespace {

class Settings : public fakes::FakeTest {};

TEST_F(Settings, SaveWritesTheLocalTimeKeyByKeyAndLoadReadsItBack) {
    libs().now = fakes::MakeTime(2027, 3, 9, 7, 5, 59);
    libs().now.wDayOfWeek = 2;
    libs().now.wMilliseconds = 731;
    fnSaveModeTime();
    EXPECT_EQ((std::vector<std::string>{"fnNBIniWriteInt(Time,Year,2027)", "fnNBIniWriteInt(Time,Month,3)",
                                        "fnNBIniWriteInt(Time,Day,9)", "fnNBIniWriteInt(Time,Hour,7)",
                                        "fnNBIniWriteInt(Time,Minute,5)", "fnNBIniWriteInt(Time,Second,59)"}),
              libs().Texts());

    libs().journal.clear();
    fnLoadModeTime();
    EXPECT_EQ((std::vector<std::string>{"fnNBIniReadInt(Time,Year,0)", "fnNBIniReadInt(Time,Month,0)",
                                        "fnNBIniReadInt(Time,Day,0)", "fnNBIniReadInt(Time,Hour,0)",
                                        "fnNBIniReadInt(Time,Minute,0)", "fnNBIniReadInt(Time,Second,0)"}),
              libs().Texts());
    const SYSTEMTIME expected = fakes::MakeTime(2027, 3, 9, 7, 5, 59);  // day of week and milliseconds stay 0
    EXPECT_EQ(0, memcmp(&expected, &g_tmModeSet, sizeof(SYSTEMTIME)));
}

TEST_F(Settings, LoadKeepsTheLow16BitsAndReadsMissingKeysAsZero) {
    libs().Ini("Time", "Year") = 70000;
    libs().Ini("Time", "Month") = -1;
    g_tmModeSet = fakes::MakeTime(1, 2, 3, 4, 5, 6);
    fnLoadModeTime();
    EXPECT_EQ(4464, g_tmModeSet.wYear);
    EXPECT_EQ(0xFFFF, g_tmModeSet.wMonth);
    EXPECT_EQ(0, g_tmModeSet.wDay);
    EXPECT_EQ(0, g_tmModeSet.wSecond);
}

}  // namespace
