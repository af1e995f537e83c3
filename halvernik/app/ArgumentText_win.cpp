// The command line's arguments from the system's UTF-16 text, and their conversions to paths and program text.
#include "ArgumentText.h"

#include <windows.h>

#include <shellapi.h>

#include "CommandLine.h"
#include "OwnedHandle.h"

namespace {

// Whether anything follows the program's name, which ends at the first blank or tab outside double quotes.
bool HasArguments(const wchar_t* commandLine) {
    bool quoted = false;
    const wchar_t* c = commandLine;
    for (; *c && (quoted || (*c != L' ' && *c != L'\t')); ++c) {
        quoted = *c == L'"' ? !quoted : quoted;
    }
    for (; *c == L' ' || *c == L'\t'; ++c) {
    }
    return *c != L'\0';
}

}  // namespace

std::vector<std::string> fnSplitCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    // The window's runs have no arguments (its elevated copy has one): the shell library, about 0.9 MiB with what
    // it brings under Wine, stays out of their start-up (docs/system-libraries.md).
    if (!commandLine || !HasArguments(commandLine)) {
        return arguments;
    }
    // The C runtime's __argv is split from the ANSI command line, in which a character the code page lacks has
    // already become its best fit: a fullwidth quotation mark (U+FF02) a '"' that opens or closes a quoted part, so
    // the program would split its arguments otherwise than its caller wrote them. CommandLineToArgvW splits the
    // UTF-16 text itself ("CommandLineToArgvW function (shellapi.h)",
    // https://learn.microsoft.com/en-us/windows/win32/api/shellapi/nf-shellapi-commandlinetoargvw; the array is
    // one block for LocalFree).
    int count = 0;
    const LocalMemory<wchar_t**> split(CommandLineToArgvW(commandLine, &count));
    for (int i = 1; split && i < count; ++i) {
        const wchar_t* argument = split.get()[i];
        arguments.push_back(fnArgumentFromUtf16(std::u16string(argument, argument + wcslen(argument))));
    }
    return arguments;
}

std::string fnProgramText(const std::wstring& wide, bool* exact) {
    if (exact) {
        *exact = true;
    }
    if (wide.empty()) {
        return std::string();
    }
    // WC_NO_BEST_FIT_CHARS: a character without its own byte sequence becomes the default character instead of a
    // look-alike; the conversion back is the check the page advises, since a code page of two-byte characters may
    // still not give the same text back ("WideCharToMultiByte function (stringapiset.h)",
    // https://learn.microsoft.com/en-us/windows/win32/api/stringapiset/nf-stringapiset-widechartomultibyte, and
    // "Security Considerations: International Features",
    // https://learn.microsoft.com/en-us/windows/win32/intl/security-considerations--international-features).
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, "?", nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
    BOOL usedDefault = FALSE;
    if (size <= 0 || !WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &text[0], size, "?",
                                          &usedDefault)) {
        if (exact) {
            *exact = false;
        }
        return std::string(wide.size(), '?');
    }
    if (exact) {
        *exact = !usedDefault && fnWideFromProgramText(text) == wide;
    }
    return text;
}

std::string fnProgramText(const std::string& utf8, bool* exact) {
    return fnProgramText(fnWideText(utf8), exact);
}

std::wstring fnWideText(const std::string& utf8) {
    std::u16string wide;
    if (!fnUtf16FromUtf8(utf8, &wide)) {
        // Never for an argument (the parser refused it); a text of the program's own is ASCII.
        wide.assign(utf8.size(), u'?');
    }
    return std::wstring(wide.begin(), wide.end());
}

std::wstring fnWideFromProgramText(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0u, L'\0');
    if (size <= 0 || !MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], size)) {
        return std::wstring(text.begin(), text.end());
    }
    return wide;
}

std::u16string fnUtf16(const std::wstring& wide) {
    return std::u16string(wide.begin(), wide.end());
}
