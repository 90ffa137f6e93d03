#include "Terminal/CommandLine/CommandLineParser.h"

#include "Terminal/CommandLine/Characters.h"
#include "Terminal/CommandLine/ShellSyntax.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/uchar.h>

namespace zorvik::terminal {

using filekitcore::FSPath;

using shellsyntax::escapesInDoubleQuotes;
using shellsyntax::isASCIIAlnum;
using shellsyntax::isWhitespace;
using shellsyntax::stepQuoting;
using shellsyntax::Quote;

namespace {

void append(std::string& out, char32_t scalar) { filekitcore::unicode::appendUTF8(out, scalar); }

// The length of "${HOME}" or "$HOME" at `at` (a "$") when it expands; 0 otherwise.
std::size_t homeExpansion(std::u32string_view s, std::size_t at) {
    const std::u32string_view rest = s.substr(at);
    if (rest.starts_with(U"${HOME}")) return 7;
    if (rest.starts_with(U"$HOME")) {
        if (rest.size() == 5) return 5;
        const char32_t after = rest[5];
        if (!isASCIIAlnum(after) && after != U'_') return 5;
    }
    return 0;
}

bool isAssignment(std::string_view word) {
    if (word.find('=') == std::string_view::npos) return false;
    std::size_t index = 0;
    for (std::string_view character : text::characters(word)) {
        if (character == "=") return index > 0;
        if (character.size() != 1) return false;
        const auto c = static_cast<char32_t>(static_cast<unsigned char>(character.front()));
        const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_';
        if (index == 0 ? !letter : !(letter || isASCIIAlnum(c))) return false;
        ++index;
    }
    return false;
}

std::size_t dropAssignments(const std::vector<std::string>& words, std::size_t from) {
    while (from < words.size() && isAssignment(words[from])) ++from;
    return from;
}

const CommandLineParser::Names& optionsTakingAValue() {
    static const CommandLineParser::Names set{"-u", "-g", "-p", "-C", "-D", "-R", "-T", "-U"};
    return set;
}

std::size_t dropPrefixOptions(const std::vector<std::string>& words, std::size_t from, std::string_view prefix) {
    while (from < words.size()) {
        const std::string& word = words[from];
        if (!word.starts_with('-') || !text::hasMoreCharactersThan(word, 1)) break;
        if (word == "--") return from + 1;
        if (prefix == "sudo" && optionsTakingAValue().contains(word)) {
            from = std::min(from + 2, words.size());
            continue;
        }
        ++from;
    }
    return from;
}

bool isSafeASCII(char32_t c) {
    switch (c) {
    case U'.': case U'_': case U'-': case U'+': case U'/': case U'@': case U',': case U':': return true;
    default: return isASCIIAlnum(c);
    }
}

bool needsNoQuoting(std::string_view character) {
    const std::u32string scalars = text::scalarsOf(character);
    bool ascii = true;
    for (char32_t c : scalars) ascii = ascii && c < 0x80;
    if (ascii) return scalars.size() == 1 && isSafeASCII(scalars.front());
    // A non-ASCII character: no white space, and no ASCII scalar inside it (a base letter
    // with combining marks) that the shell would read as syntax.
    for (char32_t c : scalars) {
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) return false;
        if (c < 0x80 && !isSafeASCII(c)) return false;
    }
    return true;
}

}  // namespace

const CommandLineParser::Names& CommandLineParser::targetCommands() {
    static const Names set{"cp", "mv", "rsync", "ln", "ditto", "scp"};
    return set;
}

const CommandLineParser::Names& CommandLineParser::skippedPrefixes() {
    static const Names set{"sudo", "nohup", "time", "command", "env"};
    return set;
}

const CommandLineParser::Names& CommandLineParser::previewCommands() {
    static const Names set{"cp", "mv", "rsync", "ln", "ditto"};
    return set;
}

const CommandLineParser::Names& CommandLineParser::previewRecognizedCommands() {
    static const Names set = [] {
        Names names = targetCommands();
        names.insert("cd");
        return names;
    }();
    return set;
}

std::u32string CommandLineParser::scalars(std::string_view line) { return text::scalars(line); }

std::vector<std::u32string_view> CommandLineParser::segments(std::u32string_view s) {
    std::vector<std::u32string_view> out;
    const auto add = [&](std::size_t start, std::size_t end) {
        const std::u32string_view segment = s.substr(start, end - start);
        for (char32_t c : segment)
            if (!isWhitespace(c)) {
                out.push_back(segment);
                return;
            }
    };
    Quote quote = Quote::none;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (stepQuoting(s, i, quote) && (c == U'\n' || c == U'&' || c == U';' || c == U'|')) {
            add(start, i);
            start = i + 1;
        }
    }
    if (start <= s.size()) add(start, s.size());
    return out;
}

bool CommandLineParser::endsInsideQuote(std::u32string_view s) {
    Quote quote = Quote::none;
    for (std::size_t i = 0; i < s.size(); ++i) stepQuoting(s, i, quote);
    return quote != Quote::none;
}

std::vector<std::string> CommandLineParser::words(std::u32string_view s, std::string_view home,
                                                  const PaneNames& names) {
    std::vector<std::string> out;
    std::string word;
    bool started = false;
    Quote quote = Quote::none;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = s[i];
        if (quote == Quote::single) {
            if (c == U'\'') quote = Quote::none;
            else append(word, c);
            ++i;
            continue;
        }
        if (quote == Quote::dbl) {
            if (c == U'"') {
                quote = Quote::none;
                ++i;
            } else if (c == U'\\' && i + 1 < n && escapesInDoubleQuotes(s[i + 1])) {
                append(word, s[i + 1]);
                i += 2;
            } else if (const std::size_t length = c == U'$' ? homeExpansion(s, i) : 0; length > 0) {
                word += home;
                i += length;
            } else {
                append(word, c);
                ++i;
            }
            continue;
        }
        if (isWhitespace(c)) {
            if (started) {
                out.push_back(std::move(word));
                word.clear();
                started = false;
            }
            ++i;
            continue;
        }
        const bool first = !started;
        started = true;
        if (c == U'\'' || c == U'"') {
            quote = c == U'\'' ? Quote::single : Quote::dbl;
            ++i;
        } else if (c == U'\\') {
            if (i + 1 < n) append(word, s[i + 1]);
            i += 2;
        } else if (const std::size_t length = c == U'$' ? homeExpansion(s, i) : 0; length > 0) {
            word += home;
            i += length;
        } else if (c == U'~' && first) {
            if (i + 1 == n) {
                word += home;
                ++i;
                continue;
            }
            const char32_t next = s[i + 1];
            if (next == U'l' || next == U'r' || next == U'o') {
                const bool ends = i + 2 == n || isWhitespace(s[i + 2]) || s[i + 2] == U'/';
                if (ends) {
                    if (auto folder = names.value(next)) {
                        word += *folder;
                        i += 2;
                        continue;
                    }
                }
            }
            if (isWhitespace(next) || next == U'/') word += home;
            else word.push_back('~');
            ++i;
        } else {
            append(word, c);
            ++i;
        }
    }
    if (started) out.push_back(std::move(word));
    return out;
}

std::vector<std::string> CommandLineParser::words(std::string_view line, std::string_view home,
                                                  const PaneNames& names) {
    const std::u32string s = scalars(line);
    return words(std::u32string_view(s), home, names);
}

std::string CommandLineParser::quoted(std::string_view input) {
    if (!input.empty()) {
        bool plain = true;
        for (std::string_view character : text::characters(input))
            if (!needsNoQuoting(character)) {
                plain = false;
                break;
            }
        if (plain) return std::string(input);
    }
    std::string out = "'";
    for (char c : input) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::optional<CommandLineParser::RecognizedCommand>
CommandLineParser::argumentsOfRecognizedCommand(std::vector<std::string> words, const Names& names) {
    std::size_t i = dropAssignments(words, 0);
    while (i < words.size()) {
        const std::string& first = words[i];
        const std::size_t slash = first.rfind('/');
        const std::string name = slash == std::string::npos ? first : first.substr(slash + 1);
        if (names.contains(name)) {
            RecognizedCommand found{name, {}};
            found.arguments.assign(std::make_move_iterator(words.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                                   std::make_move_iterator(words.end()));
            return found;
        }
        if (!skippedPrefixes().contains(name)) return std::nullopt;
        i = dropPrefixOptions(words, i + 1, name);
        i = dropAssignments(words, i);
    }
    return std::nullopt;
}

bool CommandLineParser::isRemote(std::string_view word) {
    if (word.find(':') == std::string_view::npos) return false;
    for (std::string_view character : text::characters(word)) {
        if (character == ":") return true;
        if (character == "/") return false;
    }
    return false;
}

std::optional<FSPath> CommandLineParser::resolve(std::string_view word, const FSPath& base) {
    if (word.empty()) return std::nullopt;
    const FSPath path = FSPath::local(word);
    std::vector<std::string> components;
    if (!path.isAbsolute()) components = base.components();
    for (const std::string& component : path.components()) {
        if (component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    const bool absolute = path.isAbsolute() || base.isAbsolute();
    if (!absolute && components.empty()) return std::nullopt;
    // A NUL byte would end the name at every system call: such a path names another file.
    for (const std::string& component : components)
        if (component.find('\0') != std::string::npos) return std::nullopt;
    return FSPath::local(std::move(components), absolute);
}

}  // namespace zorvik::terminal
