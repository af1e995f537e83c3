// Adapter texts: hex and dashed hardware address, description match (portable).
#include "MacText.h"

#include <cstring>

namespace {

const char kUsbEthernetMark[] = "ASIX AX881";

std::size_t BoundedLength(const char* text, std::size_t size) {
    const void* nul = std::memchr(text, '\0', size);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
}

}  // namespace

void fnAppendMacHex(char* out, std::size_t outSize, const unsigned char* address, std::size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    if (!out || outSize == 0) return;
    std::size_t used = BoundedLength(out, outSize);
    if (used == outSize) {  // not terminated: nothing to append to
        out[outSize - 1] = '\0';
        return;
    }
    for (std::size_t i = 0; i < length && used + 2 < outSize; ++i) {
        out[used++] = kDigits[address[i] >> 4];
        out[used++] = kDigits[address[i] & 0x0F];
    }
    out[used] = '\0';
}

void fnJoinMacText(const char* hex, char* out, std::size_t outSize) {
    if (!out || outSize == 0) return;
    out[0] = '\0';
    if (!hex) return;
    const std::size_t length = std::strlen(hex);
    std::size_t used = 0;
    for (std::size_t pos = 0; pos < length; pos += 2) {
        const std::size_t pair = length - pos < 2 ? length - pos : 2;
        const bool last = pos + pair >= length;
        const std::size_t need = pair + (last ? 0 : 1);
        if (used + need >= outSize) break;  // only whole pieces, so the text never ends in half a pair
        std::memcpy(out + used, hex + pos, pair);
        used += pair;
        if (!last) out[used++] = '-';
    }
    if (used > 0 && out[used - 1] == '-') --used;  // cut short by the bound: no dangling separator
    out[used] = '\0';
}

bool fnIsUsbEthernetAdapter(const char* description, std::size_t size, LeadBytePredicate isLeadByte) {
    if (!description) return false;
    const std::size_t length = BoundedLength(description, size);
    const std::size_t markLength = sizeof(kUsbEthernetMark) - 1;
    for (std::size_t i = 0; i + markLength <= length;) {
        if (std::memcmp(description + i, kUsbEthernetMark, markLength) == 0) return true;
        const bool twoBytes = isLeadByte && isLeadByte(static_cast<unsigned char>(description[i])) && i + 1 < length;
        i += twoBytes ? 2 : 1;
    }
    return false;
}

void fnCopyBounded(char* dst, std::size_t dstSize, const char* src, std::size_t srcSize) {
    if (!dst || dstSize == 0) return;
    std::size_t n = src ? BoundedLength(src, srcSize) : 0;
    if (n > dstSize - 1) n = dstSize - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
}
