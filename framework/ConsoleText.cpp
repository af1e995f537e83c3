// The console writer's portable part: whole lines out of a pipe's pieces.
#include "ConsoleText.h"

const char kRelayVariable[] = "HALVERNIK_RELAY";
const char kRelayUtf8[] = "UTF-8";

namespace {

// The length of text without a character of UTF-8 whose bytes have not all come yet. A lead byte tells how many
// follow (110xxxxx one, 1110xxxx two, 11110xxx three); bytes that are no UTF-8 at all are handed on as they are.
std::size_t WholeCharacters(const std::string& text) {
    const std::size_t n = text.size();
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0u) == 0x80u) {
            continue;  // a continuation byte: its lead is further back
        }
        const std::size_t length = (c & 0xE0u) == 0xC0u ? 2 : (c & 0xF0u) == 0xE0u ? 3 : (c & 0xF8u) == 0xF0u ? 4 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

}  // namespace

std::string LineRelay::Take(const char* data, std::size_t size) {
    m_pending.append(data, size);
    const std::size_t end = m_pending.rfind('\n');
    std::size_t taken = end == std::string::npos ? 0 : end + 1;
    if (m_pending.size() - taken > kMostKept) {
        taken = WholeCharacters(m_pending);
    }
    std::string lines = m_pending.substr(0, taken);
    m_pending.erase(0, taken);
    return lines;
}

std::string LineRelay::Rest() {
    std::string rest;
    rest.swap(m_pending);
    return rest;
}
