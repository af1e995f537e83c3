// One owner for what the system hands out: a kernel handle (closed once, when the owner goes or earlier when
// asked) and memory the system allocated for the caller (freed once with LocalFree).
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

// Memory a system call allocated with LocalAlloc and handed to the caller to free: FormatMessage's buffer, SDDL text,
// a SID or a security descriptor converted from text, a descriptor read by GetNamedSecurityInfo. T is the pointer
// type the call fills in; put() hands its address to the call. Freeing keeps the thread's last error, so that an owner
// going out of scope on a failure's way out does not change what GetLastError() tells the caller.
template <class T>
class LocalMemory {
public:
    LocalMemory() = default;
    explicit LocalMemory(T memory) : memory_(memory) {}
    ~LocalMemory() { reset(); }

    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;

    T get() const { return memory_; }
    explicit operator bool() const { return memory_ != nullptr; }

    // Frees what is held and gives the address for a call to fill in.
    T* put() {
        reset();
        return &memory_;
    }

    void reset() {
        if (memory_) {
            const DWORD error = GetLastError();
            LocalFree(reinterpret_cast<HLOCAL>(memory_));
            memory_ = nullptr;
            SetLastError(error);
        }
    }

private:
    T memory_ = nullptr;
};
