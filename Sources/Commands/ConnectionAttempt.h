#pragma once
// The connection to a server being made for one tab, shown as a connection card.

#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <string>

namespace zorvik::commands {

struct ConnectionAttempt {
    enum class Phase : std::uint8_t { failed, smbFailed, connecting, waitingForAnswer, notConnected };

    filekitcore::Uuid id;
    Phase phase = Phase::connecting;
    std::string label;  // user, host and port of the server
    bool hasProfile = false;

    bool operator==(const ConnectionAttempt&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::ConnectionAttempt> {
    std::size_t operator()(const zorvik::commands::ConnectionAttempt& a) const noexcept;
};
