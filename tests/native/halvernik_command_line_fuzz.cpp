// Fuzz target for the command line's parser and its UTF-16 arguments: any arguments, any bytes. Properties besides
// "no crash": a request that is not refused takes nothing beyond ASCII but the report's path, which is valid UTF-8
// and the end of one of its arguments; a refusal says why in valid UTF-8; /json is seen wherever it was written; and
// UTF-16 arguments come back from UTF-8 unit for unit, or are refused when they are no Unicode text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "halvernik/app/CommandLine.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool Ascii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool ValidUtf8(const std::string& text) {
    std::u16string ignored;
    return fnUtf16FromUtf8(text, &ignored);
}

bool LoneSurrogate(const std::u16string& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

bool JsonWord(const std::string& argument) {
    if (argument.size() != 5 || (argument[0] != '/' && argument[0] != '-')) {
        return false;
    }
    std::string word;
    for (std::size_t i = 1; i < argument.size(); ++i) {
        const char c = argument[i];
        word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return word == "json";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        // UTF-16 units, two bytes each, as CommandLineToArgvW hands them over.
        std::u16string units;
        for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
            units += static_cast<char16_t>(static_cast<unsigned char>(input[i]) |
                                           static_cast<unsigned char>(input[i + 1]) << 8);
        }
        const std::string utf8 = fnArgumentFromUtf16(units);
        std::u16string back;
        const bool valid = fnUtf16FromUtf8(utf8, &back);
        Check(valid == !LoneSurrogate(units));
        Check(!valid || back == units);
        // Whatever the units, the parser gets bytes it either takes or refuses with a reason.
        const CommandRequest request = fnParseCommandLine({"/collect:" + utf8});
        const bool taken = request.action == CommandAction::kCollect && request.reportFile == utf8;
        const bool emptyRefused = utf8.empty() && request.action == CommandAction::kUsage;
        Check(valid ? taken || emptyRefused : request.action == CommandAction::kUsage);
        return 0;
    }
    // Arguments separated by a zero byte, as an argument holds none.
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(input.substr(start, end - start));
    }
    arguments.push_back(input.substr(start));

    const CommandRequest request = fnParseCommandLine(arguments);
    const bool anyJson = [&] {
        for (const std::string& argument : arguments) {
            if (JsonWord(argument)) {
                return true;
            }
        }
        return false;
    }();
    switch (request.action) {
        case CommandAction::kWindow:
            Check(request.problem.empty() && !request.json);
            break;
        case CommandAction::kUsage:
            Check(!request.problem.empty() && ValidUtf8(request.problem));
            Check(request.json == anyJson);
            break;
        default: {
            Check(request.problem.empty() && request.json == anyJson);
            Check(request.waitSeconds >= 0 && request.waitSeconds <= kMaxWaitSeconds);
            bool pathFound = request.reportFile.empty();
            for (const std::string& argument : arguments) {
                const bool isPath = !request.reportFile.empty() && argument.size() > request.reportFile.size() &&
                                    argument.compare(argument.size() - request.reportFile.size(),
                                                     std::string::npos, request.reportFile) == 0;
                pathFound = pathFound || isPath;
                Check(Ascii(argument) || isPath);
            }
            Check(pathFound && ValidUtf8(request.reportFile));
            Check(request.action == CommandAction::kCollect || request.reportFile.empty());
        }
    }
    // The same arguments read the same way twice.
    const CommandRequest again = fnParseCommandLine(arguments);
    Check(again.action == request.action && again.problem == request.problem &&
          again.reportFile == request.reportFile && again.json == request.json);
    return 0;
}
