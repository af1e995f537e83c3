// Administrator rights for a mode change: the process token's elevation, behind a seam for tests.
#pragma once

#include <functional>

// The operator's text when a mode button is clicked without administrator rights.
extern const char* const kAdminRightsNeeded;

// Whether this process runs with administrator rights (its token is elevated).
bool fnHasAdminRights();

// fnHasAdminRights, with the refusal logged; shows nothing.
bool fnModeChangeAllowed();

// First step of every mode button: true when the change may go ahead. Without rights it tells the operator in one
// message box and returns false; the caller then changes nothing (no hub entry, service, box command or setting).
bool fnCheckAdminRights();

// Test seam: while set, fnHasAdminRights asks the hook instead of the token (Wine elevates every process).
using AdminRightsHook = std::function<bool()>;
void fnSetAdminRightsHook(AdminRightsHook hook);
