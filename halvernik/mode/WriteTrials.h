// The writes a restart makes in the program folder and at the launcher copy, tried without changing anything: a
// file the restart could not open or create is found by the check, not by the restart.
#pragma once

#include <string>

// Why a file cannot be opened as a writer would (read-only, held open by another program, refused to this account,
// or the error itself), as one clause: "Halvernik.xml is read-only (error 5)".
std::string fnWriteRefusal(const std::string& path, unsigned long error, unsigned long attributes);

// The restart's writes in the program folder (folder ends in a backslash): the definition Halvernik.xml opened for
// reading and writing with no sharing, and replaceable, as its rewrite opens and then replaces it; and a new file
// where the temporary definition goes (Halvernik.xmlNew), created and gone again when its handle closes (one that is
// already there is opened as the rewrite would, and kept); and no copy of the definition that Ostivar.exe left
// (Halvernik.xml.ostivar), over which it would refuse to run. Neither file's bytes change. What went wrong, in "; "
// joined clauses; empty when both can be done.
std::string fnTryDefinitionWrites(const char* folder);

// An existing file opened for writing with no sharing, as a copy over it opens it, and closed: what went wrong,
// empty when it can be replaced. A hidden or read-only file is refused as CopyFile refuses it.
std::string fnTryReplace(const std::string& path);
