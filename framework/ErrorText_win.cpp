// The system's text for an error code (FormatMessage).
#include "ErrorText.h"

#include <windows.h>

#include "OwnedHandle.h"

std::string fnSystemErrorText(unsigned long error) {
    LocalMemory<char*> text;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(text.put()), 0, nullptr);
    std::string result = length && text ? std::string(text.get(), length) : std::string("system error");
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return fnWithError(result, error);
}
