// Rewrite of the task definition's Arguments lines (portable: no windows.h).
#include "ArgumentsRewrite.h"

namespace {
const char kStartTag[] = "<Arguments>";
const char kEndTag[] = "</Arguments>";
}  // namespace

std::string fnXmlEscapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string fnArgumentsText(const std::string& folder) {
    // The task scheduler unescapes the element text, so the launcher sees the folder as it is.
    return " /file:\"" + fnXmlEscapeText(folder) + "Halvernik.exe\"";
}

bool fnRewriteArgumentsLine(std::string& line, const std::string& folder) {
    const std::string::size_type at = line.find(kStartTag);
    if (at == std::string::npos) {
        return false;
    }
    line.erase(at + sizeof(kStartTag) - 1);
    line += fnArgumentsText(folder);
    line += kEndTag;
    return true;
}

std::string fnRewriteDefinition(const std::string& text, const std::string& folder,
                                std::vector<std::string>* rewrittenLines) {
    std::string out;
    out.reserve(text.size() + 256);
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        std::string::size_type end = text.find('\n', begin);
        const bool lastWithoutEnd = end == std::string::npos;
        if (lastWithoutEnd) {
            end = text.size();
        }
        std::string::size_type lineEnd = end;
        if (!lastWithoutEnd && lineEnd > begin && text[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        std::string line = text.substr(begin, lineEnd - begin);
        if (fnRewriteArgumentsLine(line, folder) && rewrittenLines) {
            rewrittenLines->push_back(line);
        }
        out += line;
        out += "\r\n";
        begin = lastWithoutEnd ? text.size() : end + 1;
    }
    return out;
}
