#include "Terminal/Links/TerminalLinkResolver.h"

#include "Terminal/CommandLine/Characters.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>
#include <memory>
#include <set>

namespace zorvik::terminal::TerminalLinkResolver {

namespace {

using Number = std::optional<std::int64_t>;

// A path with the line and column that followed it.
struct Cut {
    std::string path;
    Number line;
    Number column;
};

bool isTrimmed(UChar32 c) {
    return c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

std::string_view trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isTrimmed(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isTrimmed(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> urlScheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isASCIILetter(text.front())) return std::nullopt;
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        if (!isASCIILetter(c) && !isASCIIDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (text.substr(colon + 1).starts_with("//") || scheme == "mailto" || scheme == "tel" || scheme == "file")
        return scheme;
    return std::nullopt;
}

Number number(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : piece) {
        if (!isASCIIDigit(c)) return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Line and column numbers are 1-based; 0 means none was given.
Number positive(Number value) { return value && *value > 0 ? value : std::nullopt; }

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

// The first `count` pieces joined with ":" again: a prefix of the text they came from.
std::string_view joined(std::string_view text, const std::vector<std::string_view>& all, std::size_t count) {
    const std::string_view& last = all[count - 1];
    return text.substr(0, static_cast<std::size_t>(last.data() - text.data()) + last.size());
}

Cut cutSuffix(std::string_view text) {
    const auto all = pieces(text);
    std::size_t count = all.size();
    if (count >= 2 && all[count - 1].empty()) --count;
    if (count >= 3) {
        const Number column = number(all[count - 1]);
        const Number line = number(all[count - 2]);
        if (line && column) return {std::string(joined(text, all, count - 2)), positive(line), positive(column)};
    }
    if (count >= 2) {
        if (const Number line = number(all[count - 1]))
            return {std::string(joined(text, all, count - 1)), positive(line), std::nullopt};
    }
    return {std::string(text), std::nullopt, std::nullopt};
}

std::optional<std::string> normalize(std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    std::vector<std::string_view> taken;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view piece = path.substr(start, slash - start);
        start = slash + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!taken.empty()) taken.pop_back();
            continue;
        }
        taken.push_back(piece);
    }
    std::string out;
    for (std::string_view piece : taken) {
        out.push_back('/');
        out += piece;
    }
    if (out.empty()) out = "/";
    return out;
}

std::string expandedHome(std::string_view path, std::string_view home) {
    if (path == "~") return std::string(home);
    if (path.starts_with("~/")) return std::string(home) + "/" + std::string(path.substr(2));
    return std::string(path);
}

// A NUL byte would end the path at every system call, which would then name another file.
std::optional<std::string> withoutNUL(std::optional<std::string> path) {
    if (path && path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::optional<std::string> absolutePath(std::string_view path, std::string_view home, std::string_view base) {
    if (path.empty()) return std::nullopt;
    const std::string expanded = expandedHome(path, home);
    if (expanded.starts_with('/')) return withoutNUL(normalize(expanded));
    return withoutNUL(normalize(std::string(base) + "/" + expanded));
}

std::vector<Cut> cuts(std::string_view text) {
    std::vector<Cut> out;
    out.push_back({std::string(text), std::nullopt, std::nullopt});
    Cut suffix = cutSuffix(text);
    if (suffix.path != text) out.push_back(std::move(suffix));
    const auto all = pieces(text);
    const std::size_t count = all.size();
    if (count < 3) return out;
    for (std::size_t i = 1; i + 2 <= count; ++i) {
        const Number line = number(all[i]);
        if (!line) continue;
        const std::string_view prefix = joined(text, all, i);
        if (prefix.empty()) continue;
        const Number column = i + 2 < count ? positive(number(all[i + 1])) : std::nullopt;
        out.push_back({std::string(prefix), positive(line), column});
    }
    return out;
}

struct URIUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using URI = std::unique_ptr<GUri, URIUnref>;

// Nothing for a text that does not parse; a text holding a NUL byte never parses, since the
// parser would read only the part before it.
URI parsedURL(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return nullptr;
    const std::string terminated(text);
    return URI(g_uri_parse(terminated.c_str(), G_URI_FLAGS_NONE, nullptr));
}

// The decoded path of a file address on this machine.
std::optional<std::string> localFilePath(std::string_view text) {
    const URI uri = parsedURL(text);
    if (!uri) return std::nullopt;
    const char* host = g_uri_get_host(uri.get());
    if (host != nullptr && *host != '\0' && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
    const char* path = g_uri_get_path(uri.get());
    if (path == nullptr || *path != '/') return std::nullopt;
    return std::string(path);
}

TerminalLinkTarget fileTarget(std::string_view text) {
    const auto path = localFilePath(text);
    if (!path) return TerminalLinkTarget::none();
    Cut cut = cutSuffix(*path);
    auto absolute = absolutePath(cut.path, "", "/");
    if (!absolute) return TerminalLinkTarget::none();
    return TerminalLinkTarget::path(std::move(*absolute), cut.line, cut.column);
}

// Clock stamps before a path, as in "12:30:01/var/log/x.log:3": the cuts of the path behind
// the stamp are tried too.
void applyStampRule(std::string_view text, std::vector<Cut>& list) {
    if (text.starts_with('/') || text.starts_with('~')) return;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return;
    const std::string_view stamp = text.substr(0, slash);
    bool digit = false;
    bool colon = false;
    for (char c : stamp) {
        if (isASCIIDigit(c)) digit = true;
        else if (c == ':') colon = true;
        else if (c != '-' && c != '.') return;
    }
    if (!digit || !colon) return;
    std::erase_if(list, [&](const Cut& cut) { return !text::hasMoreCharactersThan(cut.path, stamp.size()); });
    for (Cut& cut : cuts(text.substr(slash))) list.push_back(std::move(cut));
}

std::vector<TerminalLinkCandidate> candidatesOf(const std::vector<Cut>& list, std::string_view home,
                                                std::string_view base) {
    std::vector<TerminalLinkCandidate> out;
    std::set<std::string, std::less<>> seen;
    for (const Cut& cut : list) {
        if (cut.path.empty()) continue;
        std::string path = expandedHome(cut.path, home);
        if (!path.starts_with('/')) path = std::string(base) + "/" + path;
        auto normalised = withoutNUL(normalize(path));
        if (!normalised || seen.contains(*normalised)) continue;
        seen.insert(*normalised);
        out.push_back(TerminalLinkCandidate{std::move(*normalised), cut.line, cut.column});
        if (out.size() == maxCandidates) break;
    }
    return out;
}

}  // namespace

TerminalLinkTarget resolve(std::string_view clicked, const std::optional<std::string>& commandCwd,
                           std::string_view shellCwd, std::string_view home) {
    const std::string_view text = trimmed(clicked);
    if (text.empty()) return TerminalLinkTarget::none();
    if (const auto scheme = urlScheme(text)) {
        if (*scheme == "file") return fileTarget(text);
        if (!parsedURL(text)) return TerminalLinkTarget::none();
        return TerminalLinkTarget::web(std::string(text));
    }
    Cut cut = cutSuffix(text);
    auto absolute = absolutePath(cut.path, home, commandCwd ? std::string_view(*commandCwd) : shellCwd);
    if (!absolute) return TerminalLinkTarget::none();
    return TerminalLinkTarget::path(std::move(*absolute), cut.line, cut.column);
}

std::vector<TerminalLinkCandidate> candidates(std::string_view clicked, const std::optional<std::string>& commandCwd,
                                              std::string_view shellCwd, std::string_view home) {
    const std::string_view text = trimmed(clicked);
    if (text.empty()) return {};
    if (const auto scheme = urlScheme(text)) {
        if (*scheme != "file") return {};
        const auto path = localFilePath(text);
        if (!path) return {};
        return candidatesOf(cuts(*path), "", "/");
    }
    std::vector<Cut> list = cuts(text);
    applyStampRule(text, list);
    return candidatesOf(list, home, commandCwd ? std::string_view(*commandCwd) : shellCwd);
}

}  // namespace zorvik::terminal::TerminalLinkResolver
