// Text for a console, a file or a pipe: the one writer of Halvernik's command line and of its console twin.
// This file never includes windows.h: the line relay is portable (ConsoleText.cpp, built natively too); the
// writing and the code pages are the system's (ConsoleText_win.cpp).
#pragma once

#include <cstddef>
#include <string>

// The environment variable that Halvernik.com sets for the Halvernik.exe it starts, with kRelayUtf8 as its value:
// Halvernik.exe then writes UTF-8 into the pipe it was given, and the twin relays it to its console, file or pipe.
extern const char kRelayVariable[];
extern const char kRelayUtf8[];

// What a pipe brings in pieces of any size, handed on in whole lines: a piece may end inside a line, or inside a
// character of UTF-8, and a line handed on whole is converted whole and never cut by a line written meanwhile.
class LineRelay {
public:
    // An unfinished line is kept up to this size; past it, its whole characters go on without waiting for its end.
    static constexpr std::size_t kMostKept = 64 * 1024;

    // Adds what a read brought; returns the lines finished so far, each with its "\n", and keeps the rest (a line
    // past kMostKept: all but a character of UTF-8 still unfinished at its end).
    std::string Take(const char* data, std::size_t size);
    // What is left after the last "\n" (the writer ended without one); empty afterwards.
    std::string Rest();

private:
    std::string m_pending;
};

// The console's output code page (GetConsoleOutputCP), the OEM code page for a process without a console: cmd and
// PowerShell ([Console]::OutputEncoding) read what a program prints into a file or a pipe in it.
unsigned fnOutputCodePage();

// Text of a code page as UTF-16, and back. Widening never loses a byte: where the code page cannot read the text,
// each byte stands for the Latin-1 character of its value. Narrowing turns a character the code page lacks into
// its best fit or '?', as a console shows it.
std::wstring fnWidened(unsigned codePage, const std::string& text);
std::string fnNarrowed(unsigned codePage, const std::wstring& wide);

// Writes the whole text to handle (a HANDLE; null: nowhere): a console gets it through WriteConsoleW, so that every
// character shows whatever its code page; a file or a pipe gets it in fnOutputCodePage(). False when a write failed.
bool fnWriteText(void* handle, const std::wstring& text);
