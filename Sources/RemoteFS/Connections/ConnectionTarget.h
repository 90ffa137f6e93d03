#pragma once
// The effective ssh target of a connection once the user's ssh configuration is resolved: what
// ssh will really use. Equal targets share one connection.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::remotefs {

struct ConnectionTarget {
    std::string user;
    std::string hostname;
    int port = 22;
    std::optional<std::string> proxy;         // jump host or proxy the connection goes through
    std::optional<std::string> hostKeyAlias;  // the name host keys are filed under, when not the host name
    std::vector<std::string> identityFiles;   // in the order ssh offers them
    std::optional<std::string> identityAgent;

    // Exact texts, no case folding; an absent and an empty optional differ; list order counts.
    bool operator==(const ConnectionTarget&) const = default;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::ConnectionTarget> {
    std::size_t operator()(const zorvik::remotefs::ConnectionTarget& t) const noexcept;
};
