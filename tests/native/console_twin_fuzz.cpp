// Fuzz target over what the console twin takes in: the command line an agent or a prompt hands it, and the pieces
// Halvernik.exe's pipe brings. The first byte picks which. Properties besides "no crash": the tail is the command
// line's end, starts no blank, and the command line that starts Halvernik.exe gives it the very arguments that
// followed the twin's name (split as the C runtime splits them); the relay hands on every byte once, in order, in
// whole lines while a line stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/ArgumentTail.h"
#include "framework/ConsoleText.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The arguments of a command line as Microsoft's "Parsing C++ command-line arguments" page gives the rules, written
// apart from the code under test: the program's name ends at a blank or tab outside double quotes and knows no
// escapes; after it, 2n backslashes before a quote are n and the quote opens or closes a quoted part, 2n+1 are n and
// a literal quote, other backslashes are themselves, and "" inside a quoted part is a literal quote.
template <class Char>
std::vector<std::basic_string<Char>> Split(const std::basic_string<Char>& line) {
    std::vector<std::basic_string<Char>> arguments(1);
    std::size_t i = 0;
    const std::size_t n = line.size();
    bool quoted = false;
    for (; i < n && (quoted || (line[i] != Char(' ') && line[i] != Char('\t'))); ++i) {
        if (line[i] == Char('"')) {
            quoted = !quoted;
        } else {
            arguments[0] += line[i];
        }
    }
    quoted = false;
    bool inArgument = false;
    while (i < n) {
        const Char c = line[i];
        if (!quoted && (c == Char(' ') || c == Char('\t'))) {
            inArgument = false;
            ++i;
            continue;
        }
        if (!inArgument) {
            arguments.emplace_back();
            inArgument = true;
        }
        if (c == Char('\\')) {
            std::size_t slashes = 0;
            while (i < n && line[i] == Char('\\')) {
                ++slashes;
                ++i;
            }
            if (i < n && line[i] == Char('"')) {
                arguments.back().append(slashes / 2, Char('\\'));
                if (slashes % 2 == 1) {
                    arguments.back() += Char('"');
                    ++i;
                }
            } else {
                arguments.back().append(slashes, Char('\\'));
            }
            continue;
        }
        if (c == Char('"')) {
            if (quoted && i + 1 < n && line[i + 1] == Char('"')) {
                arguments.back() += Char('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        arguments.back() += c;
        ++i;
    }
    return arguments;
}

template <class Char>
void CheckTail(const std::basic_string<Char>& line) {
    const std::basic_string<Char> tail = fnArgumentTail(line);
    Check(tail.size() <= line.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0);
    Check(tail.empty() || (tail[0] != Char(' ') && tail[0] != Char('\t')));
    const std::string path = "C:\\Program Files (x86)\\Halvernik\\Halvernik.exe";
    const std::basic_string<Char> program(path.begin(), path.end());
    const std::basic_string<Char> child = fnChildCommandLine(program, line);
    const auto typed = Split(line);
    const auto started = Split(child);
    Check(started[0] == program);
    Check(std::vector<std::basic_string<Char>>(typed.begin() + 1, typed.end()) ==
          std::vector<std::basic_string<Char>>(started.begin() + 1, started.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            CheckTail(std::string(input.c_str()));  // a command line ends at its zero
            break;
        }
        case 1: {
            // The wide command line (GetCommandLineW): two bytes a unit, surrogate halves and all.
            std::u16string wide;
            for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
                const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(input[i]) |
                                                            (static_cast<unsigned char>(input[i + 1]) << 8));
                if (unit == 0) {
                    break;
                }
                wide += unit;
            }
            CheckTail(wide);
            break;
        }
        default: {
            // The pipe's pieces: each byte below 16 cuts a read there (dropped from the text), so the reads come in
            // any sizes; a long text runs past the relay's bound.
            LineRelay relay;
            std::string sent;
            std::string handed;
            std::string read;
            const std::size_t repeat = input.empty() ? 1 : 1 + static_cast<unsigned char>(input[0]) % 8;
            for (std::size_t r = 0; r < repeat; ++r) {
                for (std::size_t i = 1; i <= input.size(); ++i) {
                    if (i == input.size() || static_cast<unsigned char>(input[i]) < 16) {
                        sent += read;
                        const std::string lines = relay.Take(read.data(), read.size());
                        // Whole lines, unless what was kept had grown past the bound.
                        Check(lines.empty() || lines.back() == '\n' ||
                              sent.size() - handed.size() > LineRelay::kMostKept);
                        handed += lines;
                        read.clear();
                    } else {
                        read += input[i];
                    }
                }
                if (input.size() > 1) {
                    // Copies of the input make a line longer than the bound now and then.
                    read.append(LineRelay::kMostKept / 4, input[1] == '\n' ? 'x' : input[1]);
                }
            }
            sent += read;
            handed += relay.Take(read.data(), read.size());
            handed += relay.Rest();
            Check(handed == sent);
            break;
        }
    }
    return 0;
}
