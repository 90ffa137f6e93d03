#include "Terminal/Remote/RemoteBootstrap.h"

#include "Terminal/Launch/HookScripts.h"

#include <array>
#include <vector>

namespace zorvik::terminal::RemoteBootstrap {

namespace {

// The folder is made (owner only, never one that exists) before the test run with ZDOTDIR
// pointing into it, so that no other user's .zshenv can be read from there.
constexpr std::string_view zshStart =
    "d=${TMPDIR:-/tmp}/zorvik.$$.$RANDOM$RANDOM\n"
    "zmodload -F zsh/files b:mkdir b:rm b:rmdir 2>/dev/null\n"
    "(umask 077; mkdir -- \"$d\") 2>/dev/null || exec \"$0\" -l\n"
    "if [[ $(ZDOTDIR=$d \"$0\" -c '[[ -o rcs ]] && print -rn -- \"$ZDOTDIR\"' 2>&1 </dev/null) == $d ]] && "
    "(umask 077; print -r -- \"$1\" >| \"$d/.zshenv\") 2>/dev/null; then\n"
    "export ZDOTDIR=$d\n"
    "exec \"$0\" -l -i\n"
    "fi\n"
    "rm -f -- \"$d/.zshenv\" 2>/dev/null; rmdir -- \"$d\" 2>/dev/null\n"
    "exec \"$0\" -l\n";

constexpr std::string_view bashStart = "exec \"$0\" --rcfile <(builtin printf %s \"$1\") -i\n";

constexpr std::string_view head =
    "sh -c 'unset SSH_ORIGINAL_COMMAND; case \"$SHELL\" in */zsh) exec \"$SHELL\" -f -c \"$(printf \"$1\")\" "
    "\"$SHELL\" \"$(printf \"$3\")\";; */bash) exec \"$SHELL\" -c \"$(printf \"$2\")\" \"$SHELL\" \"$(printf \"$4\")\";; "
    "esac; printf \"$5\"; exec \"${SHELL:-/bin/sh}\" -l' sh '";

bool isPassThrough(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view others = " _.,:;=+-/@()[]{}<>|&*?~^$\"#";
    return others.find(static_cast<char>(c)) != std::string_view::npos;
}

// Spaces, tabs and the other horizontal spaces (category Zs) at either end of a line.
std::size_t spaceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at >= text.size()) return 0;
    const unsigned char c = byte(at);
    if (c == ' ' || c == '\t') return 1;
    if (c == 0xC2 && at + 1 < text.size() && byte(at + 1) == 0xA0) return 2;  // no-break space
    if (c == 0xE1 && at + 2 < text.size() && byte(at + 1) == 0x9A && byte(at + 2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && at + 2 < text.size()) {
        const unsigned char b = byte(at + 1), d = byte(at + 2);
        if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xAF)) return 3;  // U+2000-200A, U+202F
        if (b == 0x81 && d == 0x9F) return 3;                                  // U+205F
    }
    if (c == 0xE3 && at + 2 < text.size() && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;  // U+3000
    return 0;
}

std::size_t trailingSpaceLength(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
        if (spaceLength(text, text.size() - n) == n) return n;
    return 0;
}

std::string_view trimmed(std::string_view line) {
    while (std::size_t n = spaceLength(line, 0)) line.remove_prefix(n);
    while (std::size_t n = trailingSpaceLength(line)) line.remove_suffix(n);
    return line;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// ${name} as $name where nothing that could extend the name or index it follows.
std::string bareBraces(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '$' && i + 2 < text.size() && text[i + 1] == '{' && isNameStart(text[i + 2])) {
            std::size_t end = i + 3;
            while (end < text.size() && isNameChar(text[end])) ++end;
            if (end < text.size() && text[end] == '}') {
                const bool extended = end + 1 < text.size() && (isNameChar(text[end + 1]) || text[end + 1] == '[');
                if (!extended) {
                    result += '$';
                    result.append(text.substr(i + 2, end - i - 2));
                    i = end + 1;
                    continue;
                }
            }
        }
        result += text[i++];
    }
    return result;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool opensContinuation(std::string_view line) {
    for (std::string_view end : {"{", "&&", "||", "|", "(", ";;"})
        if (endsWith(line, end)) return true;
    const std::size_t space = line.rfind(' ');
    const std::string_view word = space == std::string_view::npos ? line : line.substr(space + 1);
    if (word == "then" || word == "do" || word == "else" || word == "in") return true;
    if (endsWith(line, ")") && line.find(' ') == std::string_view::npos) {
        const std::string_view before = line.substr(0, line.size() - 1);
        if (before.find('(') == std::string_view::npos && before.find('=') == std::string_view::npos) return true;
    }
    return false;
}

// The template with its placeholders filled, minified and encoded.
std::string encodedHooks(std::string_view name, const SessionMark& mark, std::string_view start,
                         std::string_view sftp, const std::optional<std::string>& resources) {
    auto text = HookScripts::resource(name, resources);
    // The templates ship with the application; without them the shell starts plainly.
    std::string filled = text ? *text : std::string("exec \"$0\" -l\n");
    filled = HookScripts::replacingAll(filled, HookScripts::markPlaceholder, mark.value);
    filled = HookScripts::replacingAll(filled, startPlaceholder, start);
    filled = HookScripts::replacingAll(filled, sftpPlaceholder, sftp);
    return encode(minify(filled));
}

bool isUsableHex(const std::optional<std::string>& hex) {
    if (!hex || hex->empty() || hex->size() % 2 != 0 || hex->size() > maxHexBytes) return false;
    for (char c : *hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string built(const SessionMark& mark, std::string_view start, std::string_view sftp,
                  const std::optional<std::string>& resources) {
    const std::string z = encode(minify(zshStart));
    const std::string zh = encodedHooks("remote.zsh", mark, start, sftp, resources);
    const std::string bh = encodedHooks("remote.bash", mark, start, sftp, resources);
    const std::string b = encode(minify(bashStart));
    const std::string o = encode("\x1b]7777;" + mark.value + ";hello;1;other;2f\x07");
    std::string result(head);
    for (const std::string* part : {&z, &b, &zh, &bh}) result.append(*part).append("' '");
    result.append(o).append("'");
    return result;
}

}  // namespace

std::string_view zshStartScript() { return zshStart; }
std::string_view bashStartScript() { return bashStart; }

std::string minify(std::string_view script) {
    std::string kept;
    for (std::string_view raw : lines(script)) {
        const std::string_view line = trimmed(raw);
        if (line.empty() || (line.front() == '#' && line != "#|")) continue;
        if (!kept.empty()) kept += '\n';
        kept.append(line);
    }
    kept = HookScripts::replacingAll(kept, "__zvik_", "_zv_");
    kept = HookScripts::replacingAll(kept, "__ZVIK_", "_ZV_");
    kept = bareBraces(kept);

    std::string out;
    bool atLineStart = true;
    std::string_view previous;
    for (std::string_view line : lines(kept)) {
        if (line == "#|") {
            out += '\n';
            atLineStart = true;
        } else {
            if (!out.empty() && !atLineStart) {
                const bool space = opensContinuation(previous) || line.starts_with(";;");
                out += space ? " " : "; ";
            }
            out.append(line);
            atLineStart = false;
        }
        previous = line;
    }
    out += '\n';
    return out;
}

std::string encode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (isPassThrough(b)) {
            out += ch;
        } else {
            out += '\\';
            out += static_cast<char>('0' + b / 64);
            out += static_cast<char>('0' + (b / 8) % 8);
            out += static_cast<char>('0' + b % 8);
        }
    }
    return out;
}

std::string command(const SessionMark& mark, const std::optional<std::string>& startPathHex,
                    const std::optional<std::string>& sftpHomeHex, const std::optional<std::string>& resources) {
    if (isUsableHex(startPathHex)) {
        const std::string sftp =
            isUsableHex(sftpHomeHex) && sftpHomeHex->starts_with("2f") ? *sftpHomeHex : std::string();
        std::string full = built(mark, *startPathHex, sftp, resources);
        if (full.size() <= maxCommandBytes) return full;
    }
    return built(mark, "", "", resources);
}

}  // namespace zorvik::terminal::RemoteBootstrap
