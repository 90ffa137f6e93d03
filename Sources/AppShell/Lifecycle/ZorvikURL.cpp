#include "AppShell/Lifecycle/ZorvikURL.h"

#include "AppShell/Lifecycle/ListInbox.h"
#include "Platform/InstanceSocket/InstanceFrame.h"
#include "AppShell/Lifecycle/OpenLog.h"
#include "Platform/Log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace zorvik::appshell {

namespace {


constexpr std::size_t maxPathBytes = 1024;

std::string loweredURLText(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return result;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

// The parts of an absolute URL, as a URL-components parser gives them; none when it cannot be parsed.
struct Components {
    std::string scheme;
    std::optional<std::string> user;  // user and password together
    std::optional<std::string> host;  // percent-decoded
    std::optional<std::string> port;
    std::string path;                 // percent-decoded
    std::optional<std::vector<QueryItem>> query;
    std::optional<std::string> fragment;
};

bool isSchemeChar(char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) return true;
    return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

std::optional<Components> parse(std::string_view url) {
    Components parts;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(url[i], i == 0)) return std::nullopt;
    parts.scheme = std::string(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    for (const char c : rest)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;

    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            parts.user = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        if (const std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
            parts.port = std::string(authority.substr(portColon + 1));
            authority = authority.substr(0, portColon);
        }
        auto host = percentDecoded(authority);
        if (!host) return std::nullopt;
        parts.host = std::move(*host);
    }
    auto path = percentDecoded(rest);
    if (!path) return std::nullopt;
    parts.path = std::move(*path);
    if (query) {
        std::vector<QueryItem> items;
        std::size_t start = 0;
        for (;;) {
            const std::size_t amp = query->find('&', start);
            const std::string_view item = query->substr(start, amp == std::string_view::npos ? amp : amp - start);
            QueryItem parsed;
            const std::size_t equals = item.find('=');
            auto name = percentDecoded(item.substr(0, equals));
            if (!name) return std::nullopt;
            parsed.name = std::move(*name);
            if (equals != std::string_view::npos) {
                auto value = percentDecoded(item.substr(equals + 1));
                if (!value) return std::nullopt;
                parsed.value = std::move(*value);
            }
            items.push_back(std::move(parsed));
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
        parts.query = std::move(items);
    }
    return parts;
}

// The common rules of both forms; the query items when they hold.
std::optional<std::vector<QueryItem>> commonItems(std::string_view url, std::string_view host) {
    const auto parts = parse(url);
    if (!parts || loweredURLText(parts->scheme) != ZorvikURL::scheme) return std::nullopt;
    if (!parts->host || loweredURLText(*parts->host) != host) return std::nullopt;
    if (parts->user || parts->port || parts->fragment) return std::nullopt;
    if (!parts->path.empty() && parts->path != "/") return std::nullopt;
    if (!parts->query) return std::nullopt;
    return parts->query;
}

// Decodes one scalar of valid UTF-8 at `i`; none for a bad sequence.
std::optional<char32_t> nextScalar(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) { ++i; return lead; }
    if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; }
    else return std::nullopt;
    if (i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
        const unsigned char c = byte(i + static_cast<std::size_t>(k));
        if ((c & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (c & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    i += static_cast<std::size_t>(length);
    return value;
}

bool isRefusedScalar(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The path without ".", ".." and empty pieces, and whether it names a folder.
std::pair<std::string, bool> normalized(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::vector<std::string_view> stack;
    for (const auto piece : pieces) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        stack.push_back(piece);
    }
    const auto last = pieces.back();
    const bool folder = last.empty() || last == "." || last == ".." || stack.empty();
    std::string result;
    for (const auto piece : stack) {
        result += '/';
        result += piece;
    }
    if (result.empty()) result = "/";
    return {result, folder};
}

}  // namespace

bool ZorvikURL::isZorvikURL(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(url[i], i == 0)) return false;
    return loweredURLText(url.substr(0, colon)) == scheme;
}

bool ZorvikURL::isListURL(std::string_view url) {
    if (!isZorvikURL(url)) return false;
    const auto parts = parse(url);
    return parts && parts->host && loweredURLText(*parts->host) == "list";
}

std::optional<std::string> ZorvikURL::fileURL(std::string_view url) {
    const auto items = commonItems(url, "open");
    if (!items || items->size() != 1) return std::nullopt;
    const auto& item = items->front();
    if (item.name != "path" || !item.value) return std::nullopt;
    const std::string& value = *item.value;
    if (!value.starts_with('/') || value.size() > maxPathBytes) return std::nullopt;
    for (std::size_t i = 0; i < value.size();) {
        const auto scalar = nextScalar(value, i);
        if (!scalar || isRefusedScalar(*scalar)) return std::nullopt;
    }
    const auto [path, folder] = normalized(value);
    return platform::fileURL(path, folder);
}

std::optional<ZorvikURL::ListRequest> ZorvikURL::listRequest(std::string_view url) {
    const auto items = commonItems(url, "list");
    if (!items || items->size() != 2) return std::nullopt;
    const auto named = [&](std::string_view name) -> const QueryItem* {
        const auto found = std::ranges::find(*items, name, &QueryItem::name);
        return found == items->end() ? nullptr : &*found;
    };
    const QueryItem* id = named("id");
    const QueryItem* side = named("side");
    if (!id || !side || !id->value || !side->value || id == side) return std::nullopt;
    if ((*items)[0].name == (*items)[1].name) return std::nullopt;
    if (!ListInbox::isValidName(*id->value)) return std::nullopt;
    if (*side->value != "active" && *side->value != "other") return std::nullopt;
    return ListRequest{*id->value, *side->value == "other"};
}

ZorvikURL::Resolution ZorvikURL::resolve(const std::vector<std::string>& urls,
                                         const std::function<PathKind(const std::string&)>& kind) {
    Resolution resolution;
    for (const auto& url : urls) {
        if (!isZorvikURL(url)) {
            resolution.urls.push_back(url);
            continue;
        }
        if (isListURL(url)) continue;
        const auto file = fileURL(url);
        if (!file) {
            openLog.info("zorvik-URL abgelehnt (nicht die Form zorvik://open?path=<absolut>)");
            continue;
        }
        std::string path = *platform::pathOfFileURL(*file);
        if (path.size() > 1 && path.ends_with('/')) path.pop_back();
        switch (kind(path)) {
        case PathKind::missing: resolution.missing.push_back(path); break;
        case PathKind::file: resolution.urls.push_back(platform::fileURL(path, false)); break;
        case PathKind::folder: resolution.urls.push_back(platform::fileURL(path, true)); break;
        }
    }
    return resolution;
}

ZorvikURL::PathKind ZorvikURL::liveKind(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return PathKind::missing;
    return S_ISDIR(info.st_mode) ? PathKind::folder : PathKind::file;
}

std::string ZorvikURL::missingMessage(std::string_view path) {
    return "Den Ordner gibt es nicht: " + std::string(path);
}

}  // namespace zorvik::appshell
