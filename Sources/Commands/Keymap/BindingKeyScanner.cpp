#include "Commands/Keymap/BindingKeyScanner.h"

#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::commands {

namespace {

bool isWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::vector<BindingKeyScanner::Member>> BindingKeyScanner::scan(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    BindingKeyScanner scanner(bytes);
    std::vector<Member> members;
    if (!scanner.readTopLevel(members)) return std::nullopt;
    return members;
}

void BindingKeyScanner::skipWhitespace() {
    while (!atEnd() && isWhitespace(peek())) ++pos_;
}

// One object's member loop. At the top level only the members of "bindings" objects are
// collected; inside such an object every member is.
bool BindingKeyScanner::readTopLevel(std::vector<Member>& out) {
    skipWhitespace();
    if (atEnd() || peek() != '{') return false;
    ++pos_;
    skipWhitespace();
    if (!atEnd() && peek() == '}') return true;
    for (;;) {
        skipWhitespace();
        auto name = readString();
        if (!name) return false;
        skipWhitespace();
        if (atEnd() || peek() != ':') return false;
        ++pos_;
        skipWhitespace();
        if (*name == "bindings" && !atEnd() && peek() == '{') {
            if (!readObjectMembers(out)) return false;
        } else if (!skipValue()) {
            return false;
        }
        skipWhitespace();
        if (atEnd()) return false;
        if (peek() == '}') return true;
        if (peek() != ',') return false;
        ++pos_;
    }
}

bool BindingKeyScanner::readObjectMembers(std::vector<Member>& out) {
    ++pos_;  // the "{"
    skipWhitespace();
    if (!atEnd() && peek() == '}') {
        ++pos_;
        return true;
    }
    for (;;) {
        skipWhitespace();
        auto name = readString();
        if (!name) return false;
        skipWhitespace();
        if (atEnd() || peek() != ':') return false;
        ++pos_;
        skipWhitespace();
        if (!atEnd() && peek() == '"') {
            auto value = readString();
            if (!value) return false;
            out.push_back(Member{std::move(*name), std::move(*value)});
        } else {
            if (!skipValue()) return false;
            out.push_back(Member{std::move(*name), std::nullopt});
        }
        skipWhitespace();
        if (atEnd()) return false;
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        if (peek() != ',') return false;
        ++pos_;
    }
}

bool BindingKeyScanner::readHex4(unsigned& value) {
    if (bytes_.size() - pos_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = peek();
        unsigned digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * 16 + digit;
        ++pos_;
    }
    return true;
}

std::optional<std::string> BindingKeyScanner::readString() {
    if (atEnd() || peek() != '"') return std::nullopt;
    ++pos_;
    std::string raw;
    for (;;) {
        if (atEnd()) return std::nullopt;
        unsigned char c = peek();
        ++pos_;
        if (c == '"') break;
        if (c != '\\') {
            raw += static_cast<char>(c);
            continue;
        }
        if (atEnd()) return std::nullopt;
        unsigned char e = peek();
        ++pos_;
        switch (e) {
        case '"': raw += '"'; break;
        case '\\': raw += '\\'; break;
        case '/': raw += '/'; break;
        case 'b': raw += '\b'; break;
        case 'f': raw += '\f'; break;
        case 'n': raw += '\n'; break;
        case 'r': raw += '\r'; break;
        case 't': raw += '\t'; break;
        case 'u': {
            unsigned unit;
            if (!readHex4(unit)) return std::nullopt;
            char32_t cp = unit;
            if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;  // a lone low surrogate
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (bytes_.size() - pos_ < 2 || bytes_[pos_] != '\\' || bytes_[pos_ + 1] != 'u') return std::nullopt;
                pos_ += 2;
                unsigned low;
                if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            filekitcore::unicode::appendUTF8(raw, cp);
            break;
        }
        default: return std::nullopt;
        }
    }
    return filekitcore::unicode::withReplacementCharacters(raw);
}

bool BindingKeyScanner::skipValue() {
    if (atEnd()) return false;
    unsigned char c = peek();
    if (c == '"') return readString().has_value();
    if (c == '{' || c == '[') {
        // Bracket kinds are not matched against each other; strings are read as strings.
        std::size_t depth = 0;
        while (!atEnd()) {
            c = peek();
            if (c == '"') {
                if (!readString()) return false;
                continue;
            }
            ++pos_;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return true;
            }
        }
        return false;
    }
    // A number, true, false, null or anything else: up to the next delimiter, not validated.
    const std::size_t start = pos_;
    while (!atEnd()) {
        c = peek();
        if (isWhitespace(c) || c == ',' || c == ']' || c == '}') break;
        ++pos_;
    }
    return pos_ > start;
}

}  // namespace zorvik::commands
