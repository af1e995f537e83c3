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

// The command line that starts program (a full path, which holds no double quote) with the arguments written after
// the name in commandLine: the path in quotes, then the tail, so that the program reads the arguments as typed.
template <class Char>
std::basic_string<Char> fnChildCommandLine(const std::basic_string<Char>& program,
                                           const std::basic_string<Char>& commandLine) {
    std::basic_string<Char> line(1, Char('"'));
    line += program;
    line += Char('"');
    const std::basic_string<Char> tail = fnArgumentTail(commandLine);
    if (!tail.empty()) {
        line += Char(' ');
        line += tail;
    }
    return line;
}
