// Settings-file encodings: 8-bit text as it is, or UTF-16 with a byte-order mark, carried as UTF-8 in between.
#include "SettingsEncoding.h"

#include <cstdint>

namespace nimbrel {
namespace {

// Splits the code point into six-bit groups, highest first, behind a lead byte that carries the
// sequence length: 0x20AC becomes E2 82 AC. The range is not checked here; the decoder has already
// joined surrogate pairs and refused lone ones.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUnit(std::string& out, uint16_t unit, bool bigEndian) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

// The next code point of UTF-8 text that this file's own decoder produced, or that the 8-bit writer added
// (ASCII); a byte that starts no valid sequence stands for itself, so nothing is ever dropped.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    // The count of leading one bits gives the length; 0 marks a continuation byte or a lead of F8
    // and above.
    size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length <= 1 || i + length > text.size()) {
        ++i;
        return b;
    }
    // Keeps only the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2,
    // 3 and 4.
    uint32_t cp = b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        // A broken sequence gives up only its first byte, so the bytes after it are examined again
        // on their own.
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

}  // namespace

std::optional<DecodedSettings> fnDecodeSettingsText(std::string_view bytes) {
    DecodedSettings decoded;
    const bool le = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    const bool be = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
    if (!le && !be) {
        // Without a mark, a NUL byte means this is not plain 8-bit text, as with UTF-16 saved
        // without its mark; the caller then gets no text at all.
        if (bytes.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        decoded.text = std::string(bytes);
        return decoded;
    }
    decoded.encoding = le ? SettingsEncoding::Utf16Le : SettingsEncoding::Utf16Be;
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto unitAt = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<uint16_t>(le ? (b << 8) | a : (a << 8) | b);
    };
    decoded.text.reserve(bytes.size());
    // Starts behind the byte-order mark, which stays out of the text; the encoder writes it back.
    for (size_t i = 2; i < bytes.size(); i += 2) {
        const uint16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs another whole unit behind it, at i + 2 and i + 3.
            if (i + 3 >= bytes.size()) {
                return std::nullopt;
            }
            const uint16_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) =
            // 0x1F600.
            AppendUtf8(decoded.text, 0x10000 + ((static_cast<uint32_t>(unit - 0xD800) << 10) | (low - 0xDC00)));
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            AppendUtf8(decoded.text, unit);
        }
    }
    return decoded;
}

std::string fnEncodeSettingsText(SettingsEncoding encoding, std::string_view text) {
    if (encoding == SettingsEncoding::Bytes) {
        return std::string(text);
    }
    const bool bigEndian = encoding == SettingsEncoding::Utf16Be;
    std::string out;
    // Enough for any input: one to three UTF-8 bytes become one unit, four become at most two.
    out.reserve(2 + text.size() * 2);
    AppendUnit(out, 0xFEFF, bigEndian);
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextCodePoint(text, i);
        // The decoder's surrogate arithmetic in reverse: 0x1F600 leaves 0xF600, which splits into
        // D83D and DE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            AppendUnit(out, static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)), bigEndian);
            AppendUnit(out, static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), bigEndian);
        } else {
            // A four-byte sequence can hold values above 0x10FFFF, which UTF-16 cannot express;
            // they become the replacement character.
            AppendUnit(out, static_cast<uint16_t>(cp <= 0xFFFF ? cp : 0xFFFD), bigEndian);
        }
    }
    return out;
}

}  // namespace nimbrel
