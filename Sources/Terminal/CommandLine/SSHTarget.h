#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace zorvik::terminal {

// The server of an interactive `ssh` session.
struct SSHTarget {
    std::string host;                 // never empty
    std::optional<std::string> user;  // from "user@" or "-l"
    std::optional<int> port;          // from "-p", 1 to 65535
    std::string typed;                // the destination word as read, user part included

    bool operator==(const SSHTarget&) const = default;
};

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::SSHTarget> {
    std::size_t operator()(const zorvik::terminal::SSHTarget& target) const noexcept {
        std::size_t h = std::hash<std::string>{}(target.host);
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(target.user ? std::hash<std::string>{}(*target.user) : 1);
        mix(target.port ? std::hash<int>{}(*target.port) : 2);
        mix(std::hash<std::string>{}(target.typed));
        return h;
    }
};
