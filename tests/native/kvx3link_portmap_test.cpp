// The port map file and USB id matching: what pins a vendor/product pair to which COM ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PortMap.h"

namespace {

using Ports = std::vector<std::string>;

struct MapCase {
    const char* name;
    std::string text;
    Ports ftdi;  // ports for 0403:6001
};

class PortMapParse : public ::testing::TestWithParam<MapCase> {};

TEST_P(PortMapParse, GivesThePinnedPortsInFileOrder) {
    EXPECT_EQ(GetParam().ftdi, kvx::portsFromMap(GetParam().text, 0x0403, 0x6001)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    PortMapParse,
    ::testing::Values(MapCase{"empty", "", {}},
                      MapCase{"one entry", "0403:6001=COM5\n", {"COM5"}},
                      MapCase{"no blanks inside the id pair", " 0403 : 6001 = com12 \r\n", {}},
                      MapCase{"blanks around the tokens only", "\t0403:6001 =\tcom12\r\n", {"COM12"}},
                      MapCase{"case-insensitive hex", "067b:2303=COM3\n0403:6001=COM4", {"COM4"}},
                      MapCase{"comments", "# 0403:6001=COM1\n0403:6001=COM2 # not COM3\n", {"COM2"}},
                      MapCase{"several ports in file order, repeats once",
                              "0403:6001=COM9\n0403:6001=COM2\n0403:6001=com9\n",
                              {"COM9", "COM2"}},
                      MapCase{"malformed lines are skipped",
                              "0403:6001\n0403-6001=COM1\n403:6001=COM1\n0403:6001=COM0\n0403:6001=COM2147483648\n"
                              "0403:6001=COM05\n0403:6001=LPT1\n0403:6001=COM1x\n0403:6001=COM-7\n0403:6001=COM7\n",
                              {"COM7"}},
                      MapCase{"ports past COM255", "0403:6001=COM256\n0403:6001=com4096\n", {"COM256", "COM4096"}},
                      MapCase{"no final newline", "0403:6001=COM255", {"COM255"}},
                      MapCase{"a zero byte after the port", std::string("0403:6001=COM8\0\n", 16), {}},
                      MapCase{"binary junk", std::string("\0\xff\xa5=\n0403:6001=COM8", 19), {"COM8"}}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return "case" + std::to_string(info.index); });

TEST(PortMapLimits, CandidatesAreCappedAndTheFileIsReadOnlyToItsLimit) {
    std::string many;
    for (int i = 1; i <= 100; ++i)
        many += "0403:6001=COM" + std::to_string(i) + "\n";
    EXPECT_EQ(kvx::kMaxCandidates, kvx::portsFromMap(many, 0x0403, 0x6001).size());

    std::string padded(kvx::kMaxPortMapBytes, '#');
    padded += "\n0403:6001=COM5\n";
    EXPECT_TRUE(kvx::portsFromMap(padded, 0x0403, 0x6001).empty());
}

TEST(SearchOrder, BeginsWhereTheLastSearchStoppedKeepingTheCycle) {
    const Ports ports = {"COM3", "COM5", "COM9"};
    EXPECT_EQ((Ports{"COM5", "COM9", "COM3"}), kvx::startingWith(ports, "COM5"));
    EXPECT_EQ((Ports{"COM9", "COM3", "COM5"}), kvx::startingWith(ports, "COM9"));
    EXPECT_EQ(ports, kvx::startingWith(ports, "COM3"));
    EXPECT_EQ(ports, kvx::startingWith(ports, "")) << "nothing remembered";
    EXPECT_EQ(ports, kvx::startingWith(ports, "COM7")) << "the remembered port is no longer a candidate";
    EXPECT_EQ(Ports{}, kvx::startingWith(Ports{}, "COM5"));
}

TEST(UsbIds, OnlyFourHexDigitsAreAnId) {
    unsigned v = 0;
    EXPECT_TRUE(kvx::parseUsbId("067B", v));
    EXPECT_EQ(0x067Bu, v);
    EXPECT_TRUE(kvx::parseUsbId("067b", v));
    for (const char* bad : std::vector<const char*>{"", "403", "04030", "04G3", " 403", nullptr})
        EXPECT_FALSE(kvx::parseUsbId(bad, v)) << (bad ? bad : "null");
}

TEST(UsbIds, HardwareIdsMatchOnVendorAndProduct) {
    EXPECT_TRUE(kvx::hardwareIdMatches("USB\\VID_0403&PID_6001&REV_0600", 0x0403, 0x6001));
    EXPECT_TRUE(kvx::hardwareIdMatches("ftdibus\\comport&vid_0403&pid_6001", 0x0403, 0x6001));
    EXPECT_FALSE(kvx::hardwareIdMatches("USB\\VID_0403&PID_6010", 0x0403, 0x6001));
    EXPECT_FALSE(kvx::hardwareIdMatches("USB\\VID_067B&PID_2303", 0x0403, 0x6001));
    EXPECT_FALSE(kvx::hardwareIdMatches("", 0x0403, 0x6001));
}

TEST(ComPorts, NamesAreComOneUpToWhatAnIntHolds) {
    const struct {
        const char* text;
        unsigned number;
    } cases[] = {
        {"COM1", 1},
        {" com255 ", 255},
        {"COM256", 256},
        {"COM1234", 1234},
        {"COM99999", 99999},
        {"COM2147483647", 2147483647u},
        {"COM2147483648", 0},  // one past an int
        {"COM4294967297", 0},  // wraps a 32-bit unsigned to 1
        {"COM99999999999999999999999", 0},
        {"COM", 0},
        {"COM0", 0},
        {"COM00", 0},
        {"COM01", 0},
        {"COM+5", 0},
        {"COM-5", 0},
        {"COM 5", 0},
        {"COM5 6", 0},
        {"COMX", 0},
        {"LPT1", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.number, kvx::parseComPort(c.text)) << c.text;
        if (c.number != 0)
            EXPECT_EQ("COM" + std::to_string(c.number), kvx::comPortName(c.number)) << c.text;
    }
    EXPECT_EQ(kvx::kMaxPortNameLength, kvx::comPortName(kvx::kMaxComPort).size());
}

}  // namespace
