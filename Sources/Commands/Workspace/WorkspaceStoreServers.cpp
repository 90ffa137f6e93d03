// What the server layer changes in the window through the workspace: the question before a
// disconnect, moving tabs off a server that goes away, letting go of its archives and view copies,
// and its notes in the status line.

#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/DialogRequests.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Localization.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/HashCombine.h"

#include <algorithm>

namespace zorvik::commands {

using filekitcore::FSEndpoint;

namespace {

TransientStatus note(std::string text) { return TransientStatus{std::move(text), false, TransientStatus::defaultDuration}; }

}  // namespace

std::size_t hashValue(const RestoredServerTab& tab) {
    std::size_t seed = static_cast<std::size_t>(tab.side);
    filekitcore::hashField(seed, tab.tab);
    filekitcore::hashField(seed, tab.server);
    return seed;
}

void WorkspaceStore::confirmDisconnect(std::string serverName, std::function<void(bool)> answer) {
    if (!services_.presenter) return answer(false);
    ConfirmRequest request{localized("Auf diesem Server laufen noch Aufträge. Trotzdem trennen?"),
                           std::move(serverName), true, localized("Trennen"), false};
    services_.presenter->confirm(request, std::move(answer));
}

std::vector<fileops::JobID> WorkspaceStore::runningJobIDs(const FSPath& under) const {
    std::vector<fileops::JobID> ids;
    for (const auto& job : jobs_->openJobs()) {
        const auto touches = [&under](const std::vector<FSPath>& paths) {
            return std::any_of(paths.begin(), paths.end(), [&under](const FSPath& p) { return p.isDescendant(under, true); });
        };
        if (touches(job.touched) || touches(job.reads)) ids.push_back(job.id);
    }
    return ids;
}

void WorkspaceStore::leaveEndpoint(const FSEndpoint& endpoint, const FSPath& home) {
    for (auto* pane : {left_.get(), right_.get()}) {
        const std::vector<TabState> tabs = pane->stack().tabs;
        for (const auto& tab : tabs) {
            const FSPath& path = tab.pane.location.path;
            const auto origin = pane->outermostArchiveOrigin(path);
            if (!(path.endpoint() == endpoint) && !(origin && origin->endpoint() == endpoint)) continue;
            // The newest place of the tab's own past outside any archive and server.
            FSPath destination = home;
            const auto& back = tab.pane.history.back;
            for (auto entry = back.rbegin(); entry != back.rend(); ++entry) {
                if (entry->location.path.isLocal()) {
                    destination = entry->location.path;
                    break;
                }
            }
            pane->withLocationCause(LocationChangeCause::relocation,
                                    [&] { pane->relocateTab(tab.id, destination, std::nullopt); });
        }
    }
}

void WorkspaceStore::leaveServerArchives(const FSEndpoint& endpoint) {
    for (auto* pane : {left_.get(), right_.get()}) {
        const std::vector<TabState> tabs = pane->stack().tabs;
        for (const auto& tab : tabs) {
            const auto file = pane->outermostArchiveOrigin(tab.pane.location.path);
            if (!file || !(file->endpoint() == endpoint)) continue;
            const auto folder = file->parent();
            if (!folder) continue;
            pane->withLocationCause(LocationChangeCause::relocation, [&] {
                if (tab.id == pane->activeTabID()) {
                    pane->navigate(*folder, file->lastComponent().value_or(std::string()));
                } else {
                    pane->relocateTab(tab.id, *folder, std::nullopt);
                }
            });
        }
    }
}

void WorkspaceStore::releaseViewCopies(const filekitcore::SFTPConnectionID& id, std::function<void()> done) {
    cancelViewDownloads(FSEndpoint::sftp(id));
    purgeViewCopies(id, std::move(done));
}

void WorkspaceStore::purgeViewCopies(const filekitcore::SFTPConnectionID& id, std::function<void()> done) {
    const FSEndpoint endpoint = FSEndpoint::sftp(id);
    leaveServerArchives(endpoint);
    if (auto stage = wireArchiveStage()) stage->forget(id);
    if (services_.archives) services_.archives->detachArchives(endpoint);
    auto cache = remoteViewCache_;
    if (!cache) {
        if (done) done();
        return;
    }
    filekitcore::MainQueue& queue = *main_;
    workers_->submit([cache, id, &queue, done = std::move(done)]() mutable {
        cache->purge(ViewCopyOrigin(id));
        if (done) queue.post(std::move(done));
    });
}

void WorkspaceStore::postDisconnected(const std::string& serverName) {
    post(note(localized({"Getrennt: %@", {displayName(serverName)}})));
}

void WorkspaceStore::postServerNote(const std::string& text) { post(note(text)); }

void WorkspaceStore::postStartFolderUnresolved(const std::string& path) {
    post(note(localized({"Startordner nicht auflösbar: %@", {displayName(path)}})));
}

}  // namespace zorvik::commands
