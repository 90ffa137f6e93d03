#include "NetShares/ShareMounting.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace zorvik::netshares {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded bytes; a malformed escape leaves the whole text as it was.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::string(text);
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::string(text);
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// "host", "host:445", "[::1]:445" without the port.
std::string withoutPort(std::string_view host) {
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close != std::string_view::npos) return std::string(host.substr(0, close + 1));
        return std::string(host);
    }
    const auto colon = host.rfind(':');
    if (colon == std::string_view::npos || host.find(':') != colon || colon + 1 == host.size()) return std::string(host);
    for (const char c : host.substr(colon + 1)) {
        if (c < '0' || c > '9') return std::string(host);
    }
    return std::string(host.substr(0, colon));
}

}  // namespace

std::string SMBMountRequest::description() const {
    return "SMBMountRequest(host: " + host + ", share: " + share + ", user: " + user +
           ", port: " + (port ? std::to_string(*port) : std::string("nil")) +
           ", password: " + (password ? "<redacted>" : "nil") + ")";
}

std::ostream& operator<<(std::ostream& out, const SMBMountRequest& request) { return out << request.description(); }

std::optional<MountedShare::Parts> MountedShare::parse(std::string_view mntFrom) {
    if (!mntFrom.starts_with("//")) return std::nullopt;
    const std::string_view rest = mntFrom.substr(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view authority = rest.substr(0, slash);
    Parts parts;
    std::string_view host = authority;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.user = percentDecoded(authority.substr(0, at));
        host = authority.substr(at + 1);
    }
    parts.host = percentDecoded(withoutPort(host));
    parts.share = percentDecoded(rest.substr(slash + 1));
    if (parts.host.empty() || parts.share.empty()) return std::nullopt;
    return parts;
}

NetShareError NetShareError::fromErrno(std::int32_t code) {
    switch (code) {
        case EPERM:
        case EACCES: return permissionDenied();
        case ENOENT:
        case ENOTDIR: return shareNotFound();
        case ENETDOWN:
        case ENETUNREACH:
        case ETIMEDOUT:
        case ECONNREFUSED:
        case EHOSTDOWN:
        case EHOSTUNREACH: return serverUnreachable();
        case ECANCELED: return cancelled();
        default: return other(code);
    }
}

std::string NetShareError::text() const {
    switch (kind) {
        case Kind::authenticationFailed: return "authenticationFailed";
        case Kind::shareNotFound: return "shareNotFound";
        case Kind::serverUnreachable: return "serverUnreachable";
        case Kind::permissionDenied: return "permissionDenied";
        case Kind::cancelled: return "cancelled";
        case Kind::other: break;
    }
    const char* name = ::strerrorname_np(code);
    return "other(" + (name ? std::string(name) : std::to_string(code)) + ")";
}

std::ostream& operator<<(std::ostream& out, const NetShareError& error) { return out << error.text(); }

}  // namespace zorvik::netshares
