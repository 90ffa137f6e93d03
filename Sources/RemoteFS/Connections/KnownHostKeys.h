#pragma once
// The host keys that the known-hosts files hold for a connection target, as short fingerprints
// (the first 16 hexadecimal digits of the SHA-256 of "type key"). Plain and hashed host names
// match; wildcard patterns, negations, comments and marker lines (@revoked, @cert-authority)
// never count. Synchronous, stateless; reads its files on the calling thread and never fails.

#include <set>
#include <string>
#include <vector>

namespace zorvik::remotefs {

struct ConnectionTarget;

struct KnownHostKeys {
    // A larger known-hosts file is passed over.
    static constexpr std::size_t maxFileBytes = 16777215;

    // The one name the target's host key is filed under: the host key alias as it is, else the
    // lower-case host name, in "[host]:port" form for a port other than 22.
    static std::vector<std::string> lookupNames(const ConnectionTarget& target);
    // The fingerprints of every entry for one of `hostNames`, the files taken in ascending order.
    static std::set<std::string> keys(const std::set<std::string>& files, const std::vector<std::string>& hostNames);

    KnownHostKeys() = delete;
};

}  // namespace zorvik::remotefs
