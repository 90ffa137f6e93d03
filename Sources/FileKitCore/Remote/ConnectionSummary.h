#pragma once
// One entry of the connection manager's list of server connections, as the application reads it.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"

namespace zorvik::filekitcore {

struct ConnectionSummary {
    SFTPConnectionID id;
    RemoteLabel label;
    ConnectionState state;

    bool operator==(const ConnectionSummary&) const = default;
};

}  // namespace zorvik::filekitcore
