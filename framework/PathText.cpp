// Folder and file-name parts of 8-bit paths, character by character in the ANSI code page.
#include "PathText.h"

namespace {

// Offset just past the last character of text that is one of marks; 0 when there is none.
std::size_t AfterLastOf(std::string_view text, std::string_view marks, LeadBytePredicate isLeadByte) {
    std::size_t after = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // A lead byte cut off at the end of the text stands alone.
        if (isLeadByte && isLeadByte(byte) && i + 1 < text.size()) {
            i += 2;
            continue;
        }
        if (marks.find(static_cast<char>(byte)) != std::string_view::npos) {
            after = i + 1;
        }
        ++i;
    }
    return after;
}

}  // namespace

std::size_t fnFolderLength(std::string_view path, std::string_view separators, LeadBytePredicate isLeadByte) {
    return AfterLastOf(path, separators, isLeadByte);
}

std::string fnFileTitle(std::string_view path, LeadBytePredicate isLeadByte) {
    std::string_view name = path.substr(AfterLastOf(path, "\\/", isLeadByte));
    const std::size_t afterDot = AfterLastOf(name, ".", isLeadByte);
    if (afterDot != 0) {
        name = name.substr(0, afterDot - 1);
    }
    return std::string(name);
}
