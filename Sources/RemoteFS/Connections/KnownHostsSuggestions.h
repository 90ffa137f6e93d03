#pragma once
// Server names for the address field, taken from the user's known-hosts file when the user has
// no ssh configuration file (whose aliases are offered instead). Synchronous; never fails.

#include "RemoteFS/Connections/SSHConfigHostReader.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::remotefs {

struct KnownHostSuggestion {
    std::string host;  // as written in the file
    std::optional<int> port;
    bool operator==(const KnownHostSuggestion&) const = default;
};

class KnownHostsSuggestions {
public:
    static constexpr std::size_t limit = 20;
    static constexpr std::int64_t maxFileBytes = 1048576;

    using Load = std::function<SSHConfigHostReader::FileRead(const std::string& path, std::int64_t maxBytes)>;
    Load load = &SSHConfigHostReader::readFile;

    // Nothing when the configuration file exists (even empty or unreadable) or the known-hosts
    // file cannot be read whole within maxFileBytes.
    std::vector<KnownHostSuggestion> suggestions(const std::string& configPath, const std::string& knownHostsPath) const;
    // Up to `limit` suggestions in file order, each host and port once (host compared without case).
    static std::vector<KnownHostSuggestion> parse(std::string_view text);
};

}  // namespace zorvik::remotefs
