// Writing a whole text to a file handle, however many calls the system takes for it.
#pragma once

#include <windows.h>

#include <string>

#include "WriteLoop.h"

// Writes every byte of text, in pieces of at most 1 MiB; false when a write fails, GetLastError() then tells why
// (ERROR_WRITE_FAULT when the system took no byte without saying why).
inline bool fnWriteAll(HANDLE file, const std::string& text) {
    return fnWriteLoop(text.data(), text.size(), std::size_t(1) << 20,
                       [file](const char* piece, std::size_t count, std::size_t* taken) {
                           DWORD written = 0;
                           if (!WriteFile(file, piece, static_cast<DWORD>(count), &written, nullptr)) {
                               return false;
                           }
                           if (written == 0) {
                               SetLastError(ERROR_WRITE_FAULT);
                           }
                           *taken = written;
                           return true;
                       });
}
