// Server tabs across launches: the saved form of a live server tab, and the silent reconnect of
// the saved tabs at the next launch.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "RemoteFS/Connections/QuickConnectAddress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace zorvik::appshell {

using commands::ConnectionAttempt;
using commands::SavedServerTab;
using filekitcore::FSPath;

namespace {

std::string lowerCaseHost(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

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
        // Shares are reconnected only where the application can mount them; until then such a
        // tab stays as the workspace reopened it.
        if (restored.server.kind == commands::SavedServerKind::sftp) restoreSFTP(restored);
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
        key = fmt::format("sftp:{}:{}:{}", lowerCaseHost(address.host), address.user.value_or(""), port.value_or(22));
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
