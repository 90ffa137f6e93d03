#pragma once
// The identity of an SFTP server as the leftover ledger knows it.

#include "FileKitCore/HashCombine.h"

#include <set>
#include <string>
#include <vector>

namespace zorvik::fileops {

struct LeftoverServer {
    std::string source;             // "sftp://user@host:port", host in lower case
    std::set<std::string> hostKeys;  // known-hosts entries under the names the host is looked up by

    // The host keys in ascending order, as server keys store them.
    std::vector<std::string> sortedHostKeys() const { return {hostKeys.begin(), hostKeys.end()}; }

    bool operator==(const LeftoverServer&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::LeftoverServer> {
    std::size_t operator()(const zorvik::fileops::LeftoverServer& server) const noexcept {
        std::size_t seed = std::hash<std::string>{}(server.source);
        for (const auto& key : server.hostKeys) zorvik::filekitcore::hashField(seed, key);
        return seed;
    }
};
