#pragma once
// Account names and server addresses of network shares: the forms in which they go into SMB
// addresses and in which two of them are compared.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zorvik::netshares {

// SMB user names: plain ("alice") or with a Windows domain, as "CORP;alice" (the address form)
// or "CORP\alice" (the form users type).
struct SMBAccountName {
    // True when the name holds ";" or "\".
    static bool hasDomain(std::string_view name);
    // The first "\" replaced by ";"; later backslashes stay.
    static std::string urlForm(std::string_view name);
    // The percent-encoded user information of an SMB address; none for an empty name, a name
    // with a control or format character, or bytes that are not UTF-8.
    static std::optional<std::string> urlUserinfo(std::string_view name);
    // Trimmed, first "\" as ";", NFC, lower case; an absent name gives "".
    static std::string normalized(const std::optional<std::string>& name);
    static bool same(const std::optional<std::string>& a, const std::optional<std::string>& b);
};

// The numeric addresses (IPv4 and IPv6 text) of a host name.
using HostResolver = std::function<std::set<std::string>(const std::string& host)>;

struct ServerAddress {
    // Lower case, trailing dots gone, one "._smb._tcp.local" or "._smb._tcp" suffix gone.
    static std::string normalized(std::string_view host);
    // Equal non-empty normalised forms, else a common resolved address; `b` is resolved only
    // when `a` resolves to something.
    static bool sameServer(const std::string& a, const std::string& b, const HostResolver& resolver);
    // getaddrinfo, blocking for as long as name resolution takes: never on the main thread.
    static std::set<std::string> systemResolver(const std::string& host);
};

// Unicode general categories Cc and Cf; bytes that are not UTF-8 count as such characters.
bool hasControlOrFormat(std::string_view text);

}  // namespace zorvik::netshares
