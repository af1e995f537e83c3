// The console writer's system part: code pages, WriteConsoleW and WriteFile, each text written whole.
#include "ConsoleText.h"

#include <windows.h>

#include "WriteAll.h"
#include "WriteLoop.h"

namespace {

// WriteConsoleW takes its text through a buffer of the console's that older Windows keep to 64 KB, shared by every
// caller ("WriteConsole function": "If the total size of the specified number of characters exceeds the available
// heap, the function fails with ERROR_NOT_ENOUGH_MEMORY"): a piece of 8192 characters (16 KB) stays well inside.
constexpr std::size_t kConsolePiece = 8192;

}  // namespace

unsigned fnOutputCodePage() {
    // A process without a console gets 0 ("GetConsoleOutputCP function",
    // https://learn.microsoft.com/en-us/windows/console/getconsoleoutputcp); the OEM code page is a console's default.
    const UINT codePage = GetConsoleOutputCP();
    return codePage ? codePage : GetOEMCP();
}

std::wstring fnWidened(unsigned codePage, const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0u, L'\0');
    if (size <= 0 ||
        !MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], size)) {
        std::wstring latin1;
        for (const char c : text) {
            latin1 += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
        return latin1;
    }
    return wide;
}

std::string fnNarrowed(unsigned codePage, const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int size =
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
    if (size <= 0 || !WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &bytes[0], size,
                                          nullptr, nullptr)) {
        return std::string(wide.size(), '?');
    }
    return bytes;
}

bool fnWriteText(void* output, const std::wstring& text) {
    if (!output || output == INVALID_HANDLE_VALUE || text.empty()) {
        return text.empty();
    }
    const HANDLE handle = static_cast<HANDLE>(output);
    // A console shows UTF-16 as it is: an account or a folder named in any script shows right, whatever the
    // console's code page ("WriteConsole function", https://learn.microsoft.com/en-us/windows/console/writeconsole).
    // WriteConsoleW fails on a handle that is no console, which GetConsoleMode tells beforehand.
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        return fnWriteLoop(text.data(), text.size(), kConsolePiece,
                           [handle](const wchar_t* piece, std::size_t count, std::size_t* taken) {
                               DWORD written = 0;
                               if (!WriteConsoleW(handle, piece, static_cast<DWORD>(count), &written, nullptr)) {
                                   return false;
                               }
                               *taken = written;
                               return true;
                           });
    }
    return fnWriteAll(handle, fnNarrowed(fnOutputCodePage(), text));
}
