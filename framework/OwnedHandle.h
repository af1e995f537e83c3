// One kernel handle with one owner: closed once, when the owner goes or earlier when asked.
#pragma once

#include <windows.h>

#include <utility>

// Null and INVALID_HANDLE_VALUE both mean "no handle", as the system's calls fail with one or the other: either is
// taken, neither is closed, and get() answers null for both. Not for the pseudo handle of GetCurrentProcess(),
// which has the value of INVALID_HANDLE_VALUE and is never closed anyway.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(None(handle) ? nullptr : handle) {}
    ~OwnedHandle() { close(); }

    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

    // Closes the handle now; false when the system reports a failure (for a file written through this handle:
    // data that could not be written). True when there was nothing to close.
    bool close() {
        if (!handle_) {
            return true;
        }
        const bool closed = CloseHandle(handle_) != FALSE;
        handle_ = nullptr;
        return closed;
    }

    // Closes the handle held and takes another (none by default).
    void reset(HANDLE handle = nullptr) {
        close();
        handle_ = None(handle) ? nullptr : handle;
    }

    // Gives the handle up without closing it; the caller closes it.
    HANDLE release() { return std::exchange(handle_, nullptr); }

private:
    static bool None(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

    HANDLE handle_ = nullptr;
};
