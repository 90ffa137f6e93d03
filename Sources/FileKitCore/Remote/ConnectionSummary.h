#pragma once
// One entry of the connection manager's list of server connections, as the application reads it.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <optional>
#include <string>

namespace zorvik::filekitcore {

struct ConnectionSummary {
    SFTPConnectionID id;
    RemoteLabel label;
    ConnectionState state;
    // The folder the connection opened in ("/" on the connection until its first login).
    FSPath startDirectory{};
    // A start path the server could not resolve at the last lookup, unchanged.
    std::optional<std::string> unresolvedStartDirectory{};

    bool operator==(const ConnectionSummary&) const = default;
};

}  // namespace zorvik::filekitcore
