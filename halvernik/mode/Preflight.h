// The command line's /check: the restart path's own checks, asked one by one without changing anything it uses.
#pragma once

#include <string>
#include <vector>

// What an item of the check came to. kNotTried is no pass: the item could not be asked (as SYSTEM with nobody
// signed in to be asked about), and a run with such an item never ends with 0.
enum class CheckResult { kPass, kFail, kNotTried };

// One item of the check and what was found.
struct CheckItem {
    std::string item;  // "administrator rights", ...
    CheckResult result = CheckResult::kFail;
    std::string detail;  // what was found, or why it failed or was not tried
};

// The items a change with restart depends on before the box, in this order: administrator rights, the token's
// account against the session's user, the program folder's rights, the task definition (a trial registration), the
// launcher copy (the copy's own writes) and the client service. Each asks the functions fnSetSchTask asks, and the
// writes it makes are tried as it makes them (the definition opened for writing, a temporary file created in the
// program folder, the launcher copy written or opened for writing) without changing a byte; without administrator
// rights the trial registration and the copy are not tried, and their lines say so (failed: the rights' line fails).
// The trial's files lie in a folder of the run's own in the program folder: it is not tried either where others than
// administrators, SYSTEM and this process's account could change that folder.
// Run as SYSTEM (a management agent), the account line asks about the operator instead (the user signed in at the
// console, else the one user of an active remote session: fnReadConsoleOperator), and the later items judge with
// that user's account, as their own window would; with nobody to ask, or several users in remote sessions and
// nobody at the console, the account is kNotTried and the later items judge with SYSTEM's.
// folder ends in a backslash, as the utility library gives it.
std::vector<CheckItem> fnRestartPathChecks(const char* folder);
