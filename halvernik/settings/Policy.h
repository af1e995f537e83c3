// Settings that IT sets for many computers at once (group policy, a device-management suite): REG_DWORD values
// under HKLM\SOFTWARE\Policies\Halvernik, read from the 64-bit registry view on 64-bit Windows. Behind a seam:
// Wine's registry is one the tests would otherwise share with every other test.
#pragma once

#include <string>

#include "Seam.h"

enum class PolicyState {
    kAbsent,      // no key, or no value of that name: the policy is not set
    kSet,         // a REG_DWORD: value holds it
    kWrongType,   // a value of another type or size: type (and size) say which; it is ignored
    kUnreadable,  // the key or value could not be read: error says why; it is ignored
};

struct PolicyReading {
    PolicyState state = PolicyState::kAbsent;
    unsigned long value = 0;
    unsigned long type = 0;   // the registry type found (REG_SZ 1, REG_BINARY 3, REG_QWORD 11, ...)
    unsigned long size = 0;   // its size in bytes
    unsigned long error = 0;  // the system's error code
};

// "HKLM\SOFTWARE\Policies\Halvernik", as texts name it.
extern const char kPolicyKeyText[];

// The value of that name under the policy key (Policy_win.cpp, seams::policyValue).
PolicyReading fnReadPolicyValue(const char* name);

// "REG_SZ", "REG_QWORD", ... or "type 42".
std::string fnRegistryTypeName(unsigned long type);

namespace seams {
// The registry read of one policy value: the tests' Wine prefix and its registry are shared by every test.
extern Seam<PolicyReading(const char* name)> policyValue;
}  // namespace seams
