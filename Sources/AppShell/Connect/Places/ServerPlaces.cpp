#include "AppShell/Connect/Places/ServerPlaces.h"

#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Remote/NetShareLimits.h"
#include "RemoteFS/Connections/Manager/ConnectionControlling.h"
#include "RemoteFS/Connections/ServerPlaceStore.h"

#include <algorithm>
#include <ranges>

namespace zorvik::appshell {

namespace server_places_detail {

std::string_view kindText(ServerRef::Kind kind) { return kind == ServerRef::Kind::sftp ? "sftp" : "smb"; }

std::optional<ServerRef::Kind> kindFromText(std::string_view text) {
    if (text == "sftp") return ServerRef::Kind::sftp;
    if (text == "smb") return ServerRef::Kind::smb;
    return std::nullopt;
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (auto piece : text | std::views::split(':')) {
        std::string_view part(piece.begin(), piece.end());
        if (!part.empty()) pieces.push_back(part);
    }
    return pieces;
}

}  // namespace server_places_detail

std::shared_ptr<ServerPlaces> ServerPlaces::make(std::weak_ptr<ServerSessions> sessions,
                                                 remotefs::ConnectionControlling& connections,
                                                 std::weak_ptr<commands::WorkspaceStore> workspace) {
    return std::shared_ptr<ServerPlaces>(new ServerPlaces(std::move(sessions), connections, std::move(workspace)));
}

ServerPlaces::ServerPlaces(std::weak_ptr<ServerSessions> sessions, remotefs::ConnectionControlling& connections,
                           std::weak_ptr<commands::WorkspaceStore> workspace)
    : sessions_(std::move(sessions)), connections_(connections), workspace_(std::move(workspace)) {}

std::string ServerPlaces::displayName(const remotefs::SMBProfile& profile) {
    if (!profile.name.empty()) return profile.name;
    if (!profile.user.empty()) return profile.user + "@" + profile.host;
    return profile.host;
}

std::vector<remotefs::ServerPlace> ServerPlaces::storedPlaces(const Uuid& profile) const {
    auto sessions = sessions_.lock();
    if (!sessions || !sessions->catalog()) return {};
    return sessions->catalog()->placeStore().places(profile);
}

// --- The offer -------------------------------------------------------------------------------------

std::vector<ServerPlaceServer> ServerPlaces::serverPlaceServers() {
    auto sessions = sessions_.lock();
    if (!sessions) return {};
    std::vector<ServerPlaceServer> servers;
    auto add = [&](ServerRef ref, std::string name) {
        ServerPlaceServer server{ref, std::move(name), {}};
        for (const auto& place : storedPlaces(ref.id)) server.places.push_back({place.id(), place.name()});
        servers.push_back(std::move(server));
    };
    for (const auto& profile : connections_.profiles()) {
        add(ServerRef{ServerRef::Kind::sftp, profile.id}, ServerSessions::displayName(profile));
    }
    if (const auto& catalog = sessions->catalog()) {
        for (const auto& profile : catalog->smbProfiles()) add(ServerRef{ServerRef::Kind::smb, profile.id}, displayName(profile));
    }
    return servers;
}

filekitcore::Subscription ServerPlaces::observe(std::function<void()> handler) {
    auto sessions = sessions_.lock();
    if (!sessions || !sessions->catalog()) return {};
    return sessions->catalog()->observe([handler = std::move(handler)](ServerCatalog::Change change) {
        if (change == ServerCatalog::Change::placesRevision || change == ServerCatalog::Change::smbProfiles) handler();
    });
}

ServerPlaces::PaneSide ServerPlaces::targetSide() const {
    auto workspace = workspace_.lock();
    if (!workspace) return PaneSide::left;
    const auto active = workspace->activeSide();
    return workspace->quickViewSide() == active ? commands::otherSide(active) : active;
}

void ServerPlaces::openServerPlace(const ServerPlaceChoice& choice, bool inNewTab) {
    if (sessions_.expired()) return;
    const auto side = targetSide();
    if (const auto* server = std::get_if<ServerPlaceChoice::Server>(&choice.value)) {
        if (server->ref.kind == ServerRef::Kind::sftp) {
            openPlace(server->ref, std::nullopt, side, inNewTab);
            return;
        }
        auto places = storedPlaces(server->ref.id);
        if (!places.empty()) {
            openPlace(server->ref, places.front(), side, inNewTab);
        } else if (openSMBProfileWindow) {
            openSMBProfileWindow(side, server->ref.id);
        } else if (auto sessions = sessions_.lock()) {
            sessions->openConnectionWindow(side, paneui::ConnectionWindowFocus::list);
        }
        return;
    }
    const auto& pick = std::get<ServerPlaceChoice::Place>(choice.value);
    auto places = storedPlaces(pick.ref.id);
    auto found = std::ranges::find(places, pick.place, &remotefs::ServerPlace::id);
    if (found == places.end()) return;
    openPlace(pick.ref, *found, side, inNewTab);
}

void ServerPlaces::openConnectionWindow(paneui::ConnectionWindowFocus focus) {
    if (auto sessions = sessions_.lock()) sessions->openConnectionWindow(targetSide(), focus);
}

void ServerPlaces::openPlace(const ServerRef& ref, const std::optional<remotefs::ServerPlace>& place, PaneSide side,
                             bool inNewTab) {
    auto sessions = sessions_.lock();
    if (!sessions) return;
    using Intent = ConnectionWindowModel::ServerConnectIntent;
    if (ref.kind == ServerRef::Kind::smb) {
        if (!sessions->catalog()) return;
        auto profile = sessions->catalog()->smbProfile(ref.id);
        if (!profile) return;
        filekitcore::RemoteLabel label{profile->user, profile->host,
                                       profile->port.value_or(filekitcore::NetShareLimits::standard().defaultSMBPort)};
        connectToPlace(Intent::SMB{*profile, place}, label, ConnectionWindowModel::Row::smbProfile(profile->id), side, inNewTab);
        return;
    }
    const auto& profiles = connections_.profiles();
    auto found = std::ranges::find(profiles, ref.id, &remotefs::ConnectionProfile::id);
    if (found == profiles.end()) return;
    filekitcore::RemoteLabel label{found->user.value_or(""), found->host, found->port.value_or(22)};
    if (!place) {
        sessions->startConnect(side, remotefs::ConnectRequest::profile(found->id), std::move(label),
                               ServerSessions::AttemptRow{ServerSessions::AttemptRow::Profile{found->id}}, inNewTab);
        return;
    }
    connectToPlace(Intent::SFTPPlace{found->id, *place}, label, ConnectionWindowModel::Row::profile(found->id), side, inNewTab);
}

void ServerPlaces::connectToPlace(const ConnectionWindowModel::ServerConnectIntent::Target& target,
                                  const filekitcore::RemoteLabel& label, const std::optional<ConnectionWindowModel::Row>& row,
                                  PaneSide side, bool inNewTab) {
    auto sessions = sessions_.lock();
    if (!sessions) return;
    using Intent = ConnectionWindowModel::ServerConnectIntent;
    // The sessions' attempt rows name SFTP profiles and aliases; an SMB attempt carries its
    // profile in its work instead.
    std::optional<ServerSessions::AttemptRow> attemptRow;
    if (row) {
        if (const auto* profile = std::get_if<ConnectionWindowModel::Row::Profile>(&row->value)) {
            attemptRow = ServerSessions::AttemptRow{ServerSessions::AttemptRow::Profile{profile->id}};
        } else if (const auto* alias = std::get_if<ConnectionWindowModel::Row::SSHAlias>(&row->value)) {
            attemptRow = ServerSessions::AttemptRow{ServerSessions::AttemptRow::SSHAlias{alias->alias}};
        }
    }
    if (const auto* smb = std::get_if<Intent::SMB>(&target)) {
        sessions->connectSMB(smb->profile, smb->place, side, inNewTab, attemptRow);
        return;
    }
    const auto& sftp = std::get<Intent::SFTPPlace>(target);
    sessions->startConnect(side, remotefs::ConnectRequest::profile(sftp.profile), label, attemptRow, inNewTab,
                           sftp.place.path());
}

// --- The palette -----------------------------------------------------------------------------------

std::string ServerPlaces::paletteID(const ServerPlaceChoice& choice) {
    if (const auto* server = std::get_if<ServerPlaceChoice::Server>(&choice.value)) {
        return "server:" + std::string(server_places_detail::kindText(server->ref.kind)) + ":" + server->ref.id.upperText();
    }
    const auto& place = std::get<ServerPlaceChoice::Place>(choice.value);
    return "place:" + std::string(server_places_detail::kindText(place.ref.kind)) + ":" + place.ref.id.upperText() + ":" + place.place.upperText();
}

std::optional<ServerPlaceChoice> ServerPlaces::choice(std::string_view paletteID) {
    const auto pieces = server_places_detail::nonEmptyPieces(paletteID);
    if (pieces.size() < 3) return std::nullopt;
    auto kind = server_places_detail::kindFromText(pieces[1]);
    if (!kind) return std::nullopt;
    auto profile = Uuid::parse(pieces[2]);
    if (!profile) return std::nullopt;
    const ServerRef ref{*kind, *profile};
    if (pieces[0] == "server" && pieces.size() == 3) return ServerPlaceChoice{ServerPlaceChoice::Server{ref}};
    if (pieces[0] == "place" && pieces.size() == 4) {
        if (auto place = Uuid::parse(pieces[3])) return ServerPlaceChoice{ServerPlaceChoice::Place{ref, *place}};
    }
    return std::nullopt;
}

ServerPlaceSource ServerPlaces::makePaletteSource() {
    std::weak_ptr<ServerPlaces> weak = weak_from_this();
    auto entries = [weak] {
        std::vector<ServerPlaceEntry> lines;
        auto places = weak.lock();
        if (!places || places->sessions_.expired()) return lines;
        for (const auto& server : places->serverPlaceServers()) {
            lines.push_back({paletteID(ServerPlaceChoice{ServerPlaceChoice::Server{server.ref}}), server.name, std::nullopt});
            for (const auto& place : server.places) {
                lines.push_back(
                    {paletteID(ServerPlaceChoice{ServerPlaceChoice::Place{server.ref, place.id}}), server.name, place.name});
            }
        }
        return lines;
    };
    auto open = [weak](const std::string& id, PaletteActivation activation) {
        auto places = weak.lock();
        if (!places) return;
        auto picked = choice(id);
        if (!picked) return;
        // The other-side activation opens on the target side as well: a place has no side of its own.
        places->openServerPlace(*picked, activation == PaletteActivation::newTab);
    };
    return ServerPlaceSource(std::move(entries), std::move(open));
}

}  // namespace zorvik::appshell
