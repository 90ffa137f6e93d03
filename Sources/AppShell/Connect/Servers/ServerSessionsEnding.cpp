// Disconnecting a server on the user's request, and releasing what the window holds of
// connections that were lost.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <algorithm>

namespace zorvik::appshell {

using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;

void ServerSessions::disconnectConnection(const SFTPConnectionID& id, std::function<void()> done) {
    const auto endpoint = FSEndpoint::sftp(id);
    const auto root = FSPath(endpoint, {}, true);
    std::string name = id.description();
    for (const auto& summary : connections_.connections()) {
        if (summary.id == id) {
            name = summary.label.accountText();
            break;
        }
    }
    const auto jobs = workspace_->runningJobIDs(root);
    const std::weak_ptr<ServerSessions> weak = weak_from_this();
    if (!done) done = [] {};

    // After both questions: cancel the jobs, give them the grace time, then close.
    auto proceed = [weak, id, root, name, jobs, done](bool leaveEditor) {
        auto self = weak.lock();
        if (!self || !leaveEditor) return done();
        if (jobs.empty()) return self->finishDisconnect(id, name, done);
        for (const auto& job : jobs) self->workspace_->jobs().cancel(job);
        self->graceWait(root, graceSteps, [weak, id, name, done] {
            if (auto self = weak.lock()) return self->finishDisconnect(id, name, done);
            done();
        });
    };
    auto askEditor = [weak, endpoint, proceed, done](bool confirmed) {
        auto self = weak.lock();
        if (!self || !confirmed) return done();
        self->workspace_->confirmLeavingEditor(commands::EditorExitWay::disconnect, endpoint, proceed);
    };
    if (jobs.empty()) return askEditor(true);
    workspace_->confirmDisconnect(name, askEditor);
}

void ServerSessions::graceWait(FSPath root, int stepsLeft, std::function<void()> then) {
    if (stepsLeft <= 0 || workspace_->runningJobIDs(root).empty()) return then();
    auto* stepClock = clock ? clock : &filekitcore::ContinuousClock::shared();
    filekitcore::WorkerPool::general().submit(
        [stepClock, weak = weak_from_this(), root = std::move(root), stepsLeft, then = std::move(then),
         &queue = mainQueue_]() mutable {
            // A sleep that fails still counts as a step.
            (void)stepClock->sleepFor(graceStep, std::stop_token());
            queue.post([weak, root = std::move(root), stepsLeft, then = std::move(then)]() mutable {
                if (auto self = weak.lock()) return self->graceWait(std::move(root), stepsLeft - 1, std::move(then));
                then();
            });
        });
}

void ServerSessions::finishDisconnect(const SFTPConnectionID& id, const std::string& name, std::function<void()> done) {
    const auto endpoint = FSEndpoint::sftp(id);
    workspace_->cancelViewDownloads(endpoint);
    connections_.disconnect(id, [weak = weak_from_this(), id, endpoint, name,
                                 done](std::expected<void, filekitcore::AnyError>) {
        auto self = weak.lock();
        if (!self) return done();
        self->workspace_->leaveEndpoint(endpoint, self->home);
        self->workspace_->postDisconnected(name);
        self->workspace_->purgeViewCopies(id, done);
    });
}

void ServerSessions::disconnectActive(const FSEndpoint& endpoint, std::function<void()> done) {
    if (const auto* id = endpoint.sftpID()) return disconnectConnection(*id, std::move(done));
    if (done) done();
}

void ServerSessions::connectionsDidChange() { (void)releaseLostConnections(); }

bool ServerSessions::releaseLostConnections(std::function<void()> done) {
    std::unordered_set<SFTPConnectionID> lost;
    std::vector<SFTPConnectionID> fresh;
    for (const auto& summary : connections_.connections()) {
        if (summary.state.kind() != filekitcore::ConnectionState::Kind::lost) continue;
        if (lost.insert(summary.id).second && !lostConnections_.contains(summary.id)) fresh.push_back(summary.id);
    }
    lostConnections_ = std::move(lost);
    if (fresh.empty()) return false;
    std::ranges::stable_sort(fresh, {}, [](const SFTPConnectionID& id) { return id.description(); });

    // One connection after the other; tabs on the lost server stay where they are.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [weak = weak_from_this(), fresh = std::move(fresh), done = std::move(done),
             step = std::weak_ptr(next)](std::size_t index) {
        auto self = weak.lock();
        auto again = step.lock();
        if (!self || index == fresh.size()) {
            if (done) done();
            return;
        }
        self->workspace_->releaseViewCopies(fresh[index], [again, index] { (*again)(index + 1); });
    };
    // The chain keeps itself alive until its last release has answered.
    auto start = next;
    mainQueue_.post([start] { (*start)(0); });
    return true;
}

}  // namespace zorvik::appshell
