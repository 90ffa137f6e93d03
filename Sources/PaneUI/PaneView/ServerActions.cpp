#include "PaneUI/PaneView/ServerActions.h"

namespace zorvik::paneui {

std::optional<filekitcore::SFTPConnectionID> ServerEntry::connectionID() const {
    if (const auto* connection = std::get_if<Connection>(&kind)) return connection->id;
    return std::nullopt;
}

bool ServerEntry::isLost() const {
    const auto* connection = std::get_if<Connection>(&kind);
    return connection && connection->lost;
}

void ServerActions::reconnectAndWait(const filekitcore::SFTPConnectionID& id, commands::PaneSide side,
                                     const std::optional<filekitcore::Uuid>&, std::function<void(bool)> reply) {
    reconnect(id, side);
    if (reply) reply(false);
}

}  // namespace zorvik::paneui
