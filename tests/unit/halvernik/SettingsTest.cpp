// Saved time of the last mode change; Reboot and ScanTime from policy, the settings file or their defaults.
#include <optional>

#include "AppState.h"
#include "FakeTest.h"
#include "Policy.h"
#include "RunSettings.h"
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

PolicyReading PolicyOf(PolicyState state, unsigned long value, unsigned long type = 4, unsigned long size = 4) {
    PolicyReading reading;
    reading.state = state;
    reading.value = value;
    reading.type = type;
    reading.size = size;
    reading.error = state == PolicyState::kUnreadable ? value : 0;
    return reading;
}

TEST_F(Settings, PolicyWinsOverTheFileWhichWinsOverTheDefault) {
    struct Case {
        const char* name;
        std::optional<PolicyReading> policy;  // ScanTime under the policy key; none: not set
        std::optional<int> file;              // [Setting] ScanTime; none: no such key
        int value;
        SettingSource source;
        std::vector<std::string> reads;  // the settings file's reads, in order
        const char* logged;              // the start of a line about the policy value; empty: none
    };
    const std::string kRead = "fnNBIniReadInt(Setting,ScanTime,10)";
    const std::string kProbe = "fnNBIniReadInt(Setting,ScanTime,11)";
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, 10, SettingSource::kDefault, {kRead, kProbe}, ""},
        {"file", std::nullopt, 3, 3, SettingSource::kFile, {kRead}, ""},
        {"file holding the default", std::nullopt, 10, 10, SettingSource::kFile, {kRead, kProbe}, ""},
        {"file holding the probe's default", std::nullopt, 11, 11, SettingSource::kFile, {kRead}, ""},
        {"file below 1, taken as it is", std::nullopt, -4, -4, SettingSource::kFile, {kRead}, ""},
        {"policy over the file", PolicyOf(PolicyState::kSet, 30), 3, 30, SettingSource::kPolicy, {}, ""},
        {"policy without a file", PolicyOf(PolicyState::kSet, 10), std::nullopt, 10, SettingSource::kPolicy, {}, ""},
        {"policy 0xFFFFFFFF is -1", PolicyOf(PolicyState::kSet, 0xFFFFFFFFul), 3, -1, SettingSource::kPolicy, {}, ""},
        {"policy not set", PolicyOf(PolicyState::kAbsent, 0), 3, 3, SettingSource::kFile, {kRead}, ""},
        {"policy REG_SZ ignored", PolicyOf(PolicyState::kWrongType, 0, 1, 6), 3, 3, SettingSource::kFile, {kRead},
         "Policy HKLM\\SOFTWARE\\Policies\\Halvernik\\ScanTime is REG_SZ of 6 bytes, not REG_DWORD: ignored"},
        {"policy REG_QWORD ignored, no file", PolicyOf(PolicyState::kWrongType, 0, 11, 8), std::nullopt, 10,
         SettingSource::kDefault, {kRead, kProbe},
         "Policy HKLM\\SOFTWARE\\Policies\\Halvernik\\ScanTime is REG_QWORD of 8 bytes, not REG_DWORD: ignored"},
        {"policy unreadable ignored", PolicyOf(PolicyState::kUnreadable, 5), 3, 3, SettingSource::kFile, {kRead},
         "Policy HKLM\\SOFTWARE\\Policies\\Halvernik\\ScanTime could not be read (error 5): ignored"},
    };
    for (const Case& c : cases) {
        fakes::Reset();
        if (c.policy) {
            libs().policy["ScanTime"] = *c.policy;
        }
        if (c.file) {
            libs().Ini("Setting", "ScanTime") = *c.file;
        }
        const SettingInForce got = fnReadSettingInForce(setting::kScanTime);
        EXPECT_EQ(c.value, got.value) << c.name;
        EXPECT_EQ(c.source, got.source) << c.name;
        EXPECT_EQ(c.reads, libs().TextsOf("fnNBIniReadInt")) << c.name;
        EXPECT_EQ(std::vector<std::string>{"ScanTime"}, libs().policyReads) << c.name;
        const std::vector<std::string> log = libs().LogTexts();
        if (*c.logged) {
            ASSERT_EQ(1u, log.size()) << c.name;
            EXPECT_EQ(0u, log[0].rfind(c.logged, 0)) << c.name << ": " << log[0];
        } else {
            EXPECT_TRUE(log.empty()) << c.name;
        }
    }
}

TEST_F(Settings, KeysNotSetByPolicyAskNoPolicy) {
    libs().policy["Run"] = PolicyOf(PolicyState::kSet, 1);
    const SettingInForce run = fnReadSettingInForce(setting::kRun);
    EXPECT_EQ(0, run.value);
    EXPECT_EQ(SettingSource::kDefault, run.source);
    EXPECT_TRUE(libs().policyReads.empty());
}

TEST_F(Settings, LoadSetsTheTwoValuesAndLogsThemWithTheirSources) {
    libs().policy["Reboot"] = PolicyOf(PolicyState::kSet, 1);
    libs().Ini("Setting", "Reboot") = 0;
    libs().Ini("Setting", "ScanTime") = 4;
    const RunSettings settings = fnLoadRunSettings();
    EXPECT_EQ(1, g_bRebootAfterSet);
    EXPECT_EQ(4, g_nScanTime);
    EXPECT_EQ("Reboot 1 (policy), ScanTime 4 (Halvernik.ini)", fnRunSettingsText(settings));
    EXPECT_EQ((std::vector<std::string>{"Settings: Reboot 1 (policy), ScanTime 4 (Halvernik.ini)"}), libs().LogTexts());
    EXPECT_EQ((std::vector<std::string>{"Reboot", "ScanTime"}), libs().policyReads);

    // "Reboot" other than 1 means no restart, from wherever it came.
    fakes::Reset();
    libs().policy["Reboot"] = PolicyOf(PolicyState::kSet, 2);
    fnLoadRunSettings();
    EXPECT_EQ(0, g_bRebootAfterSet);
    EXPECT_EQ(10, g_nScanTime);
    EXPECT_EQ((std::vector<std::string>{"Settings: Reboot 2 (policy), ScanTime 10 (default)"}), libs().LogTexts());
}

}  // namespace

