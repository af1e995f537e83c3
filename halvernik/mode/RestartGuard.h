// Checks before the resume task is registered: whose logon would start it, and who could change what it runs.
#pragma once

#include <optional>
#include <string>

#include "AccessRules.h"
#include "Seam.h"

// The account Halvernik runs as (its token) and the account logged on in its session, as "DOMAIN\user".
struct TaskAccounts {
    std::string token;
    std::string tokenSid;  // SID text of the token's account
    std::string session;
};

// Why no restart may be taken: one log line, and what the operator is told (empty: nothing is shown).
struct RestartRefusal {
    std::string logLine;
    std::string message;
};

// Reads both accounts; no value when either cannot be read.
std::optional<TaskAccounts> fnReadTaskAccounts();

// A refusal when the task would belong to another account than the one that logs on here (an operator who
// elevated with an administrator's name), or when the accounts cannot be read.
std::optional<RestartRefusal> fnAccountRefusal(const std::optional<TaskAccounts>& accounts);

// A refusal when anyone but administrators, SYSTEM, TrustedInstaller and ownSid owns or may change the program
// folder or one of the files that decide what the task runs (Halvernik.exe, Pendrill.exe, KVX3Link.dll,
// Nimbrel.dll, the definition Halvernik.xml and Ostivar.exe, which runs on it with administrator rights; one that is
// not there is the folder's matter), or may put another folder in its place through a folder above it, up to the
// root; or when an access list cannot be read. folder ends in a backslash; the operator's message names the folder
// where the fault was found.
std::optional<RestartRefusal> fnFolderRefusal(const std::string& folder, const std::string& ownSid);

// The same for the launcher copy's folder and the folders above it, before the copy is written: on a computer whose
// system drive is not C:, anybody may have made c:\Users\Default and own it. Nothing when the folder is not there
// (the copy then fails and says so).
std::optional<RestartRefusal> fnLauncherFolderRefusal(const std::string& copyPath, const std::string& ownSid);

// The same for the launcher copy once written: it takes what its folder passes on to new files, and a file that was
// there before keeps its owner and list when it is overwritten.
std::optional<RestartRefusal> fnLauncherCopyRefusal(const std::string& copyPath, const std::string& ownSid);

namespace seams {
// The token's and the session's accounts (under Wine both are always the one user, so another account's token is
// not reached there).
extern Seam<std::optional<TaskAccounts>()> taskAccounts;
// A file's or folder's owner and access list (no value when it cannot be read; GetLastError says why): Wine's
// access lists neither restrict anything nor carry Windows' defaults.
extern Seam<std::optional<ObjectAccess>(const std::string& path)> objectAccess;
}  // namespace seams
