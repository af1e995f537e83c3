// Ostivar's check and repair of a task definition (portable: no windows.h).
#include "TaskDefinition.h"

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

namespace {

// A small non-validating XML reader: enough to tell a well-formed task definition from a broken one.
// It never recurses (open elements live on a vector), so no input can exhaust the stack.
class Checker {
public:
    explicit Checker(const std::string& text) : s_(text) {}

    bool Run() {
        if (Starts("\xEF\xBB\xBF")) {
            pos_ = 3;
        }
        if (Starts("<?xml") && pos_ + 5 < s_.size() && IsSpace(s_[pos_ + 5])) {
            if (!Declaration()) {
                return false;
            }
        }
        if (!Misc()) {
            return false;
        }
        if (!Starts("<")) {
            return Fail(AtEnd() ? "no root element" : "text before the root element");
        }
        if (!Elements()) {
            return false;
        }
        if (!Misc()) {
            return false;
        }
        if (!AtEnd()) {
            return Fail("content after the root element");
        }
        if (!sawCommand_) {
            return Fail("no Task/Actions/Exec/Command element");
        }
        return true;
    }

    const std::string& Error() const { return error_; }
    // Byte range of the UTF-16 encoding attribute in the declaration (blanks before it included), if any.
    std::size_t Utf16AttrBegin() const { return utf16Begin_; }
    std::size_t Utf16AttrEnd() const { return utf16End_; }
    // The declaration's encoding name as written; empty when there is none.
    const std::string& DeclaredEncoding() const { return encoding_; }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsNameStart(char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
    }
    static bool IsNameChar(char c) {
        return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    // XML 1.0 allows no control characters but tab, CR and LF.
    static bool IsTextChar(char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 0x20 || u == '\t' || u == '\r' || u == '\n';
    }

    bool AtEnd() const { return pos_ >= s_.size(); }
    bool Starts(const char* lit) const { return s_.compare(pos_, std::strlen(lit), lit) == 0; }
    bool Fail(const std::string& why) {
        if (error_.empty()) {
            error_ = why + " (byte " + std::to_string(pos_) + ")";
        }
        return false;
    }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(s_[pos_])) {
            ++pos_;
        }
    }

    bool Name(std::string* name) {
        if (AtEnd() || !IsNameStart(s_[pos_])) {
            return Fail("name expected");
        }
        const std::size_t begin = pos_;
        while (!AtEnd() && IsNameChar(s_[pos_])) {
            ++pos_;
        }
        *name = s_.substr(begin, pos_ - begin);
        return true;
    }

    // &name; or &#N; or &#xH; at pos_ (which holds '&').
    bool Reference() {
        ++pos_;
        if (Starts("#x")) {
            pos_ += 2;
            const std::size_t begin = pos_;
            while (!AtEnd() && s_[pos_] && std::strchr("0123456789abcdefABCDEF", s_[pos_])) {
                ++pos_;
            }
            if (pos_ == begin) {
                return Fail("bad character reference");
            }
        } else if (Starts("#")) {
            ++pos_;
            const std::size_t begin = pos_;
            while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                ++pos_;
            }
            if (pos_ == begin) {
                return Fail("bad character reference");
            }
        } else {
            std::string name;
            if (!Name(&name)) {
                return false;
            }
            if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos") {
                return Fail("unknown entity &" + name + ";");
            }
        }
        if (AtEnd() || s_[pos_] != ';') {
            return Fail("reference without ';'");
        }
        ++pos_;
        return true;
    }

    bool AttributeValue(std::string* value) {
        if (AtEnd() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
            return Fail("quoted attribute value expected");
        }
        const char quote = s_[pos_++];
        const std::size_t begin = pos_;
        while (!AtEnd() && s_[pos_] != quote) {
            const char c = s_[pos_];
            if (c == '<' || !IsTextChar(c)) {
                return Fail("bad character in attribute value");
            }
            if (c == '&') {
                if (!Reference()) {
                    return false;
                }
            } else {
                ++pos_;
            }
        }
        if (AtEnd()) {
            return Fail("unterminated attribute value");
        }
        if (value) {
            *value = s_.substr(begin, pos_ - begin);
        }
        ++pos_;
        return true;
    }

    static bool IsUtf16Name(const std::string& v) {
        std::string upper;
        for (char c : v) {
            upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return upper == "UTF-16" || upper == "UTF-16LE" || upper == "UTF-16BE";
    }

    // <?xml version="..." [encoding="..."] [standalone="..."] ?>
    bool Declaration() {
        pos_ += 5;
        bool first = true;
        std::vector<std::string> seen;
        for (;;) {
            const std::size_t before = pos_;
            SkipSpace();
            if (Starts("?>")) {
                pos_ += 2;
                break;
            }
            if (pos_ == before) {
                return Fail(AtEnd() ? "unterminated XML declaration" : "blank expected in XML declaration");
            }
            std::string name, value;
            if (!Name(&name)) {
                return false;
            }
            SkipSpace();
            if (AtEnd() || s_[pos_] != '=') {
                return Fail("'=' expected in XML declaration");
            }
            ++pos_;
            SkipSpace();
            if (!AttributeValue(&value)) {
                return false;
            }
            if (first && name != "version") {
                return Fail("XML declaration must start with version");
            }
            if (name != "version" && name != "encoding" && name != "standalone") {
                return Fail("unknown attribute in XML declaration");
            }
            for (const std::string& n : seen) {
                if (n == name) {
                    return Fail("repeated attribute in XML declaration");
                }
            }
            seen.push_back(name);
            if (name == "encoding") {
                encoding_ = value;
            }
            if (name == "encoding" && IsUtf16Name(value)) {
                utf16Begin_ = before;
                utf16End_ = pos_;
            }
            first = false;
        }
        return true;
    }

    bool Comment() {
        pos_ += 4;
        const std::size_t end = s_.find("--", pos_);
        if (end == std::string::npos) {
            return Fail("unterminated comment");
        }
        if (end + 2 >= s_.size() || s_[end + 2] != '>') {
            pos_ = end;
            return Fail("'--' inside a comment");
        }
        for (std::size_t i = pos_; i < end; ++i) {
            if (!IsTextChar(s_[i])) {
                pos_ = i;
                return Fail("control character in comment");
            }
        }
        pos_ = end + 3;
        return true;
    }

    bool ProcessingInstruction() {
        pos_ += 2;
        std::string target;
        if (!Name(&target)) {
            return false;
        }
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l') {
            return Fail("misplaced XML declaration");
        }
        const std::size_t end = s_.find("?>", pos_);
        if (end == std::string::npos) {
            return Fail("unterminated processing instruction");
        }
        pos_ = end + 2;
        return true;
    }

    // Blanks, comments and processing instructions around the root element.
    bool Misc() {
        for (;;) {
            SkipSpace();
            if (Starts("<!--")) {
                if (!Comment()) {
                    return false;
                }
            } else if (Starts("<?")) {
                if (!ProcessingInstruction()) {
                    return false;
                }
            } else if (Starts("<!")) {
                return Fail("document type declarations are not accepted");
            } else {
                return true;
            }
        }
    }

    // Start tag at pos_ (which holds '<'); pushes it unless it is empty.
    bool StartTag() {
        ++pos_;
        std::string name;
        if (!Name(&name)) {
            return false;
        }
        std::set<std::string> attributes;
        for (;;) {
            const std::size_t before = pos_;
            SkipSpace();
            if (Starts("/>") || Starts(">")) {
                break;
            }
            if (pos_ == before) {
                return Fail(AtEnd() ? "unterminated start tag" : "blank expected between attributes");
            }
            std::string attribute;
            if (!Name(&attribute)) {
                return false;
            }
            if (!attributes.insert(attribute).second) {
                return Fail("repeated attribute " + attribute);
            }
            SkipSpace();
            if (AtEnd() || s_[pos_] != '=') {
                return Fail("'=' expected after attribute name");
            }
            ++pos_;
            SkipSpace();
            if (!AttributeValue(nullptr)) {
                return false;
            }
        }
        Opened(name);
        if (Starts("/>")) {
            pos_ += 2;
        } else {
            ++pos_;
            open_.push_back(name);
        }
        return true;
    }

    // Notes where the element stands, to find Task/Actions/Exec/Command.
    void Opened(const std::string& name) {
        if (open_.empty()) {
            rootIsTask_ = name == "Task";
        }
        if (rootIsTask_ && name == "Command" && open_.size() == 3 && open_[1] == "Actions" && open_[2] == "Exec") {
            sawCommand_ = true;
        }
    }

    bool EndTag() {
        pos_ += 2;
        std::string name;
        if (!Name(&name)) {
            return false;
        }
        SkipSpace();
        if (AtEnd() || s_[pos_] != '>') {
            return Fail("'>' expected in end tag");
        }
        if (open_.empty() || open_.back() != name) {
            return Fail("end tag </" + name + "> does not match");
        }
        open_.pop_back();
        ++pos_;
        return true;
    }

    // The root element and everything inside it.
    bool Elements() {
        if (!StartTag()) {
            return false;
        }
        if (!rootIsTask_) {
            return Fail("root element is not <Task>");
        }
        while (!open_.empty()) {
            if (AtEnd()) {
                return Fail("unclosed element <" + open_.back() + ">");
            }
            const char c = s_[pos_];
            if (c == '<') {
                if (Starts("</")) {
                    if (!EndTag()) {
                        return false;
                    }
                } else if (Starts("<!--")) {
                    if (!Comment()) {
                        return false;
                    }
                } else if (Starts("<![CDATA[")) {
                    const std::size_t end = s_.find("]]>", pos_ + 9);
                    if (end == std::string::npos) {
                        return Fail("unterminated CDATA section");
                    }
                    pos_ = end + 3;
                } else if (Starts("<?")) {
                    if (!ProcessingInstruction()) {
                        return false;
                    }
                } else if (Starts("<!")) {
                    return Fail("declaration inside an element");
                } else if (!StartTag()) {
                    return false;
                }
            } else if (c == '&') {
                if (!Reference()) {
                    return false;
                }
            } else if (Starts("]]>")) {
                return Fail("']]>' in text");
            } else if (!IsTextChar(c)) {
                return Fail("control character in text");
            } else {
                ++pos_;
            }
        }
        return true;
    }

    const std::string& s_;
    std::size_t pos_ = 0;
    std::vector<std::string> open_;
    bool rootIsTask_ = false;
    bool sawCommand_ = false;
    std::size_t utf16Begin_ = std::string::npos;
    std::size_t utf16End_ = std::string::npos;
    std::string encoding_;
    std::string error_;
};

// Offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms, no surrogates, nothing
// past U+10FFFF), or npos.
std::size_t FirstNonUtf8Byte(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (i + length > s.size()) {
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) {
                return i;
            }
        }
        i += length;
    }
    return std::string::npos;
}

bool IsUtf8Name(const std::string& v) {
    std::string upper;
    for (char c : v) {
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return upper == "UTF-8" || upper == "UTF8";
}

// A file with a UTF-16 byte-order mark is checked through its 16-bit units; anything beyond ASCII stands in
// as a byte that is valid in names and text, which is all the check needs.
bool Narrow(const std::string& bytes, std::string* out, std::string* error) {
    const bool littleEndian = static_cast<unsigned char>(bytes[0]) == 0xFF;
    if (bytes.size() % 2 != 0) {
        *error = "UTF-16 file with an odd number of bytes";
        return false;
    }
    out->reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned lo = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
        const unsigned hi = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
        const unsigned unit = lo | (hi << 8);
        out->push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
    }
    return true;
}

}  // namespace

TaskDefinitionResult fnCheckTaskDefinition(const std::string& bytes) {
    TaskDefinitionResult result;
    result.text = bytes;
    const bool utf16 = bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF &&
                                              static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                                             (static_cast<unsigned char>(bytes[0]) == 0xFE &&
                                              static_cast<unsigned char>(bytes[1]) == 0xFF));
    std::string narrow;
    if (utf16 && !Narrow(bytes, &narrow, &result.error)) {
        return result;
    }
    Checker checker(utf16 ? narrow : bytes);
    if (!checker.Run()) {
        result.error = checker.Error();
        return result;
    }
    // An 8-bit file that names no other encoding is read as UTF-8 by the task scheduler (a false UTF-16 name is
    // dropped below, so it counts as none): bytes of another code page would reach it as other characters.
    if (!utf16 && (checker.DeclaredEncoding().empty() || IsUtf8Name(checker.DeclaredEncoding()) ||
                   checker.Utf16AttrBegin() != std::string::npos)) {
        const std::size_t bad = FirstNonUtf8Byte(bytes);
        if (bad != std::string::npos) {
            result.error = "byte " + std::to_string(bad) + " is not UTF-8 and no other encoding is declared";
            return result;
        }
    }
    result.ok = true;
    if (!utf16 && checker.Utf16AttrBegin() != std::string::npos) {
        result.text.erase(checker.Utf16AttrBegin(), checker.Utf16AttrEnd() - checker.Utf16AttrBegin());
        result.changed = true;
    }
    return result;
}
