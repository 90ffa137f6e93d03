// Saving the folder a pane shows as a place of the saved server behind it.

#include "AppShell/Connect/Places/ServerPlaces.h"

#include "AppShell/Connect/SMB/SMBMountMatcher.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "AppShell/Connect/Window/FormText.h"
#include "AppShell/Connect/Window/PlaceDraft.h"
#include "Commands/DialogRequests.h"
#include "Commands/TransientStatus.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/Connections/Manager/ConnectionControlling.h"
#include "RemoteFS/Connections/ServerPlaceStore.h"

#include <algorithm>
#include <ranges>

namespace zorvik::appshell {

namespace place_saving_detail {

// The catalog's mount list as a table the registry can check its entries against.
class CatalogMounts final : public netshares::MountTableReading {
public:
    explicit CatalogMounts(const ServerCatalog::Mounts& mounts) : mounts_(mounts) {}
    std::vector<netshares::MountedShare> smbMounts() override { return mounts_ ? mounts_() : std::vector<netshares::MountedShare>{}; }

private:
    const ServerCatalog::Mounts& mounts_;
};

// The folder below the mount point: its pieces joined with "/", no leading "/", precomposed.
std::string pathInsideShare(const std::string& folder, const std::string& mountPoint) {
    std::string_view rest = std::string_view(folder).substr(std::min(mountPoint.size(), folder.size()));
    std::string joined;
    for (auto piece : rest | std::views::split('/')) {
        std::string_view part(piece.begin(), piece.end());
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return filekitcore::unicode::nfc(joined);
}

void postStatus(commands::WorkspaceStore& workspace, std::string text, bool failure) {
    workspace.post(commands::TransientStatus{std::move(text), failure, commands::TransientStatus::defaultDuration});
}

}  // namespace place_saving_detail

std::optional<ServerPlaces::PlaceSaveTarget> ServerPlaces::placeSaveTarget(const filekitcore::FSPath& folder) {
    const auto& endpoint = folder.endpoint();
    if (endpoint.isArchive()) return std::nullopt;
    if (endpoint.isLocal()) {
        if (!matcher) return std::nullopt;
        const auto text = folder.posix();
        auto mount = matcher->smbOwner(text);
        if (!mount) return std::nullopt;
        auto profile = matcher->smbProfile(*mount);
        bool own = false;
        auto sessions = sessions_.lock();
        if (registry && sessions && sessions->catalog()) {
            place_saving_detail::CatalogMounts table(sessions->catalog()->mounts());
            const auto valid = registry->validEntries(table);
            own = std::ranges::any_of(valid, [&](const auto& entry) { return entry.mountPoint == mount->mountPoint; });
        }
        if (!profile && !own) {
            matcher->warmServerMatch(*mount);
            return std::nullopt;
        }
        PlaceSaveTarget target{remotefs::ServerKind::smb, std::nullopt, mount->share, place_saving_detail::pathInsideShare(text, mount->mountPoint)};
        if (profile) target.profile = profile->id;
        return target;
    }
    const auto* id = endpoint.sftpID();
    if (!id) return std::nullopt;
    const auto& summaries = connections_.connections();
    auto summary = std::ranges::find(summaries, *id, &filekitcore::ConnectionSummary::id);
    if (summary == summaries.end() || summary->state.kind() == filekitcore::ConnectionState::Kind::closed) return std::nullopt;
    const auto& label = summary->label;
    PlaceSaveTarget target{remotefs::ServerKind::sftp, std::nullopt, std::nullopt, folder.posix()};
    for (const auto& profile : connections_.profiles()) {
        if (profile.host != label.host) continue;
        if (profile.user && *profile.user != label.user) continue;
        if (profile.port && *profile.port != label.port) continue;
        target.profile = profile.id;
        break;
    }
    return target;
}

void ServerPlaces::saveAsServerPlace(const filekitcore::FSPath& folder, commands::WorkspaceStore& workspace,
                                     std::function<void()> done) {
    std::weak_ptr<commands::WorkspaceStore> weakWorkspace = workspace.weak_from_this();
    if (folder.endpoint().isLocal() && matcher) {
        if (auto mount = matcher->smbOwner(folder.posix())) {
            // Settles the match first, so the target below sees the profile.
            std::weak_ptr<ServerPlaces> weak = weak_from_this();
            matcher->resolveSMBProfile(*mount, [weak, folder, weakWorkspace, done](std::optional<remotefs::SMBProfile>) {
                auto self = weak.lock();
                if (!self) {
                    if (done) done();
                    return;
                }
                self->finishSave(folder, weakWorkspace, done);
            });
            return;
        }
    }
    finishSave(folder, weakWorkspace, std::move(done));
}

void ServerPlaces::finishSave(const filekitcore::FSPath& folder, std::weak_ptr<commands::WorkspaceStore> weakWorkspace,
                              std::function<void()> done) {
    auto finish = [&done] {
        if (done) done();
    };
    auto workspace = weakWorkspace.lock();
    if (!workspace) return finish();
    auto target = placeSaveTarget(folder);
    if (!target) return finish();
    if (!target->profile) {
        place_saving_detail::postStatus(*workspace,
                   FormText::localized("Für diese Verbindung gibt es kein gespeichertes Profil. Speichern Sie den Server "
                                       "zuerst im Verbindungsfenster."),
                   true);
        return finish();
    }
    auto presenter = workspace->services().presenter;
    if (!presenter) return finish();
    std::string proposed = folder.lastComponent().value_or(target->share.value_or("/"));
    proposed = filekitcore::unicode::nfc(proposed);
    std::weak_ptr<ServerPlaces> weak = weak_from_this();
    presenter->askName(commands::NameRequest(FormText::localized("Als Ort sichern"), proposed,
                                             commands::NameRequest::Purpose::rename),
                       [weak, weakWorkspace, target = *target, done](std::optional<std::string> answer) {
                           auto self = weak.lock();
                           auto workspace = weakWorkspace.lock();
                           if (self && workspace && answer) {
                               auto name = FormText::trimmed(*answer);
                               if (!name.empty()) self->store(target, name, *workspace);
                           }
                           if (done) done();
                       });
}

void ServerPlaces::store(const PlaceSaveTarget& target, const std::string& name, commands::WorkspaceStore& workspace) {
    auto sessions = sessions_.lock();
    if (!sessions || !sessions->catalog()) return;
    const auto& catalog = sessions->catalog();
    // Read after the name sheet: places stored meanwhile stay.
    std::vector<PlaceDraft> drafts;
    for (const auto& place : catalog->placeStore().places(*target.profile)) drafts.emplace_back(place);
    drafts.emplace_back(Uuid::random(), name, target.share.value_or(""), target.path);
    auto validated = PlaceDraft::validated(drafts, target.kind);
    if (!validated) {
        place_saving_detail::postStatus(workspace, validated.error().message(), true);
        return;
    }
    const bool written = catalog->placeStore().setPlaces(*validated, *target.profile);
    // Menus, the palette and the window rebuild their place lists from the revision, written or not.
    catalog->bumpPlacesRevision();
    if (!written) {
        place_saving_detail::postStatus(workspace, FormText::localized("Der Ort ließ sich nicht sichern."), true);
        return;
    }
    place_saving_detail::postStatus(workspace, FormText::localized("Ort gesichert: %@", {name}), false);
}

}  // namespace zorvik::appshell
