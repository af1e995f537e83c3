// This process's token, read from the system: the account it runs as and whether it is elevated. Each caller
// decides for itself what a fact that could not be read means.
#pragma once

#include <string>
#include <vector>

// An account's name, or why the system gave none.
struct AccountReading {
    std::string name;         // "DOMAIN\name", the name alone when the system names no domain; empty when not read
    unsigned long error = 0;  // the failing call's error code when name is empty
};

// The token's user: its SID and the account's name.
struct TokenUserReading {
    std::vector<unsigned char> sid;  // the SID as the system keeps it (a PSID); empty when the token was not read
    AccountReading account;          // also carries the error when the token was not read
};

enum class ElevationState { kElevated, kNotElevated, kUnknown };

struct ElevationReading {
    ElevationState state = ElevationState::kUnknown;
    unsigned long error = 0;  // kUnknown: the failing call's error code (87 where the system has no such query)
};

// The name of the account of a SID (a PSID), as LookupAccountSid gives it.
AccountReading fnAccountName(void* sid);

// The account signed in to a session ("DOMAIN\user", the user alone when the session names no domain); empty when
// nobody is signed in there or the session cannot be read (WTSQuerySessionInformation, WTSUserName and
// WTSDomainName).
std::string fnSessionAccount(unsigned long session);

// The user of this process's token.
TokenUserReading fnReadTokenUser();

// Whether this process's token is elevated.
ElevationReading fnReadTokenElevation();
