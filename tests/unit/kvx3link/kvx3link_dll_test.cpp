// KVX3Link.dll without a box: bounded texts, failure values and no port held, whatever the arguments.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "KVX3Link.h"

namespace {

std::string dllFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA("KVX3Link.dll"), path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

// Pins the FTDI pair to a port that does not exist on this machine, then removes the map again.
class PortMapFile {
public:
    explicit PortMapFile(const std::string& text) : path_(dllFolder() + "KVX3Link.ports") {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~PortMapFile() { DeleteFileA(path_.c_str()); }

private:
    std::string path_;
};

TEST(KVX3LinkInitial, VersionTextIsBoundedByTheCallersSize) {
    char text[20];
    std::memset(text, '#', sizeof text);
    int reserved = 0;
    EXPECT_EQ(1, fnKVX3Initial("Halvernik", 9, text, sizeof text, &reserved));
    EXPECT_STREQ("KVX3Link 1.0.0", text);

    char small[6];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(1, fnKVX3Initial("Halvernik", 9, small, 4, nullptr));
    EXPECT_STREQ("KVX", small);
    EXPECT_EQ('#', small[4]) << "nothing written past the given size";

    EXPECT_EQ(1, fnKVX3Initial(nullptr, 0, nullptr, 20, nullptr));
    EXPECT_EQ(1, fnKVX3Initial("Halvernik", 9, small, 0, nullptr));
}

TEST(KVX3LinkFind, BadArgumentsFindNothingButCountTheAttempt) {
    struct Case {
        const char* name;
        const char* vid;
        const char* pid;
        int size;
        bool buffer;
    };
    const Case cases[] = {
        {"short vendor id", "403", "6001", 100, true},
        {"long product id", "0403", "60010", 100, true},
        {"not hex", "04G3", "6001", 100, true},
        {"null vendor id", nullptr, "6001", 100, true},
        {"null product id", "0403", nullptr, 100, true},
        {"no buffer", "0403", "6001", 100, false},
        {"size 1", "0403", "6001", 1, true},
        {"negative size", "0403", "6001", -5, true},
    };
    for (const Case& c : cases) {
        char port[100] = {};
        int attempt = 0;
        EXPECT_EQ(0, fnKVX3FindCOMPort(c.vid, c.pid, c.buffer ? port : nullptr, c.size, &attempt, 1)) << c.name;
        EXPECT_EQ(1, attempt) << c.name;
        EXPECT_EQ('\0', port[0]) << c.name;
    }
    char port[100] = {};
    EXPECT_EQ(0, fnKVX3FindCOMPort("0403", "6001", port, sizeof port, nullptr, 1)) << "attempt pointer may be null";
}

TEST(KVX3LinkFind, APinnedPortThatDoesNotExistIsSkipped) {
    PortMapFile map("0403:6001=COM200\n0403:6001=COM201\n");
    char port[100] = {};
    int attempt = 0;
    EXPECT_EQ(0, fnKVX3FindCOMPort("0403", "6001", port, sizeof port, &attempt, 1));
    EXPECT_EQ(0, fnKVX3FindCOMPort("067B", "2303", port, sizeof port, &attempt, 1));
    EXPECT_EQ(2, attempt);
    EXPECT_STREQ("", port);
}

TEST(KVX3LinkWithoutPort, StatusVersionAndSetReportFailure) {
    char port[100] = {};
    fnKVX3FindCOMPort("0403", "6001", port, sizeof port, nullptr, 1);  // finds nothing: no port held after it
    EXPECT_EQ(239, fnKVX3RoamStatus());

    char text[50];
    std::memset(text, '#', sizeof text);
    int length = 77;
    EXPECT_EQ(0, fnKVX3ReadVersion(text, sizeof text, &length));
    EXPECT_EQ(0, length);
    EXPECT_STREQ("", text);
    EXPECT_EQ(0, fnKVX3ReadVersion(nullptr, 50, &length));
    EXPECT_EQ(0, fnKVX3ReadVersion(text, 0, nullptr));
    EXPECT_EQ(0, fnKVX3ReadVersion(text, -1, nullptr));

    EXPECT_EQ(0, fnKVX3RoamSet(1));
    EXPECT_EQ(0, fnKVX3RoamSet(0));
    // Nothing was sent: a refusal, not an outcome nobody saw.
    const auto outcome = reinterpret_cast<KVX3RoamSetOutcomeCall>(reinterpret_cast<void (*)(void)>(
        GetProcAddress(GetModuleHandleA("KVX3Link.dll"), KVX3_ROAMSET_OUTCOME_EXPORT)));
    ASSERT_NE(nullptr, outcome);
    EXPECT_EQ(KVX3_ROAMSET_REFUSED, outcome());
}

TEST(KVX3LinkRelease, ThePrivateReleaseExportIsThereAndHarmlessWithoutAPort) {
    using ReleaseFn = void(__cdecl*)(void);
    const auto release = reinterpret_cast<ReleaseFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleA("KVX3Link.dll"), "KVX3ReleasePort")));
    ASSERT_NE(nullptr, release);
    release();
    release();
    EXPECT_EQ(239, fnKVX3RoamStatus());
}

}  // namespace
