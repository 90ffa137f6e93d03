#include "RemoteFS/Connections/QuickConnectAddress.h"

#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Transport/SSHInvocation.h"

#include "FileKitCore/HashCombine.h"

#include <arpa/inet.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>
#include <vector>

namespace zorvik::remotefs {

using Error = QuickConnectAddressError;
using Kind = QuickConnectAddressError::Kind;

std::string_view QuickConnectAddressError::text() const {
    switch (kind) {
        case Kind::empty: return "Geben Sie eine Adresse ein.";
        case Kind::tooLong: return "Die Adresse ist zu lang (höchstens 2.048 Byte).";
        case Kind::unsupportedScheme: return "Nur sftp:// und smb:// werden unterstützt.";
        case Kind::passwordInAddress:
            return "Passwörter gehören nicht in die Adresse. Zorvik fragt beim Verbinden danach.";
        case Kind::invalidUser: return "Der Benutzername ist ungültig.";
        case Kind::invalidHost: return "Der Rechnername ist ungültig.";
        case Kind::invalidPort: return "Der Port muss zwischen 1 und 65535 liegen.";
        case Kind::invalidPath: return "Der Pfad ist ungültig.";
    }
    return "Der Rechnername ist ungültig.";
}

namespace {

std::unexpected<Error> fail(Kind kind) { return std::unexpected(Error::of(kind)); }

// White space and line breaks: space separators, tab, LF, VT, FF, CR, NEL, LS and PS.
bool isTrimmed(UChar32 c) {
    return c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

std::string_view trimmed(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isTrimmed(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (c < 0 || !isTrimmed(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isScheme(std::string_view text) {
    if (text.empty() || !isASCIILetter(text.front())) return false;
    for (char c : text)
        if (!isASCIILetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isIPv6(std::string_view text) {
    const std::string copy(text);
    if (copy.find('\0') != std::string::npos) return false;
    in6_addr address{};
    return ::inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding on bytes; none when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

bool isValidPort(std::int64_t port) { return port >= 1 && port <= 65535; }

bool isValidPath(std::string_view path) {
    return path.find('\0') == std::string_view::npos && path.size() <= QuickConnectAddress::maxPathBytes;
}

struct HostAndPort {
    std::string host;
    std::optional<std::int64_t> port;
};

// Port text of a URI: empty means none; anything but decimal digits, or an overflow, is refused.
std::expected<std::optional<std::int64_t>, Error> uriPort(std::string_view text) {
    if (text.empty()) return std::optional<std::int64_t>();
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) return fail(Kind::invalidPort);
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return fail(Kind::invalidPort);
        value = value * 10 + (c - '0');
    }
    return std::optional<std::int64_t>(value);
}

struct HostAndTail {
    std::string_view host;
    std::string_view tail;  // after the colon that follows "]"; empty when nothing follows
};

// "[" IPv6 address "]" [":" tail]; the text begins with "[".
std::expected<HostAndTail, Error> bracketedHost(std::string_view text) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return fail(Kind::invalidHost);
    const auto host = text.substr(1, close - 1);
    if (!isIPv6(host)) return fail(Kind::invalidHost);
    const auto after = text.substr(close + 1);
    if (after.empty()) return HostAndTail{host, {}};
    if (after.front() != ':') return fail(Kind::invalidHost);
    return HostAndTail{host, after.substr(1)};
}

// The host and port of a URI's authority: "[" IPv6 "]" [":" port], or host [":" port] split at
// the first colon. The host is not decoded.
std::expected<HostAndPort, Error> uriHostAndPort(std::string_view text) {
    std::string_view host;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        auto bracketed = bracketedHost(text);
        if (!bracketed) return std::unexpected(bracketed.error());
        host = bracketed->host;
        portText = bracketed->tail;
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    } else {
        host = text;
    }
    auto port = uriPort(portText);
    if (!port) return std::unexpected(port.error());
    return HostAndPort{std::string(host), *port};
}

// Splits "user@rest" at the given "@"; a colon in the user, before or after decoding, is a password.
std::expected<std::string, Error> decodedUser(std::string_view text) {
    if (text.find(':') != std::string_view::npos) return fail(Kind::passwordInAddress);
    auto user = percentDecoded(text);
    if (!user) return fail(Kind::invalidUser);
    if (user->find(':') != std::string::npos) return fail(Kind::passwordInAddress);
    return std::move(*user);
}

}  // namespace

struct QuickConnectParser {
    static QuickConnectAddress make(std::optional<std::string> user, std::string host, std::optional<int> port,
                                    std::optional<std::string> path) {
        return QuickConnectAddress(std::move(user), std::move(host), port, std::move(path));
    }
};

namespace {

// The checks every SFTP address ends with, in this order.
std::expected<QuickConnectAddress, Error> checked(std::optional<std::string> user, std::string host,
                                                  std::optional<std::int64_t> port, std::optional<std::string> path) {
    if (user && !SSHInvocation::isValidUser(*user)) return fail(Kind::invalidUser);
    if (!SSHInvocation::isValidHost(host)) return fail(Kind::invalidHost);
    if (port && !isValidPort(*port)) return fail(Kind::invalidPort);
    if (path && !isValidPath(*path)) return fail(Kind::invalidPath);
    std::optional<int> smallPort;
    if (port) smallPort = static_cast<int>(*port);
    return QuickConnectParser::make(std::move(user), std::move(host), smallPort, std::move(path));
}

std::expected<QuickConnectAddress, Error> parseURI(std::string_view scheme, std::string_view rest) {
    if (scheme != "sftp") return std::unexpected(Error{Kind::unsupportedScheme, std::string(scheme)});
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    std::optional<std::string> user;
    std::string_view hostText = authority;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        auto decoded = decodedUser(authority.substr(0, at));
        if (!decoded) return std::unexpected(decoded.error());
        user = std::move(*decoded);
        hostText = authority.substr(at + 1);
    }
    auto hostAndPort = uriHostAndPort(hostText);
    if (!hostAndPort) return std::unexpected(hostAndPort.error());
    std::optional<std::string> path;
    if (slash != std::string_view::npos) {
        path = percentDecoded(rest.substr(slash));
        if (!path) return fail(Kind::invalidPath);
        if (*path == "/~")
            *path = "~";
        else if (path->starts_with("/~/"))
            path->erase(0, 1);
    }
    return checked(std::move(user), std::move(hostAndPort->host), hostAndPort->port, std::move(path));
}

std::expected<QuickConnectAddress, Error> parsePlain(std::string_view text) {
    std::optional<std::string> user;
    std::string_view hostPart = text;
    if (const auto at = text.find('@'); at != std::string_view::npos) {
        if (text.substr(0, at).find(':') != std::string_view::npos) return fail(Kind::passwordInAddress);
        user = std::string(text.substr(0, at));
        hostPart = text.substr(at + 1);
    }
    std::string_view host;
    std::string_view tail;
    if (!hostPart.empty() && hostPart.front() == '[') {
        auto bracketed = bracketedHost(hostPart);
        if (!bracketed) return std::unexpected(bracketed.error());
        host = bracketed->host;
        tail = bracketed->tail;
    } else if (hostPart.find_first_of("@/") == std::string_view::npos && isIPv6(hostPart)) {
        host = hostPart;
    } else if (const auto colon = hostPart.find(':'); colon != std::string_view::npos) {
        host = hostPart.substr(0, colon);
        tail = hostPart.substr(colon + 1);
    } else {
        host = hostPart;
    }
    std::optional<std::int64_t> port;
    std::optional<std::string> path;
    if (!tail.empty()) {
        bool digits = tail.size() <= 5;
        for (char c : tail) digits = digits && isDigit(c);
        if (digits) {
            std::int64_t value = 0;
            for (char c : tail) value = value * 10 + (c - '0');
            port = value;
        } else {
            path = std::string(tail);
        }
    }
    return checked(std::move(user), std::string(host), port, std::move(path));
}

std::expected<SMBServerAddress, Error> parseSMB(std::string_view rest) {
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view pathText = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    SMBServerAddress address;
    std::string_view hostText = authority;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        auto decoded = decodedUser(authority.substr(0, at));
        if (!decoded) return std::unexpected(decoded.error());
        if (!SMBUserRule::isValid(*decoded)) return fail(Kind::invalidUser);
        address.user = std::move(*decoded);
        hostText = authority.substr(at + 1);
    }
    auto hostAndPort = uriHostAndPort(hostText);
    if (!hostAndPort) return std::unexpected(hostAndPort.error());
    if (!SSHInvocation::isValidHost(hostAndPort->host)) return fail(Kind::invalidHost);
    if (hostAndPort->port && !isValidPort(*hostAndPort->port)) return fail(Kind::invalidPort);
    address.host = std::move(hostAndPort->host);
    if (hostAndPort->port) address.port = static_cast<int>(*hostAndPort->port);

    auto decoded = percentDecoded(pathText);
    if (!decoded || !isValidPath(*decoded)) return fail(Kind::invalidPath);
    std::vector<std::string_view> segments;
    std::string_view remaining = *decoded;
    while (!remaining.empty()) {
        const auto next = remaining.find('/');
        const auto segment = remaining.substr(0, next);
        if (segment == "." || segment == "..") return fail(Kind::invalidPath);
        if (!segment.empty()) segments.push_back(segment);
        if (next == std::string_view::npos) break;
        remaining.remove_prefix(next + 1);
    }
    if (!segments.empty()) {
        address.share = std::string(segments.front());
        if (segments.size() > 1) {
            std::string path;
            for (std::size_t i = 1; i < segments.size(); ++i) {
                if (i > 1) path.push_back('/');
                path.append(segments[i]);
            }
            address.path = std::move(path);
        }
    }
    return address;
}

// The prelude of both entry points: the trimmed text, or why there is nothing to parse.
std::expected<std::string_view, Error> prelude(std::string_view text) {
    const auto t = trimmed(text);
    if (t.empty()) return fail(Kind::empty);
    if (t.size() > QuickConnectAddress::maxBytes) return fail(Kind::tooLong);
    return t;
}

// The scheme in lower case and the text after the first "://", when the text begins with one.
std::optional<std::pair<std::string, std::string_view>> splitScheme(std::string_view text) {
    const auto mark = text.find("://");
    if (mark == std::string_view::npos || !isScheme(text.substr(0, mark))) return std::nullopt;
    return std::pair{lowered(text.substr(0, mark)), text.substr(mark + 3)};
}

}  // namespace

std::optional<QuickConnectAddress> QuickConnectAddress::make(std::optional<std::string> user, std::string host,
                                                             std::optional<int> port) {
    if (user && !SSHInvocation::isValidUser(*user)) return std::nullopt;
    if (!SSHInvocation::isValidHost(host)) return std::nullopt;
    if (port && !isValidPort(*port)) return std::nullopt;
    return QuickConnectAddress(std::move(user), std::move(host), port, std::nullopt);
}

std::expected<QuickConnectAddress, Error> QuickConnectAddress::parse(std::string_view text) {
    auto t = prelude(text);
    if (!t) return std::unexpected(t.error());
    if (auto scheme = splitScheme(*t)) return parseURI(scheme->first, scheme->second);
    return parsePlain(*t);
}

std::expected<ServerAddressInput, Error> QuickConnectAddress::parseServer(std::string_view text) {
    auto t = prelude(text);
    if (!t) return std::unexpected(t.error());
    if (auto scheme = splitScheme(*t); scheme && scheme->first == "smb") {
        auto smb = parseSMB(scheme->second);
        if (!smb) return std::unexpected(smb.error());
        return ServerAddressInput(std::move(*smb));
    }
    auto sftp = parse(*t);
    if (!sftp) return std::unexpected(sftp.error());
    return ServerAddressInput(std::move(*sftp));
}

}  // namespace zorvik::remotefs

namespace {
namespace fk = zorvik::filekitcore;
void hashOptional(std::size_t& seed, const std::optional<std::string>& v) {
    fk::hashCombine(seed, v ? std::hash<std::string>{}(*v) + 1 : 0);
}
void hashOptional(std::size_t& seed, const std::optional<int>& v) {
    fk::hashCombine(seed, v ? std::hash<int>{}(*v) + 1 : 0);
}
}  // namespace

std::size_t std::hash<zorvik::remotefs::QuickConnectAddressError>::operator()(
    const zorvik::remotefs::QuickConnectAddressError& e) const noexcept {
    std::size_t seed = 0;
    fk::hashField(seed, e.kind);
    fk::hashField(seed, e.scheme);
    return seed;
}

std::size_t std::hash<zorvik::remotefs::QuickConnectAddress>::operator()(
    const zorvik::remotefs::QuickConnectAddress& a) const noexcept {
    std::size_t seed = 0;
    hashOptional(seed, a.user());
    fk::hashField(seed, a.host());
    hashOptional(seed, a.port());
    hashOptional(seed, a.path());
    return seed;
}

std::size_t std::hash<zorvik::remotefs::SMBServerAddress>::operator()(
    const zorvik::remotefs::SMBServerAddress& a) const noexcept {
    std::size_t seed = 0;
    fk::hashField(seed, a.host);
    hashOptional(seed, a.user);
    hashOptional(seed, a.port);
    hashOptional(seed, a.share);
    hashOptional(seed, a.path);
    return seed;
}
