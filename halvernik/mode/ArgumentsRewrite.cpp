// Rewrite of the task definition's Arguments lines (portable: no windows.h).
#include "ArgumentsRewrite.h"

namespace {
// Edits a task definition as plain 8-bit text, in two separate passes that share no state between
// calls. fnRewriteDefinition works line by line: it swaps the text after a known start tag for the
// folder or the account, which goes through ForEachCharacter with the caller's decoder and comes
// out as pure ASCII. fnDisableTriggers works tag by tag: ReadTag cuts out each piece of markup,
// and a nesting depth tells a trigger from its children. Both build a new string and leave their
// input as it was.
const char kStartTag[] = "<Arguments>";
const char kEndTag[] = "</Arguments>";
const char kUserIdStartTag[] = "<UserId>";
const char kUserIdEndTag[] = "</UserId>";
}  // namespace

namespace {

const char32_t kReplacementCharacter = 0xFFFD;

// Calls each(codePoint or nothing, bytes) for every character of text; a sequence that names no character
// advances by one byte.
template <typename Each>
void ForEachCharacter(const std::string& text, const AnsiDecoder& decode, Each each) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Without the cast a signed char such as 0xDC would be negative, pass the ASCII test below
        // and never reach the decoder.
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            each(std::optional<char32_t>(byte), text.substr(at, 1));
            ++at;
            continue;
        }
        const std::optional<AnsiChar> decoded = decode ? decode(text.data() + at, text.size() - at) : std::nullopt;
        // A decoder's answer is used only if it moves forward and stays inside the text; a length
        // of 0 would keep the loop on the same byte forever.
        if (!decoded || decoded->length == 0 || decoded->length > text.size() - at) {
            each(std::optional<char32_t>(), text.substr(at, 1));
            ++at;
            continue;
        }
        each(std::optional<char32_t>(decoded->codePoint), text.substr(at, decoded->length));
        // Stepping over the whole character keeps the second byte of a double-byte character,
        // which may be below 0x80, from being read as an ASCII character of its own.
        at += decoded->length;
    }
}

// Takes the lowest four bits each round and puts their digit in front: 0xDC gives "C", then "DC",
// and so &#xDC;.
std::string CharacterReference(char32_t codePoint) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[codePoint & 0xF]);
        codePoint >>= 4;
    } while (codePoint != 0);
    if (digits.size() < 2) {
        digits.insert(digits.begin(), '0');
    }
    return "&#x" + digits + ";";
}

// Code points that XML 1.0 allows in a document.
bool IsXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

// Takes the length and the top bits from the lead byte, then adds six bits for each continuation
// byte: C3 9C gives 0x03, then 0x03 << 6 | 0x1C = 0xDC, length 2. Reads bytes[0] unconditionally,
// so at least one byte must be available.
std::optional<AnsiChar> fnDecodeUtf8(const char* bytes, std::size_t available) {
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else if (lead >= 0x80) {
        return std::nullopt;  // a continuation byte, or a lead byte that only starts overlong or too large forms
    }
    // Must come before the loop, which reads up to bytes[length - 1].
    if (length > available) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = c << 6 | (next & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. E0 80 80 has valid
    // continuation bytes but yields 0, below 0x800, and is refused as overlong; F4 90 80 80 yields
    // 0x110000 and fails the upper limit.
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    return AnsiChar{c, length};
}

// Quotes stay as they are, since XML needs them escaped only in attribute values; the result is
// therefore meant for element text, not for an attribute.
std::string fnXmlEscapeText(const std::string& text, const AnsiDecoder& decode) {
    std::string out;
    out.reserve(text.size());
    ForEachCharacter(text, decode, [&out](std::optional<char32_t> c, const std::string& bytes) {
        // Tested first, because the branches below read *c. It also catches ASCII control
        // characters such as 0x01, which XML 1.0 does not allow even as a reference.
        if (!c || !IsXmlCharacter(*c)) {
            out += CharacterReference(kReplacementCharacter);
        } else if (*c == '&') {
            out += "&amp;";
        } else if (*c == '<') {
            out += "&lt;";
        } else if (*c == '>') {
            out += "&gt;";
        } else if (*c >= 0x80) {
            out += CharacterReference(*c);
        } else {
            out += bytes;
        }
    });
    return out;
}

// Uses the same test as the replacement branch of fnXmlEscapeText, so true means that function
// would substitute nothing. The two conditions must change together. An empty folder fits.
bool fnFolderFitsDefinition(const std::string& folder, const AnsiDecoder& decode) {
    bool fits = true;
    ForEachCharacter(folder, decode, [&fits](std::optional<char32_t> c, const std::string&) {
        if (!c || !IsXmlCharacter(*c)) {
            fits = false;
        }
    });
    return fits;
}

// The program name follows the folder directly, so the folder must end with its separator:
// C:\Tools without one would give C:\ToolsHalvernik.exe.
std::string fnArgumentsText(const std::string& folder, const AnsiDecoder& decode) {
    // The task scheduler unescapes the element text, so the launcher sees the folder as it is.
    return " /file:\"" + fnXmlEscapeText(folder, decode) + "Halvernik.exe\"";
}

bool fnRewriteArgumentsLine(std::string& line, const std::string& folder, const AnsiDecoder& decode) {
    const std::string::size_type at = line.find(kStartTag);
    if (at == std::string::npos) {
        return false;
    }
    // sizeof counts the terminating zero, hence the - 1: the tag has 11 characters and the array
    // 12. The cut also removes the old end tag, which is why a new one is appended.
    line.erase(at + sizeof(kStartTag) - 1);
    line += fnArgumentsText(folder, decode);
    line += kEndTag;
    return true;
}

bool fnRewriteUserIdLine(std::string& line, const std::string& account, const AnsiDecoder& decode) {
    const std::string::size_type at = line.find(kUserIdStartTag);
    // The second test matters to a direct caller; fnRewriteDefinition has already handled a line
    // with an Arguments tag before it gets here.
    if (at == std::string::npos || line.find(kStartTag) != std::string::npos) {
        return false;
    }
    line.erase(at + sizeof(kUserIdStartTag) - 1);
    line += fnXmlEscapeText(account, decode);
    line += kUserIdEndTag;
    return true;
}

std::string fnRewriteDefinition(const std::string& text, const std::string& folder, const std::string& account,
                                const AnsiDecoder& decode, std::vector<std::string>* rewrittenLines) {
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
        // The lineEnd > begin test keeps an empty first line from reading the character before the
        // start of the text.
        if (!lastWithoutEnd && lineEnd > begin && text[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        std::string line = text.substr(begin, lineEnd - begin);
        // The order decides for a line holding both tags: once the Arguments rewrite succeeds, the
        // UserId one is not tried. An empty account leaves the UserId lines with their old text.
        const bool rewritten = fnRewriteArgumentsLine(line, folder, decode) ||
                               (!account.empty() && fnRewriteUserIdLine(line, account, decode));
        if (rewritten && rewrittenLines) {
            rewrittenLines->push_back(line);
        }
        out += line;
        out += "\r\n";
        // After a final LF, end + 1 equals text.size(), so no extra empty line follows: "a\n" is
        // one line, while "a\nb" becomes "a\r\nb\r\n".
        begin = lastWithoutEnd ? text.size() : end + 1;
    }
    return out;
}

namespace {

// kEmpty is a self-closed tag: it opens and closes at once, so it leaves the nesting depth
// unchanged.
enum class TagKind { kStart, kEnd, kEmpty, kOther };

// Comparisons use name, so a prefixed t:Triggers is still recognised; qualified is kept to write
// an end tag that matches the start tag. Both are empty for kOther.
struct Tag {
    std::size_t end;        // one past its '>'
    std::string name;       // without a namespace prefix
    std::string qualified;  // as written
    TagKind kind;
};

// The markup that starts at text[at] ('<'); no value when it never ends. Comments, character data sections and
// processing instructions are kOther, so that a "<Triggers>" inside them counts for nothing.
std::optional<Tag> ReadTag(const std::string& text, std::size_t at) {
    // The bare "<!" must stay last: it matches the start of a comment or a CDATA section too, and
    // would end it at the first '>' inside.
    const struct {
        const char* open;
        const char* close;
    } others[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
    for (const auto& other : others) {
        const std::string open(other.open);
        if (text.compare(at, open.size(), open) == 0) {
            const std::size_t close = text.find(other.close, at + open.size());
            if (close == std::string::npos) {
                return std::nullopt;
            }
            return Tag{close + std::string(other.close).size(), std::string(), std::string(), TagKind::kOther};
        }
    }
    // A '>' inside a quoted attribute value does not end the tag.
    char quote = 0;
    std::size_t i = at + 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // Only the quote character that opened the value closes it, so an apostrophe within
            // double quotes changes nothing.
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    const bool endTag = text[at + 1] == '/';
    const std::size_t nameBegin = at + 1 + (endTag ? 1 : 0);
    std::size_t nameEnd = nameBegin;
    while (nameEnd < i && text[nameEnd] != '/' && text[nameEnd] != ' ' && text[nameEnd] != '\t' &&
           text[nameEnd] != '\r' && text[nameEnd] != '\n') {
        ++nameEnd;
    }
    const std::string qualified = text.substr(nameBegin, nameEnd - nameBegin);
    const std::size_t colon = qualified.rfind(':');
    const std::string name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
    const TagKind kind = endTag ? TagKind::kEnd : text[i - 1] == '/' ? TagKind::kEmpty : TagKind::kStart;
    return Tag{i + 1, name, qualified, kind};
}

const char kDisabled[] = "<Enabled>false</Enabled>";

}  // namespace

// Copies the text piece by piece and changes only what lies inside Triggers. For a LogonTrigger
// with Enabled set to true, the trigger's start tag takes depth to 1, Enabled writes "false",
// takes depth to 2 and starts skipping, the old "true" is dropped, and the end tag brings depth
// back to 1 and is copied.
std::optional<std::string> fnDisableTriggers(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 64);
    bool inTriggers = false;
    int depth = 0;                   // inside <Triggers>: 1 within a trigger, 2 and more within its children
    std::size_t triggerContent = 0;  // where in out the open trigger's children begin
    bool triggerHasEnabled = false;
    bool skipping = false;  // inside an <Enabled> of a trigger: its old text is dropped
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('<', at);
        if (open == std::string::npos) {
            if (!skipping) {
                out.append(text, at, std::string::npos);
            }
            break;
        }
        if (!skipping) {
            out.append(text, at, open - at);
        }
        const std::optional<Tag> tag = ReadTag(text, open);
        if (!tag) {
            return std::nullopt;
        }
        const std::string markup = text.substr(open, tag->end - open);
        at = tag->end;
        if (tag->kind == TagKind::kOther) {
            if (!skipping) {
                out += markup;
            }
            continue;
        }
        if (!inTriggers) {
            out += markup;
            // Only a start tag enters the triggers; a self-closed Triggers has no children to
            // disable and is just copied.
            inTriggers = tag->kind == TagKind::kStart && tag->name == "Triggers";
            depth = 0;
            continue;
        }
        if (skipping) {
            // Nested elements are counted so that skipping stops at the end tag of Enabled itself,
            // the one that returns depth to 1, and not at that of an element within it.
            depth += tag->kind == TagKind::kStart ? 1 : tag->kind == TagKind::kEnd ? -1 : 0;
            if (depth == 1) {
                skipping = false;
                out += markup;
            }
            continue;
        }
        switch (tag->kind) {
            case TagKind::kStart:
                out += markup;
                if (depth == 0) {
                    // Taken after the start tag was appended, so it marks the place of the first
                    // child. It stays valid because out only grows at its end until the trigger
                    // closes.
                    triggerContent = out.size();
                    triggerHasEnabled = false;
                } else if (depth == 1 && tag->name == "Enabled") {
                    out += "false";
                    triggerHasEnabled = true;
                    skipping = true;
                }
                ++depth;
                break;
            case TagKind::kEmpty:
                if (depth == 0) {
                    // <BootTrigger/> becomes <BootTrigger>...</BootTrigger>, its attributes kept.
                    out += markup.substr(0, markup.size() - 2) + ">" + kDisabled + "</" + tag->qualified + ">";
                } else if (depth == 1 && tag->name == "Enabled") {
                    out += kDisabled;
                    triggerHasEnabled = true;
                } else {
                    out += markup;
                }
                break;
            case TagKind::kEnd:
                // With no trigger open, an end tag can only be the one that closes Triggers, so
                // its name is not compared.
                if (depth == 0) {
                    inTriggers = false;
                } else if (depth == 1 && !triggerHasEnabled) {
                    // Known only now, when all children have been seen; the insert goes back to
                    // the remembered place and must precede the copying of the end tag.
                    out.insert(triggerContent, kDisabled);
                }
                out += markup;
                depth = depth > 0 ? depth - 1 : 0;
                break;
            case TagKind::kOther:
                break;
        }
    }
    // The text ran out before Triggers was closed, possibly in the middle of a trigger or a
    // skipped Enabled, so the partial result is withheld.
    if (inTriggers) {
        return std::nullopt;
    }
    return out;
}
