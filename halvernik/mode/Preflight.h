// The command line's /check: the restart path's own checks, asked one by one without changing anything it uses.
#pragma once

#include <string>
#include <vector>

// One item of the check and what was found.
struct CheckItem {
    std::string item;  // "administrator rights", ...
    bool passed = false;
    std::string detail;  // what was found, or why it failed
};

// The items a change with restart depends on before the box, in this order: administrator rights, the token's
// account against the session's user, the program folder's rights, the task definition (a trial registration), the
// launcher copy (a test copy) and the client service. Each asks the functions fnSetSchTask asks; without
// administrator rights the trial registration and the test copy are not tried, and their lines say so.
// folder ends in a backslash, as the utility library gives it.
std::vector<CheckItem> fnRestartPathChecks(const char* folder);
