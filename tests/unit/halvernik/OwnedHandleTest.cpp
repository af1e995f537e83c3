// The owned handle: closed once, by its last owner or when told, never for "no handle"; the LocalAlloc owner, the
// error text and the write-all loop beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <string>
#include <utility>

#include "framework/ErrorText.h"
#include "framework/OwnedHandle.h"
#include "framework/WriteAll.h"

namespace {

// A named mutex exists as long as a handle to it is open: whether it can still be opened tells whether the handle
// was closed.
class Mark {
public:
    Mark() {
        static int count = 0;
        name_ = "Local\\OwnedHandleTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
    }
    HANDLE Create() const { return CreateMutexA(nullptr, FALSE, name_.c_str()); }
    bool Open() const {
        HANDLE other = OpenMutexA(SYNCHRONIZE, FALSE, name_.c_str());
        if (!other) {
            return false;
        }
        CloseHandle(other);
        return true;
    }

private:
    std::string name_;
};

TEST(OwnedHandle, ClosesWhenItsOwnerGoes) {
    const Mark mark;
    {
        OwnedHandle handle(mark.Create());
        ASSERT_TRUE(handle);
        EXPECT_TRUE(mark.Open());
    }
    EXPECT_FALSE(mark.Open());
}

TEST(OwnedHandle, ClosesEarlyOnceAndLeavesAHandleOpenedSinceAlone) {
    const Mark first;
    const Mark second;
    OwnedHandle handle(first.Create());
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle.close());
    EXPECT_FALSE(handle);
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_FALSE(first.Open());
    // The system hands the freed value out again: a second close would close this one.
    HANDLE later = second.Create();
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(handle.close());
    handle.reset();
    EXPECT_TRUE(second.Open());
    CloseHandle(later);
}

TEST(OwnedHandle, CloseReportsWhatTheSystemRefused) {
    // A value no handle of this process has (handles are multiples of 4, far below this).
    OwnedHandle handle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x3FFFFFC)));
    EXPECT_FALSE(handle.close());
    EXPECT_FALSE(handle);
    EXPECT_TRUE(handle.close());
}

TEST(OwnedHandle, NullAndInvalidHandleValueAreNone) {
    for (HANDLE none : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
        OwnedHandle handle(none);
        EXPECT_FALSE(handle);
        EXPECT_EQ(handle.get(), nullptr);
        EXPECT_TRUE(handle.close());

        const Mark mark;
        OwnedHandle taken(mark.Create());
        taken.reset(none);
        EXPECT_FALSE(taken);
        EXPECT_FALSE(mark.Open());
    }
}

TEST(OwnedHandle, MovingHandsTheOneCloseOn) {
    const Mark mark;
    OwnedHandle first(mark.Create());
    ASSERT_TRUE(first);
    const HANDLE raw = first.get();

    OwnedHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    first.close();
    EXPECT_TRUE(mark.Open());

    // Assigned to: the handle it held is closed, the one it takes stays open.
    const Mark replaced;
    OwnedHandle third(replaced.Create());
    ASSERT_TRUE(third);
    third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_FALSE(replaced.Open());
    EXPECT_TRUE(mark.Open());

    third.close();
    EXPECT_FALSE(mark.Open());
}

TEST(OwnedHandle, ReleaseGivesTheHandleUpUnclosed) {
    const Mark mark;
    HANDLE raw = nullptr;
    {
        OwnedHandle handle(mark.Create());
        raw = handle.release();
        EXPECT_FALSE(handle);
    }
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(mark.Open());
    CloseHandle(raw);
    EXPECT_FALSE(mark.Open());
}

TEST(OwnedHandle, ResetClosesTheOldAndOwnsTheNew) {
    const Mark old;
    const Mark taken;
    OwnedHandle handle(old.Create());
    handle.reset(taken.Create());
    EXPECT_FALSE(old.Open());
    EXPECT_TRUE(taken.Open());
    handle = OwnedHandle();
    EXPECT_FALSE(taken.Open());
}

}  // namespace

// An owner that goes on a failure's way out must not change the error the caller is about to read.
TEST(LocalMemory, FreesOnceAndKeepsTheLastError) {
    LocalMemory<PSID> sid;
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-18", sid.put()));
    ASSERT_TRUE(sid);
    // A second fill frees the first buffer before the call writes the new one.
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-1-0", sid.put()));
    SetLastError(ERROR_FILE_NOT_FOUND);
    sid.reset();
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_FALSE(sid);
    sid.reset();  // nothing held: nothing freed
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(ErrorText, TheSystemsTextWithoutItsEndThenTheCode) {
    EXPECT_EQ("the file is missing (error 2)", fnWithError("the file is missing", ERROR_FILE_NOT_FOUND));
    const std::string denied = fnSystemErrorText(ERROR_ACCESS_DENIED);
    const std::string tail = " (error 5)";
    ASSERT_GT(denied.size(), tail.size() + 1);
    EXPECT_EQ(tail, denied.substr(denied.size() - tail.size()));
    const char last = denied[denied.size() - tail.size() - 1];
    EXPECT_TRUE(last != '.' && last != ' ' && last != '\n' && last != '\r') << denied;
    EXPECT_EQ(std::string::npos, denied.find('\n')) << denied;
    // A code the system has no text for still reads as a failure with its number.
    EXPECT_EQ("system error (error 536870913)", fnSystemErrorText(0x20000001));
}

TEST(WriteAll, WritesTextLongerThanOneCallTakesAndReportsARefusedWrite) {
    char folder[MAX_PATH + 1] = {};
    ASSERT_NE(0u, GetTempPathA(sizeof(folder), folder));
    const std::string path = std::string(folder) + "WriteAllTest-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string text(3 * (1u << 20) + 17, 'x');
    {
        const OwnedHandle file(
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        EXPECT_TRUE(fnWriteAll(file.get(), text));
        EXPECT_TRUE(fnWriteAll(file.get(), std::string()));
    }
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(text.size(), data.nFileSizeLow);
    {
        const OwnedHandle readOnly(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(readOnly);
        SetLastError(0);
        EXPECT_FALSE(fnWriteAll(readOnly.get(), "x"));
        EXPECT_NE(0u, GetLastError());
    }
    DeleteFileA(path.c_str());
}
