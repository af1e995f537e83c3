// Administrator rights for a mode change: the process token's elevation, behind a seam for tests.
#pragma once

#include <functional>
#include <string>

// The one argument of the window program's second copy, started with administrator rights by the first: internal,
// never in the usage text. Given alone it is the window program; with anything else it is an unknown option.
constexpr const char* kElevatedCopyArgument = "/elevated-copy";

// The operator's text when a mode button is clicked without administrator rights.
extern const char* const kAdminRightsNeeded;

// Whether this process runs with administrator rights (its token is elevated).
bool fnHasAdminRights();

// fnHasAdminRights, with the refusal logged; shows nothing.
bool fnModeChangeAllowed();

// Test seam: while set, fnHasAdminRights asks the hook instead of the token (Wine elevates every process).
using AdminRightsHook = std::function<bool()>;
void fnSetAdminRightsHook(AdminRightsHook hook);

// Starts this program again with the "runas" verb (the system's elevation prompt) and the argument that marks the
// window's elevated copy; does not wait for it. 0 when the copy was started, else the system's error code
// (ERROR_CANCELLED, 1223: the person declined the prompt).
unsigned long fnStartElevatedCopy();

// Test seam: while set, fnStartElevatedCopy hands the program's path and parameters to the hook and returns its
// answer instead of starting anything.
using ElevatedStartHook = std::function<unsigned long(const std::string& program, const std::string& parameters)>;
void fnSetElevatedStartHook(ElevatedStartHook hook);
