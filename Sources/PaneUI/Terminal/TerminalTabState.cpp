#include "PaneUI/Terminal/TerminalTabState.h"

#include "PaneUI/Terminal/TerminalSession.h"
#include "Terminal/Follow/FollowPolicy.h"

namespace zorvik::paneui {

namespace {

std::size_t tabHashMix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

}  // namespace

const filekitcore::Uuid& TerminalTabID::firstLocalID() {
    static const filekitcore::Uuid id = filekitcore::Uuid::random();
    return id;
}

const filekitcore::Uuid& TerminalTabID::uuid() const {
    if (const auto* local = std::get_if<Local>(&value_)) return local->uuid;
    return std::get<Server>(value_).connection.uuid;
}

std::optional<filekitcore::SFTPConnectionID> TerminalTabID::connection() const {
    if (const auto* server = std::get_if<Server>(&value_)) return server->connection;
    return std::nullopt;
}

std::size_t TerminalTabID::hash() const {
    return tabHashMix(std::hash<std::size_t>{}(value_.index()), std::hash<filekitcore::Uuid>{}(uuid()));
}

std::size_t ServerTerminalTarget::hash() const {
    std::size_t h = std::hash<filekitcore::Uuid>{}(connection.uuid);
    h = tabHashMix(h, std::hash<std::string>{}(label.user));
    h = tabHashMix(h, std::hash<std::string>{}(label.host));
    return tabHashMix(h, std::hash<int>{}(label.port));
}

TerminalTabState::TerminalTabState(TerminalTabID id_, std::string title_) : id(std::move(id_)), title(std::move(title_)) {}

void adopt(const TerminalSessionHandle& handle, TerminalTabState& tab) {
    tab.session = handle.session;
    tab.spec = handle.spec;
    tab.parser = terminal::IntegrationParser(handle.spec.mark, TerminalTabState::parserPayloadCap);
    tab.integration = terminal::IntegrationState::pending;
    tab.commandRunning = false;
    tab.policy.reset();
    tab.gate.emplace(handle.sftpHome, handle.pathMap);
    tab.cwdFollowRun += 1;
    tab.cwdUnreachable = false;
    tab.sftpHome = handle.sftpHome;
    if (tab.followWake) tab.followWake->cancel();
    tab.followWake.reset();
    tab.headShellName = handle.spec.execName;
}

}  // namespace zorvik::paneui
