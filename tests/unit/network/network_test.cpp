// Adapter search, window preparation, hub step of "Roaming" and "Set to DHCP", with fake libraries and system calls.
#include "mode/NetworkCalls.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakeTest.h"
#include "state/AppState.h"
#include "mode/Network.h"
#include "ui/DialogSteps.h"
#include "res/resource.h"
#include "ui/MarvessaDlg.h"

namespace {

const char kSysNative[] = "c:\\Windows\\SysNative\\config\\systemprofile\\AppData\\Roaming\\vhui.ini";
const char kSystem32[] = "c:\\Windows\\System32\\config\\systemprofile\\AppData\\Roaming\\vhui.ini";

struct FakeAdapter {
    std::string description;
    std::vector<unsigned char> address;
    UINT addressLength;
    UINT type;
    std::string ip;
    std::string mask;
};

FakeAdapter Asix(const std::string& ip, std::vector<unsigned char> mac = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}) {
    const UINT length = static_cast<UINT>(mac.size());
    return {"ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter", std::move(mac), length, 6, ip, "255.255.255.0"};
}

FakeAdapter Other(const std::string& description, const std::string& ip) {
    return {description, {1, 2, 3, 4, 5, 6}, 6, 6, ip, "255.0.0.0"};
}

// The system side: the adapter list behind GetAdaptersInfo and the client's settings files.
struct FakeSystem {
    std::vector<FakeAdapter> adapters;
    ULONG forcedError = NO_ERROR;  // every GetAdaptersInfo call fails with it (size left alone)
    std::vector<ULONG> sizesOffered;
    // path -> (section\key -> value); a path not in the map is a missing file.
    std::map<std::string, std::map<std::string, std::string>> files;
    std::vector<std::string> profileCalls;
    std::function<void()> onWrite;  // called as each write lands

    static FakeSystem* current;

    static ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size) {
        FakeSystem& s = *current;
        s.sizesOffered.push_back(*size);
        if (s.forcedError != NO_ERROR) return s.forcedError;
        if (s.adapters.empty()) return ERROR_NO_DATA;
        const ULONG needed = static_cast<ULONG>(s.adapters.size() * sizeof(IP_ADAPTER_INFO));
        if (!info || *size < needed) {
            *size = needed;
            return ERROR_BUFFER_OVERFLOW;
        }
        std::memset(info, 0, needed);
        for (std::size_t i = 0; i < s.adapters.size(); ++i) {
            const FakeAdapter& a = s.adapters[i];
            IP_ADAPTER_INFO& r = info[i];
            std::memcpy(r.Description, a.description.data(),
                        std::min(a.description.size(), sizeof(r.Description)));  // a full field stays unterminated
            std::memcpy(r.Address, a.address.data(), std::min(a.address.size(), sizeof(r.Address)));
            r.AddressLength = a.addressLength;
            r.Type = a.type;
            std::memcpy(r.IpAddressList.IpAddress.String, a.ip.data(),
                        std::min(a.ip.size(), sizeof(r.IpAddressList.IpAddress.String)));
            std::memcpy(r.IpAddressList.IpMask.String, a.mask.data(),
                        std::min(a.mask.size(), sizeof(r.IpAddressList.IpMask.String)));
            r.Next = i + 1 < s.adapters.size() ? &info[i + 1] : nullptr;
        }
        return NO_ERROR;
    }

    static DWORD WINAPI GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size, LPCSTR path) {
        FakeSystem& s = *current;
        s.profileCalls.push_back(std::string("read ") + path + " " + section + "\\" + key + " default=" + def +
                                 " size=" + std::to_string(size));
        std::string value = def;
        const auto file = s.files.find(path);
        if (file != s.files.end()) {
            const auto entry = file->second.find(std::string(section) + "\\" + key);
            if (entry != file->second.end()) value = entry->second;
        }
        const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
        return static_cast<DWORD>(n);
    }

    static BOOL WINAPI WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path) {
        FakeSystem& s = *current;
        s.profileCalls.push_back(std::string("write ") + path + " " + section + "\\" + key + "=" + value);
        s.files[path][std::string(section) + "\\" + key] = value;
        if (s.onWrite) s.onWrite();
        return TRUE;
    }

    int WriteCount() const {
        int n = 0;
        for (const auto& c : profileCalls) n += c.rfind("write ", 0) == 0;
        return n;
    }
};

FakeSystem* FakeSystem::current = nullptr;

class NetworkTest : public fakes::FakeTest {
protected:
    void SetUp() override {
        FakeTest::SetUp();
        FakeSystem::current = &sys;
        ASSERT_TRUE(dlg.Create());
        Fresh();
    }
    void TearDown() override {
        dlg.DestroyWindow();
        FakeSystem::current = nullptr;
        FakeTest::TearDown();
    }

    // Forgets what the dialog's own start did, so that each step is seen on its own.
    void Fresh() {
        dlg.EnableItem(IDC_SET_DHCP, false);
        libs().journal.clear();
        libs().log.clear();
        sys.sizesOffered.clear();
        sys.profileCalls.clear();
    }

    std::string Show() {
        char mac[200];
        std::memset(mac, 'x', sizeof(mac));
        fnLoadNetworkInfo(dlg, mac);
        return mac;
    }

    void SetHub(const std::string& value) { sys.files[kSysNative]["Settings\\ManualHubs"] = value; }
    std::string Hub() { return sys.files[kSysNative]["Settings\\ManualHubs"]; }
    bool DhcpEnabled() const { return dlg.IsItemEnabled(IDC_SET_DHCP); }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        for (const auto& l : libs().log) {
            lines.push_back(std::to_string(l.logLevel) + "|" + std::to_string(l.messageLevel) + "|" +
                            std::to_string(l.bound) + "|" + l.format + "|" + l.text);
        }
        return lines;
    }

    FakeSystem sys;
    CMarvessaDlg dlg;
    const ScopedFake<ULONG(IP_ADAPTER_INFO*, ULONG*)> adapters{seams::adaptersInfo, &FakeSystem::GetAdaptersInfo};
    const ScopedFake<DWORD(const char*, const char*, const char*, char*, DWORD, const char*)> profileRead{
        seams::profileRead, &FakeSystem::GetProfileString};
    const ScopedFake<BOOL(const char*, const char*, const char*, const char*)> profileWrite{
        seams::profileWrite, &FakeSystem::WriteProfileString};
};

TEST_F(NetworkTest, OneAdapterGivesMacIpPathAndFiveLinesInCatalogueOrder) {
    sys.adapters = {Other("Intel(R) Ethernet", "10.1.1.1"), Asix("192.168.10.5")};
    EXPECT_EQ("0a-1b-2c-3d-4e-5f", Show());
    EXPECT_STREQ("192.168.10.5", g_szIpAddress);
    EXPECT_STREQ(kSysNative, g_szHubIniPath);
    const std::vector<std::string> expected = {
        "6|1|300|Adapter Desc: \t%s|Adapter Desc: \tASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter",
        "6|1|200|Adapter Addr: \t%s|Adapter Addr: \t0a1b2c3d4e5f",
        "6|2|100|Adapter Type: \t%d|Adapter Type: \t6",
        "6|1|100|IP Address: \t%s|IP Address: \t192.168.10.5",
        "6|2|100|IP Mask: \t%s|IP Mask: \t255.255.255.0",
        std::string("6|2|100|%s|") + kSysNative,
    };
    EXPECT_EQ(expected, LogLines());
}

TEST_F(NetworkTest, TwoCallProtocolStartsWithRoomForOneRecordAndStopsAtTheSecond) {
    sys.adapters = {Other("eth0", "10.0.0.2"), Asix("192.168.10.5"), Other("lo", "127.0.0.1")};
    Show();
    const std::vector<ULONG> expected = {sizeof(IP_ADAPTER_INFO), 3 * sizeof(IP_ADAPTER_INFO)};
    EXPECT_EQ(expected, sys.sizesOffered);
    EXPECT_STREQ("192.168.10.5", g_szIpAddress);
}

TEST_F(NetworkTest, SingleRecordFitsTheFirstCall) {
    sys.adapters = {Asix("192.168.10.5")};
    Show();
    EXPECT_EQ(std::vector<ULONG>{sizeof(IP_ADAPTER_INFO)}, sys.sizesOffered);
}

TEST_F(NetworkTest, FailingTwiceLogsOnceAndLeavesBothTextsEmpty) {
    sys.adapters = {Asix("192.168.10.5")};
    sys.forcedError = ERROR_NOT_SUPPORTED;  // not a too-small buffer: the second call is made all the same
    SetHub("0");
    EXPECT_EQ("", Show());
    EXPECT_EQ(2u, sys.sizesOffered.size());
    EXPECT_STREQ("", g_szIpAddress);
    ASSERT_EQ(2u, libs().log.size());
    EXPECT_EQ("6|1|200|Call to GetAdaptersInfo failed.|Call to GetAdaptersInfo failed.", LogLines()[0]);
    EXPECT_FALSE(DhcpEnabled());
    EXPECT_TRUE(sys.profileCalls.empty());
}

TEST_F(NetworkTest, LastOfTwoMatchingAdaptersWinsAndEachLogsItsGroup) {
    sys.adapters = {Asix("192.168.10.5"), Other("eth1", "10.0.0.9"),
                    Asix("172.16.0.7", {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01})};
    EXPECT_EQ("de-ad-be-ef-00-01", Show());
    EXPECT_STREQ("172.16.0.7", g_szIpAddress);
    const auto lines = LogLines();
    ASSERT_EQ(11u, lines.size());  // two groups of five, then the path
    EXPECT_EQ("6|1|100|IP Address: \t%s|IP Address: \t192.168.10.5", lines[3]);
    EXPECT_EQ("6|1|100|IP Address: \t%s|IP Address: \t172.16.0.7", lines[8]);
}

TEST_F(NetworkTest, DescriptionInOtherLetterCaseIsNoMatch) {
    sys.adapters = {Other("asix ax88179 USB 3.0", "192.168.10.5"), Other("ASIX ax881", "192.168.10.6")};
    SetHub("0");
    EXPECT_EQ("", Show());
    EXPECT_STREQ("", g_szIpAddress);
    EXPECT_EQ(std::vector<std::string>{std::string("6|2|100|%s|") + kSysNative}, LogLines());
    EXPECT_FALSE(DhcpEnabled());
}

TEST_F(NetworkTest, RecordFieldsAreReadNoFurtherThanTheirArrays) {
    FakeAdapter a = Asix("192.168.100.200", {1, 2, 3, 4, 5, 6, 7, 8});
    a.addressLength = 200;  // beyond the eight-byte array
    a.description = "ASIX AX881" + std::string(200, 'd');  // fills the 132-byte field, no terminator
    a.ip = "255.255.255.255XYZ";                           // fills the 16-byte field, no terminator
    sys.adapters = {a};
    EXPECT_EQ("01-02-03-04-05-06-07-08", Show());
    EXPECT_EQ(std::string("255.255.255.255X"), g_szIpAddress);
    EXPECT_EQ("Adapter Desc: \tASIX AX881" + std::string(132 - 10, 'd'), libs().log[0].text);
}

struct PathCase {
    const char* name;
    int is64;
    const char* path;
};

class HubIniPath : public NetworkTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(HubIniPath, LowByteOneSelectsSysNative) {
    libs().is64BitOS = GetParam().is64;
    Show();  // no adapter: the path is set all the same
    EXPECT_STREQ(GetParam().path, g_szHubIniPath);
    EXPECT_EQ(std::string("6|2|100|%s|") + GetParam().path, LogLines().back());
}

const PathCase kPathCases[] = {
    {"One", 1, kSysNative},         {"HighBitsIgnored", 0x101, kSysNative}, {"Zero", 0, kSystem32},
    {"Two", 2, kSystem32},          {"MinusOne", -1, kSystem32},
};
INSTANTIATE_TEST_SUITE_P(Table, HubIniPath, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The hub key's states against the three moments, with an adapter present.
struct HubCase {
    const char* name;
    bool fileExists;
    bool keyExists;
    const char* value;
    bool enabledAtShow;
    const char* afterRoaming;  // null: nothing written
};

class HubEntry : public NetworkTest, public ::testing::WithParamInterface<HubCase> {
protected:
    void Seed() {
        const HubCase& c = GetParam();
        if (c.fileExists) sys.files[kSysNative];
        if (c.keyExists) SetHub(c.value);
        sys.adapters = {Asix("192.168.10.5")};
    }
};

TEST_P(HubEntry, WindowShowEnablesSetToDhcpOnlyForANonEmptyValue) {
    Seed();
    Show();
    EXPECT_EQ(GetParam().enabledAtShow, DhcpEnabled());
    ASSERT_EQ(1u, sys.profileCalls.size());
    EXPECT_EQ(std::string("read ") + kSysNative + " Settings\\ManualHubs default=0 size=120", sys.profileCalls[0]);
}

TEST_P(HubEntry, RoamingWritesTheAddressOnlyOverAnEmptyValue) {
    Seed();
    Show();
    Fresh();
    dlg.EnableItem(IDC_SET_DHCP, true);
    fnSetManualHub(dlg);
    if (GetParam().afterRoaming) {
        EXPECT_EQ(GetParam().afterRoaming, Hub());
        EXPECT_FALSE(DhcpEnabled());
        EXPECT_EQ(std::vector<std::string>{"6|2|100|%s|192.168.10.5:7575"}, LogLines());
    } else {
        EXPECT_EQ(0, sys.WriteCount());
        EXPECT_TRUE(DhcpEnabled());
        EXPECT_TRUE(libs().log.empty());
    }
}

TEST_P(HubEntry, SetToDhcpLeavesThePresentKeyEmptyAndTheButtonDisabled) {
    Seed();
    Show();
    dlg.EnableItem(IDC_SET_DHCP, true);
    libs().log.clear();
    fnSetDhcp(dlg);
    EXPECT_FALSE(DhcpEnabled());
    ASSERT_TRUE(sys.files.count(kSysNative));
    ASSERT_TRUE(sys.files[kSysNative].count("Settings\\ManualHubs"));
    EXPECT_EQ("", Hub());
    EXPECT_TRUE(libs().log.empty());
}

const HubCase kHubCases[] = {
    {"FileMissing", false, false, nullptr, true, nullptr},
    {"KeyMissing", true, false, nullptr, true, nullptr},
    {"Zero", true, true, "0", true, nullptr},
    {"EarlierAddress", true, true, "10.0.0.1:7575", true, nullptr},
    {"Empty", true, true, "", false, "192.168.10.5:7575"},
};
INSTANTIATE_TEST_SUITE_P(Table, HubEntry, ::testing::ValuesIn(kHubCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkTest, EmptyKeyAfterRoamingEnablesTheButtonAtTheNextShow) {
    SetHub("");
    sys.adapters = {Asix("192.168.10.5")};
    Show();
    fnSetManualHub(dlg);
    EXPECT_FALSE(DhcpEnabled());
    Show();
    EXPECT_TRUE(DhcpEnabled());
}

TEST_F(NetworkTest, RoamingClickWritesTheHubBeforeItDisablesItsButtonAndStartsTheService) {
    g_bRebootAfterSet = 0;
    SetHub("");
    sys.adapters = {Asix("192.168.10.5")};
    Show();
    dlg.EnableItem(IDC_ROAMING, true);
    bool roamingEnabledAtWrite = false;
    std::size_t commandsBeforeWrite = 99;
    sys.onWrite = [&] {
        roamingEnabledAtWrite = dlg.IsItemEnabled(IDC_ROAMING);
        commandsBeforeWrite = libs().runs.size();
    };
    dlg.OnBnClickedRoaming();
    EXPECT_EQ("192.168.10.5:7575", Hub());
    EXPECT_TRUE(roamingEnabledAtWrite);
    EXPECT_EQ(0u, commandsBeforeWrite);
    EXPECT_FALSE(dlg.IsItemEnabled(IDC_ROAMING));
    EXPECT_EQ(2u, libs().runs.size());  // the service commands followed
    EXPECT_FALSE(libs().serviceReads.empty());  // and the service manager was asked for their outcome
}

// The hub entry the click wrote stays when the box refuses: the refusal's event says so.
TEST_F(NetworkTest, RoamingRefusedAfterTheHubWasWrittenNamesItInTheEvent) {
    SetHub("");
    sys.adapters = {Asix("192.168.10.5")};
    Show();
    std::strcpy(g_szPortName, "COM3");
    libs().roamSetResult = 0;
    dlg.OnBnClickedRoaming();
    EXPECT_EQ("192.168.10.5:7575", Hub());
    EXPECT_EQ(std::vector<std::string>{"2000 warning: Roaming | COM3 | the client service was set to start "
                                       "automatically and started, and its hub entry set to 192.168.10.5:7575; "
                                       "they stay so | window"},
              libs().EventTexts());
}

TEST_F(NetworkTest, WithoutAnAdapterTheKeyIsNeitherReadNorWritten) {
    SetHub("");
    Show();
    fnSetManualHub(dlg);
    EXPECT_TRUE(sys.profileCalls.empty());
    EXPECT_FALSE(DhcpEnabled());
    EXPECT_EQ("", Hub());
}

TEST_F(NetworkTest, ShowEmptiesWhatAnEarlierShowFound) {
    sys.adapters = {Asix("192.168.10.5")};
    EXPECT_EQ("0a-1b-2c-3d-4e-5f", Show());
    sys.adapters.clear();
    EXPECT_EQ("", Show());
    EXPECT_STREQ("", g_szIpAddress);
}

TEST_F(NetworkTest, RoamingWritesToTheSystem32PathOnA32BitSystem) {
    libs().is64BitOS = 0;
    sys.files[kSystem32]["Settings\\ManualHubs"] = "";
    sys.adapters = {Asix("192.168.10.5")};
    Show();
    fnSetManualHub(dlg);
    EXPECT_EQ("192.168.10.5:7575", sys.files[kSystem32]["Settings\\ManualHubs"]);
    EXPECT_FALSE(sys.files.count(kSysNative));
}

}  // namespace
