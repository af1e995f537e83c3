// The policy values, read from the registry.
#include "Policy.h"

#include <windows.h>

#include <utility>

namespace {

const char kPolicyKey[] = "SOFTWARE\\Policies\\Halvernik";

// One registry key with one owner.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_) {
            RegCloseKey(key_);
        }
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

PolicyReading Unreadable(LONG error) {
    PolicyReading reading;
    reading.state = PolicyState::kUnreadable;
    reading.error = static_cast<unsigned long>(error);
    return reading;
}

PolicyReading ReadFromRegistry(const char* name) {
    // Halvernik is a 32-bit program: on 64-bit Windows its reads of HKLM\SOFTWARE are redirected to the 32-bit
    // view (SOFTWARE\WOW6432Node) unless it asks for the 64-bit one, which is where group policy and the
    // device-management suites write (their clients are 64-bit programs). KEY_WOW64_64KEY asks for it; 32-bit
    // Windows ignores the flag. https://learn.microsoft.com/en-us/windows/win32/winprog64/accessing-an-alternate-registry-view
    // and https://learn.microsoft.com/en-us/windows/win32/winprog64/registry-redirector
    OpenKey key;
    const LONG opened =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.out());
    if (opened == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    if (opened != ERROR_SUCCESS) {
        return Unreadable(opened);
    }
    // Type and size first, so that a value of any size is judged without reading it.
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LONG asked = RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &size);
    if (asked == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    if (asked != ERROR_SUCCESS) {
        return Unreadable(asked);
    }
    PolicyReading reading;
    reading.type = type;
    reading.size = size;
    if (type != REG_DWORD || size != sizeof(DWORD)) {
        reading.state = PolicyState::kWrongType;
        return reading;
    }
    DWORD value = 0;
    size = sizeof(value);
    const LONG read =
        RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (read != ERROR_SUCCESS) {
        return Unreadable(read);  // changed between the two reads: taken as unreadable this time
    }
    if (type != REG_DWORD || size != sizeof(DWORD)) {
        reading.type = type;
        reading.size = size;
        reading.state = PolicyState::kWrongType;
        return reading;
    }
    reading.state = PolicyState::kSet;
    reading.value = value;
    return reading;
}

}  // namespace

const char kPolicyKeyText[] = "HKLM\\SOFTWARE\\Policies\\Halvernik";

Seam<PolicyReading(const char* name)> seams::policyValue{&ReadFromRegistry};

PolicyReading fnReadPolicyValue(const char* name) {
    return seams::policyValue(name);
}

std::string fnRegistryTypeName(unsigned long type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN:
            return "REG_DWORD_BIG_ENDIAN";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "type " + std::to_string(type);
    }
}
