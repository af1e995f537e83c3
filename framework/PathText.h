// Folder and file-name parts of 8-bit paths in the ANSI code page (portable, no windows.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Tells whether a byte starts a two-byte character in the active ANSI code page; null means a single-byte page.
using LeadBytePredicate = bool (*)(unsigned char);

// Length of the folder part of path: up to and including its last character that is one of separators, 0 when
// there is none. The search steps character by character: in a double-byte code page the second byte of a
// character may have the value of a backslash (0x5C), and such a byte separates nothing.
std::size_t fnFolderLength(std::string_view path, std::string_view separators, LeadBytePredicate isLeadByte);

// The file name of path without its folder ('\\' or '/') and without its extension (from its last '.'),
// searched character by character as above.
std::string fnFileTitle(std::string_view path, LeadBytePredicate isLeadByte);

// Whether a byte starts a two-byte character in the system's ANSI code page: the rule every search in a text
// of the programs steps by. None does in UTF-8 (code page 65001), whose bytes beyond ASCII are all 0x80 or above.
// Windows only (PathText_win.cpp); the functions above take it, or null, as their LeadBytePredicate.
bool fnIsLeadByte(unsigned char byte);
