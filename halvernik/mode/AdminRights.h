// Administrator rights for a mode change: the process token's elevation, behind a seam for tests.
#pragma once

#include <string>

#include "Seam.h"

// The one argument of the window program's second copy, started with administrator rights by the first: internal,
// never in the usage text. Given alone it is the window program; with anything else it is an unknown option.
constexpr const char* kElevatedCopyArgument = "/elevated-copy";

// The operator's text when a mode button is clicked without administrator rights.
extern const char* const kAdminRightsNeeded;

// Whether this process runs with administrator rights (its token is elevated).
bool fnHasAdminRights();

// fnHasAdminRights, with the refusal logged; shows nothing.
bool fnModeChangeAllowed();


// Starts this program again with the "runas" verb (the system's elevation prompt) and the argument that marks the
// window's elevated copy; does not wait for it. 0 when the copy was started, else the system's error code
// (ERROR_CANCELLED, 1223: the person declined the prompt).
unsigned long fnStartElevatedCopy();

namespace seams {
// Whether the process token is elevated (Wine elevates every process).
extern Seam<bool()> adminRights;
// ShellExecuteEx "runas" of the program with the parameters: 0 or the system's error code (the prompt is the
// system's own window; Wine shows none).
extern Seam<unsigned long(const std::string& program, const std::string& parameters)> elevatedStart;
}  // namespace seams
