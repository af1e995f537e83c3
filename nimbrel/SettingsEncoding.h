// Settings-file encodings: 8-bit text as it is, or UTF-16 with a byte-order mark (portable, no Win32).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

enum class SettingsEncoding { Bytes, Utf16Le, Utf16Be };

struct DecodedSettings {
    SettingsEncoding encoding = SettingsEncoding::Bytes;
    // Bytes: the file as it is. UTF-16: its text as UTF-8 without the byte-order mark, so that the 8-bit
    // reader and writer work on it and every character an editor saved comes back on the way out.
    std::string text;
};

// The file's text. UTF-16 is recognised by its byte-order mark (FF FE little-endian, FE FF big-endian), which is
// how editors save it. Empty optional for a file that is neither: NUL bytes without such a mark (UTF-16 saved
// without one), or UTF-16 that does not decode (odd length, a broken surrogate pair). Such a file is refused
// rather than read as if it held no keys.
std::optional<DecodedSettings> fnDecodeSettingsText(std::string_view bytes);

// The bytes to store for text in the file's encoding: UTF-16 gets its byte-order mark back.
std::string fnEncodeSettingsText(SettingsEncoding encoding, std::string_view text);

}  // namespace nimbrel
