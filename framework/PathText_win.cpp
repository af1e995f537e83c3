// The ANSI code page's lead-byte test that the path texts step by (PathText.h), from the system.
#include "PathText.h"

#include <windows.h>

bool fnIsLeadByte(unsigned char byte) {
    // Where the system's code page is UTF-8, every byte of a character beyond ASCII is 0x80 or above: stepping byte
    // by byte never takes part of one for a backslash, while stepping over a following byte could swallow a real
    // backslash after a stray lead byte.
    return GetACP() != CP_UTF8 && IsDBCSLeadByte(byte) != FALSE;
}
