// Writing a whole text to a file handle, however many calls the system takes for it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

// Writes every byte of text, in pieces of at most 1 MiB; false when a write fails, GetLastError() then tells why
// (ERROR_WRITE_FAULT when the system took no byte without saying why).
inline bool fnWriteAll(HANDLE file, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, text.data() + done, wanted, &written, nullptr)) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}
