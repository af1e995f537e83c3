// The arguments of a Windows command line after the program's own name, kept exactly as they were written.
// This file never includes windows.h; it is also built natively under sanitizers.
#pragma once

#include <string>

// What follows the program's name, which ends at the first blank or tab outside double quotes (each quote opens or
// closes a quoted part; the C runtime reads the first argument so, without any escapes); the blanks and tabs after
// it go too. Everything else is kept character for character, so that the program started with it sees the same
// arguments.
template <class Char>
std::basic_string<Char> fnArgumentTail(const std::basic_string<Char>& commandLine) {
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    bool quoted = false;
    for (; i < n && (quoted || (commandLine[i] != Char(' ') && commandLine[i] != Char('\t'))); ++i) {
        if (commandLine[i] == Char('"')) {
            quoted = !quoted;
        }
    }
    while (i < n && (commandLine[i] == Char(' ') || commandLine[i] == Char('\t'))) {
        ++i;
    }
    return commandLine.substr(i);
}
