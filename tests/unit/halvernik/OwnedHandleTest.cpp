// The owned handle: closed once, by its last owner or when told, never for "no handle".
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>

#include "framework/OwnedHandle.h"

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
