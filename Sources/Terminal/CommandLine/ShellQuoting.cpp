#include "Terminal/CommandLine/ShellQuoting.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "Terminal/CommandLine/CommandLineParser.h"

#include <fmt/format.h>

namespace zorvik::terminal::ShellQuoting {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Single quotes, each quote inside written as '\''. Bytes that are no UTF-8 are no characters
// the shell could be trusted to read as one word: they go in quotes too, byte for byte.
std::string singleQuoted(std::string_view word) {
    if (filekitcore::unicode::isValidUTF8(word)) return CommandLineParser::quoted(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// `opening`, then the word with \\ and \' escaped and each control character written by
// `control` (its byte), then the closing quote.
std::string escapedQuoted(std::string_view word, std::string_view opening, std::string_view control) {
    std::string out(opening);
    for (const char c : word) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            out.push_back('\\');
            out.push_back(c);
        } else if (isControl(b)) {
            out += fmt::format(fmt::runtime(control), b);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

std::string ansiCQuoted(std::string_view word) { return escapedQuoted(word, "$'", "\\x{:02x}"); }

// The length of the UTF-8 character that starts at `at`; 0 for a byte that starts none.
std::size_t characterLength(std::string_view word, std::size_t at) {
    const auto b = static_cast<unsigned char>(word[at]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || at + n > word.size() || !filekitcore::unicode::isValidUTF8(word.substr(at, n))) return 0;
    return n;
}

// fish reads \\ and \' inside single quotes (a name ending in a backslash would otherwise keep
// the quote open). A control character, and a byte that is no UTF-8 (which fish drops when it
// reads it raw), go outside the quotes as \xHH; fish reads that escape as the byte itself.
std::string fishQuoted(std::string_view word) {
    if (!hasControlCharacters(word) && filekitcore::unicode::isValidUTF8(word)) {
        const std::string plain = CommandLineParser::quoted(word);
        if (plain == word) return plain;
    }
    std::string out;
    bool open = false;
    auto quote = [&](bool wanted) {
        if (open != wanted) out.push_back('\'');
        open = wanted;
    };
    for (std::size_t at = 0; at < word.size();) {
        const auto b = static_cast<unsigned char>(word[at]);
        const std::size_t length = characterLength(word, at);
        if (length == 0 || isControl(b)) {
            quote(false);
            out += fmt::format("\\x{:02x}", b);
            ++at;
            continue;
        }
        quote(true);
        if (b == '\\' || b == '\'') out.push_back('\\');
        out.append(word.substr(at, length));
        at += length;
    }
    // The empty word is a pair of quotes.
    if (out.empty()) quote(true);
    quote(false);
    return out;
}

}  // namespace

Style style(const ShellKind& shell) {
    switch (shell.kind) {
    case ShellKind::Case::zsh:
    case ShellKind::Case::bash: return Style::ansiC;
    case ShellKind::Case::other: break;
    }
    return shell.otherName == "fish" ? Style::fish : Style::posix;
}

bool hasControlCharacters(std::string_view word) {
    for (const char c : word)
        if (isControl(static_cast<unsigned char>(c))) return true;
    return false;
}

std::optional<std::string> quoted(std::string_view word, Style style) {
    switch (style) {
    case Style::fish: return fishQuoted(word);
    case Style::ansiC:
        if (hasControlCharacters(word)) return ansiCQuoted(word);
        return singleQuoted(word);
    case Style::posix: break;
    }
    if (hasControlCharacters(word)) return std::nullopt;
    return singleQuoted(word);
}

}  // namespace zorvik::terminal::ShellQuoting
