// Pendrill's command-line scan for the "/file:" argument (portable: no windows.h).
#pragma once

#include <string>

// Tells whether a byte begins a double-byte character in the active code page.
using LeadBytePredicate = bool (*)(unsigned char byte);

// The file buffer the shell receives is 512 bytes: one pair of quotes and the terminating zero leave 509.
constexpr std::size_t kFileBufferSize = 512;

enum class FileScan {
    Found,       // *shellFile holds the file to start
    NoArgument,  // no "/file:" argument where one is looked for: start nothing
    TooLong,     // the file would not fit the file buffer: start nothing
};

// Scans a complete command line. Only the first "/" (outside the trail byte of a double-byte character)
// is examined; it must begin "/file:" exactly. The rest of the line is the file text; one surrounding pair
// of quotes is taken off it (blanks after the closing quote go with them), and the result is put in exactly
// one pair of quotes into *shellFile, which is left alone unless the result is Found.
FileScan fnScanFileArgument(const char* commandLine, LeadBytePredicate isLeadByte, std::string* shellFile);
