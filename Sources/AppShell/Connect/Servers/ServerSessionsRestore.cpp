// Server tabs across launches: the saved form of a live server tab, and the silent reconnect of
// the saved tabs at the next launch.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Text/ASCIICase.h"
#include "NetShares/NetShareNames.h"
#include "RemoteFS/Connections/QuickConnectAddress.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorvik::appshell {

using commands::ConnectionAttempt;
using commands::SavedServerTab;
using filekitcore::FSPath;

std::optional<SavedServerTab> ServerSessions::savedServerTab(const Uuid& tab, const FSPath& location) const {
    // A restored tab that still shows its card is saved as it was restored.
    if (const auto pending = pendingServerTabs_.find(tab); pending != pendingServerTabs_.end()) {
        if (pane(PaneSide::left).connectionAttempt(tab) || pane(PaneSide::right).connectionAttempt(tab))
            return pending->second;
    }
    const auto* id = location.endpoint().sftpID();
    if (!id) return std::nullopt;
    const auto& summaries = connections_.connections();
    const auto summary = std::ranges::find(summaries, *id, &filekitcore::ConnectionSummary::id);
    if (summary == summaries.end()) return std::nullopt;
    const auto& label = summary->label;

    SavedServerTab saved;
    saved.kind = commands::SavedServerKind::sftp;
    for (const auto& profile : connections_.profiles()) {
        if (profile.host == label.host && (!profile.user || *profile.user == label.user) &&
            (!profile.port || *profile.port == label.port)) {
            saved.profileID = profile.id;
            break;
        }
    }
    saved.address = commands::SavedServerAddress{
        label.host, label.user.empty() ? std::nullopt : std::optional(label.user), label.port, std::nullopt};
    saved.path = location.posix();
    const auto last = location.lastComponent();
    saved.title = label.hostText() + ":" + (last ? *last : std::string("/"));
    return saved;
}

void ServerSessions::restoreServerTabs(const std::vector<commands::RestoredServerTab>& tabs) {
    for (const auto& restored : tabs) {
        pendingServerTabs_.insert_or_assign(restored.tab, restored.server);
        if (restored.server.kind == commands::SavedServerKind::smb) {
            restoreSMB(restored);
        } else {
            restoreSFTP(restored);
        }
    }
}

void ServerSessions::restoreSFTP(const commands::RestoredServerTab& restored) {
    const auto& server = restored.server;
    const remotefs::ConnectionProfile* profile = nullptr;
    if (server.profileID) {
        const auto& profiles = connections_.profiles();
        const auto found = std::ranges::find(profiles, *server.profileID, &remotefs::ConnectionProfile::id);
        if (found != profiles.end()) profile = &*found;
    }

    std::optional<remotefs::ConnectRequest> request;
    filekitcore::RemoteLabel label;
    std::string key;
    if (profile) {
        request = remotefs::ConnectRequest::profile(profile->id);
        label = {profile->user.value_or(""), profile->host, profile->port.value_or(22)};
        key = "sftp:profile:" + profile->id.text();
    } else if (server.address) {
        const auto& address = *server.address;
        const auto port = address.port ? std::optional<int>(static_cast<int>(*address.port)) : std::nullopt;
        label = {address.user.value_or(""), address.host, port.value_or(22)};
        key = fmt::format("sftp:{}:{}:{}", filekitcore::lowercasedASCII(address.host), address.user.value_or(""), port.value_or(22));
        if (address.user) {
            if (auto quick = remotefs::QuickConnectAddress::make(address.user, address.host, port))
                request = remotefs::ConnectRequest::quick(std::move(*quick));
        } else if (remotefs::QuickConnectAddress::make(std::nullopt, address.host, std::nullopt)) {
            request = remotefs::ConnectRequest::sshConfigHost(address.host);
        }
    } else {
        return;  // nothing to reconnect with: the tab stays pending as the workspace showed it
    }

    const auto id = Uuid::random();
    Attempt attempt;
    attempt.side = restored.side;
    attempt.tab = restored.tab;
    attempt.label = label;
    if (profile) attempt.row = AttemptRow{AttemptRow::Profile{profile->id}};
    if (!request) {
        // An address that cannot be reached: a card to dismiss, no attempt behind it.
        setCard(attempt, id, ConnectionAttempt::NotConnected{});
        return;
    }
    attempt.work = Work{Work::Connect{std::move(*request)}};
    if (!server.path.empty()) attempt.jump = server.path;
    startSilent(id, std::move(attempt), key);
}

void ServerSessions::restoreSMB(const commands::RestoredServerTab& restored) {
    const auto& server = restored.server;
    const auto saved = server.profileID && catalog_ ? catalog_->smbProfile(*server.profileID) : std::nullopt;
    remotefs::SMBProfile profile;
    if (saved) {
        profile = *saved;
    } else if (server.address) {
        // The saved profile is gone: the address stands in, under the old profile's id.
        const auto& address = *server.address;
        profile.id = server.profileID.value_or(Uuid::random());
        profile.name = address.host;
        profile.host = address.host;
        profile.user = address.user.value_or("");
        if (address.port) profile.port = static_cast<int>(*address.port);
    } else {
        return;  // nothing to reconnect with: the tab stays pending as the workspace showed it
    }
    const std::optional<std::string> share = server.address ? server.address->share : std::nullopt;

    Attempt attempt;
    attempt.side = restored.side;
    attempt.tab = restored.tab;
    attempt.label = SMBTabConnect::label(profile);
    if (saved) {
        attempt.smbOwner = remotefs::PasswordOwner::profile(profile.id);
        attempt.smbSavedPassword = saved->savesPassword;
    }
    const std::string key =
        "smb:" + filekitcore::lowercasedASCII(profile.host) + ":" + netshares::SMBAccountName::normalized(std::optional(profile.user));
    attempt.work.value = Work::SMB{profile, remotefs::ServerPlace(Uuid::random(), server.title, share, server.path)};
    startSilent(Uuid::random(), std::move(attempt), key);
}

void ServerSessions::startSilent(const Uuid& id, Attempt attempt, const std::string& key) {
    attempt.silent = true;
    if (const auto tail = silentTails_.find(key); tail != silentTails_.end()) attempt.waitFor = tail->second;
    addAttempt(id, std::move(attempt), ConnectionAttempt::NotConnected{});
    run(id);
    const auto stored = attempts_.find(id);
    if (stored == attempts_.end() || !stored->second.task) {
        silentTails_.erase(key);
    } else {
        silentTails_[key] = stored->second.task;
    }
}

}  // namespace zorvik::appshell
