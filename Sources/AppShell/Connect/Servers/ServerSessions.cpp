#include "AppShell/Connect/Servers/ServerSessions.h"

#include "AppShell/Connect/Window/ConnectionWindowController.h"

#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "NetShares/MountEvents.h"
#include "NetShares/ServiceBrowsing.h"
#include "NetShares/ShareListing.h"
#include "NetShares/ShareMounting.h"

#include <algorithm>
#include <cerrno>

namespace zorvik::appshell {

using commands::ConnectionAttempt;
using filekitcore::ConnectionState;
using filekitcore::RemoteLabel;
using filekitcore::SFTPConnectionID;
using filekitcore::SSHConnectFailure;
using remotefs::ConnectRequest;

// --- Task ---------------------------------------------------------------------------------------

void ServerSessions::Task::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    operation_.cancel();
    stop_.request_stop();
    end();
}

void ServerSessions::Task::whenEnded(std::function<void()> then) {
    if (ended_) {
        then();
        return;
    }
    waiters_.push_back(std::move(then));
}

void ServerSessions::Task::end() {
    if (ended_) return;
    ended_ = true;
    for (auto& waiter : std::exchange(waiters_, {})) waiter();
}

// --- Construction ---------------------------------------------------------------------------------

ServerSessions::ServerSessions(remotefs::ConnectionControlling& connections,
                               std::shared_ptr<commands::WorkspaceStore> workspace, filekitcore::MainQueue& mainQueue)
    : connections_(connections),
      workspace_(std::move(workspace)),
      mainQueue_(mainQueue),
      catalog_(ServerCatalog::detached(mainQueue)) {}


std::shared_ptr<ServerSessions> ServerSessions::make(remotefs::ConnectionControlling& connections,
                                                     std::shared_ptr<commands::WorkspaceStore> workspace,
                                                     filekitcore::MainQueue& mainQueue) {
    std::shared_ptr<ServerSessions> sessions(new ServerSessions(connections, std::move(workspace), mainQueue));
    sessions->hookPanes();
    return sessions;
}

void ServerSessions::hookPanes() {
    std::weak_ptr<ServerSessions> weak = weak_from_this();
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        auto& store = pane(side);
        store.addTabClosedObserver([weak](const Uuid& tab) {
            if (auto self = weak.lock()) self->tabClosed(tab);
        });
        store.addLocationObserver([weak, side](const commands::LocationChange& change) {
            if (change.cause != commands::LocationChangeCause::navigation &&
                change.cause != commands::LocationChangeCause::terminal) {
                return;
            }
            if (auto self = weak.lock()) self->tabNavigated(side);
        });
    }
}

void ServerSessions::useServerCatalog(platform::UserDefaults& defaults, std::shared_ptr<remotefs::SavedPasswords> passwords,
                                      std::shared_ptr<remotefs::PasswordStore> store,
                                      const std::filesystem::path& identityHome) {
    if (this->identityHome.empty()) this->identityHome = identityHome.string();
    catalog_ = ServerCatalog::make(defaults, ServerCatalog::systemServices(mainQueue_, std::move(store), identityHome),
                                   std::move(passwords), mainQueue_);
}

namespace {

class OfflineBrowser final : public netshares::ServiceBrowsing {
public:
    void start(const std::vector<std::string>&, OnChange, OnIssue) override {}
    void stop() override {}
};

class OfflineLister final : public netshares::ShareListing {
public:
    std::optional<std::vector<std::string>> shares(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

}  // namespace

void ServerSessions::useOfflineServerCatalog(platform::UserDefaults& defaults,
                                             std::shared_ptr<remotefs::SavedPasswords> passwords,
                                             std::shared_ptr<netshares::MountTableReading> table,
                                             const std::filesystem::path& identityHome) {
    if (this->identityHome.empty()) this->identityHome = identityHome.string();
    ServerCatalog::Services services;
    services.browser = std::make_shared<OfflineBrowser>();
    services.shareLister = std::make_shared<OfflineLister>();
    services.mounts = [table = std::move(table)] { return table ? table->smbMounts() : std::vector<netshares::MountedShare>(); };
    services.resolver = [](const std::string&) { return std::set<std::string>(); };
    services.knownHosts = ServerCatalog::knownHosts(this->identityHome);
    catalog_ = ServerCatalog::make(defaults, std::move(services), std::move(passwords), mainQueue_);
}

commands::PaneStore& ServerSessions::pane(PaneSide side) const { return workspace_->store(side); }

std::string ServerSessions::displayName(const remotefs::ConnectionProfile& profile) {
    if (!profile.name.empty()) return profile.name;
    if (profile.user) return *profile.user + "@" + profile.host;
    return profile.host;
}

// --- Attempts --------------------------------------------------------------------------------------

void ServerSessions::setCard(const Attempt& attempt, const Uuid& id, ConnectionAttempt::Phase phase) {
    pane(attempt.side).setConnectionAttempt(ConnectionAttempt{id, std::move(phase), attempt.label, attempt.hasProfile()},
                                            attempt.tab);
}

void ServerSessions::addAttempt(const Uuid& id, Attempt attempt, ConnectionAttempt::Phase phase) {
    setCard(attempt, id, std::move(phase));
    attempts_.insert_or_assign(id, std::move(attempt));
}

void ServerSessions::endAttempts(const Uuid& tab) {
    std::vector<Uuid> ending;
    for (const auto& [id, attempt] : attempts_) {
        if (attempt.tab == tab) ending.push_back(id);
    }
    for (const auto& id : ending) {
        auto node = attempts_.extract(id);
        if (node.mapped().task) node.mapped().task->cancel();
        pane(node.mapped().side).setConnectionAttempt(std::nullopt, tab);
    }
}

void ServerSessions::markConnecting(const Uuid& id) {
    auto found = attempts_.find(id);
    if (found != attempts_.end()) setCard(found->second, id, ConnectionAttempt::Connecting{});
}

ServerSessions::Attempt* ServerSessions::current(const Uuid& id, const Uuid& run) {
    auto found = attempts_.find(id);
    if (found == attempts_.end() || found->second.run != run) return nullptr;
    return &found->second;
}

std::function<void(remotefs::ConnectionControlling::ConnectResult)> ServerSessions::continuation(const Uuid& id,
                                                                                           const Uuid& run) {
    return [weak = weak_from_this(), id, run](remotefs::ConnectionControlling::ConnectResult outcome) {
        if (auto self = weak.lock()) self->finish(id, run, std::move(outcome));
    };
}

void ServerSessions::run(const Uuid& id) {
    auto found = attempts_.find(id);
    if (found == attempts_.end()) return;
    const Uuid runID = Uuid::random();
    found->second.run = runID;
    auto task = std::make_shared<Task>();
    found->second.task = task;
    auto waitFor = found->second.silent ? found->second.waitFor : nullptr;
    if (found->second.silent && std::holds_alternative<Work::SMB>(found->second.work.value)) {
        runSilentSMB(id, runID, std::move(task), std::move(waitFor));
        return;
    }
    if (!waitFor) {
        startRun(id, runID);
        return;
    }
    afterChain(std::move(waitFor), id, runID, task, [id, runID](ServerSessions& self) {
        self.markConnecting(id);
        self.startRun(id, runID);
    });
}

void ServerSessions::afterChain(std::shared_ptr<Task> waitFor, const Uuid& id, const Uuid& run,
                                const std::shared_ptr<Task>& task, std::function<void(ServerSessions&)> then) {
    // A silent attempt waits for the one before it to the same server, then checks that it still
    // owns its attempt and was not cancelled meanwhile.
    std::weak_ptr<ServerSessions> weak = weak_from_this();
    std::weak_ptr<Task> weakTask = task;
    waitFor->whenEnded([weak, weakTask, id, run, then = std::move(then), &queue = mainQueue_] {
        queue.post([weak, weakTask, id, run, then] {
            auto self = weak.lock();
            auto task = weakTask.lock();
            if (!self || !task || task->isCancelled()) return;
            // Replaced meanwhile: this run ends here, so that the next one in the chain goes on.
            if (!self->current(id, run)) return task->end();
            then(*self);
        });
    });
}

void ServerSessions::startRun(const Uuid& id, const Uuid& run) {
    Attempt* attempt = current(id, run);
    if (!attempt) return;
    auto task = attempt->task;
    auto done = continuation(id, run);
    // The task ends with the outcome, whether or not the run is still current.
    auto onOutcome = [task, done = std::move(done)](remotefs::ConnectionControlling::ConnectResult outcome) {
        done(std::move(outcome));
        task->end();
    };
    if (const auto* smb = std::get_if<Work::SMB>(&attempt->work.value)) {
        startSMBRun(id, run, *attempt, *smb);
        return;
    }
    if (const auto* connect = std::get_if<Work::Connect>(&attempt->work.value)) {
        const auto request = connect->request;
        task->operation_ = attempt->silent ? connections_.connect(request, true, onOutcome)
                                           : connections_.connect(request, onOutcome);
    } else {
        const auto connection = std::get<Work::Reconnect>(attempt->work.value).id;
        task->operation_ = connections_.reconnect(connection, onOutcome);
    }
    // A manager that answered at once has ended the task already; a cancel now changes nothing.
    if (task->hasEnded()) task->operation_ = {};
}

void ServerSessions::finish(const Uuid& id, const Uuid& run, remotefs::ConnectionControlling::ConnectResult outcome) {
    Attempt* found = current(id, run);
    if (!found) return;
    auto& store = pane(found->side);
    if (!outcome) {
        found->task.reset();
        const auto kind = outcome.error().kind();
        const bool quiet = found->silent && (kind == SSHConnectFailure::Kind::authenticationFailed ||
                                             kind == SSHConnectFailure::Kind::hostKeyRejected ||
                                             kind == SSHConnectFailure::Kind::cancelledByUser);
        if (quiet) {
            setCard(*found, id, ConnectionAttempt::NotConnected{});
        } else {
            setCard(*found, id, ConnectionAttempt::Failed{outcome.error()});
        }
        return;
    }
    Attempt attempt = std::move(*found);
    attempts_.erase(id);
    pendingServerTabs_.erase(attempt.tab);
    store.setConnectionAttempt(std::nullopt, attempt.tab);

    if (attempt.recent && catalog_) {
        catalog_->recentStore().record(*attempt.recent);
        catalog_->setRecents(catalog_->recentStore().list());
    }

    const filekitcore::FSPath& start = *outcome;
    std::optional<filekitcore::FSPath> shown;
    for (const auto& tab : store.stack().tabs) {
        if (tab.id == attempt.tab) shown = tab.pane.location.path;
    }
    const bool reconnecting = std::holds_alternative<Work::Reconnect>(attempt.work.value);
    if (reconnecting && shown && shown->endpoint() == start.endpoint()) {
        if (store.activeTabID() == attempt.tab) store.refresh();
    } else {
        filekitcore::FSPath target = start;
        if (attempt.jump) target = filekitcore::FSPath(start.endpoint(), *attempt.jump);
        store.relocateTab(attempt.tab, target, std::nullopt);
    }
    if (!reconnecting) {
        for (const auto& summary : connections_.connections()) {
            if (summary.startDirectory.endpoint() == start.endpoint() && summary.unresolvedStartDirectory) {
                workspace_->postStartFolderUnresolved(*summary.unresolvedStartDirectory);
                break;
            }
        }
    }
}

// The tab a new attempt of the side takes: a new one when asked or when the active tab is
// locked; attempts still bound to it end.
ServerSessions::Uuid ServerSessions::tabForAttempt(PaneSide side, bool inNewTab) {
    auto& store = pane(side);
    if (inNewTab || store.stack().active().isLocked) store.openTab();
    const Uuid tab = store.activeTabID();
    endAttempts(tab);
    return tab;
}

// --- SMB shares in tabs --------------------------------------------------------------------------------

ServerSessions::Uuid ServerSessions::connectSMB(const remotefs::SMBProfile& profile, const std::optional<remotefs::ServerPlace>& place,
                                                PaneSide side, bool inNewTab, std::optional<AttemptRow> row) {
    const Uuid id = Uuid::random();
    const Uuid tab = tabForAttempt(side, inNewTab);
    Attempt attempt;
    attempt.side = side;
    attempt.tab = tab;
    attempt.work.value = Work::SMB{profile, place};
    attempt.label = SMBTabConnect::label(profile);
    attempt.row = std::move(row);
    attempt.recent = SMBTabConnect::recentAddress(profile, place);
    const auto saved = catalog_ ? catalog_->smbProfile(profile.id) : std::nullopt;
    if (saved) {
        attempt.smbOwner = remotefs::PasswordOwner::profile(profile.id);
        attempt.smbSavedPassword = saved->savesPassword;
    }
    addAttempt(id, std::move(attempt), ConnectionAttempt::Connecting{});
    run(id);
    return id;
}

void ServerSessions::startSMBRun(const Uuid& id, const Uuid& run, const Attempt& attempt, const Work::SMB& work) {
    auto task = attempt.task;
    const auto finishWith = [weak = weak_from_this(), id, run, task](SMBConnectResult result, auto remember) {
        if (auto self = weak.lock()) self->finishSMB(id, run, std::move(result), std::move(remember));
        task->end();
    };
    using Remember = std::optional<std::pair<remotefs::SMBProfile, std::shared_ptr<const filekitcore::SecretBytes>>>;
    if (!smbConnector) return finishWith(SMBConnectResult{SMBConnectResult::Failed{netshares::NetShareError::other(ENOTSUP)}}, Remember{});
    // Unattended runs go through runSilentSMB(); this one may ask for the password.
    auto prompter = smbPrompter;
    SMBTabConnect::connectSMB(smbConnector, std::move(prompter), work.profile, work.place, attempt.label, attempt.smbOwner,
                              task->stop_.get_token(), [finishWith, profile = work.profile](SMBTabConnect::Outcome outcome) {
                                  Remember remember;
                                  if (outcome.remember) remember.emplace(profile, outcome.remember);
                                  finishWith(std::move(outcome.result), std::move(remember));
                              });
}

void ServerSessions::runSilentSMB(const Uuid& id, const Uuid& run, std::shared_ptr<Task> task, std::shared_ptr<Task> waitFor) {
    std::weak_ptr<ServerSessions> weak = weak_from_this();
    // No share to reuse: mount again when that is allowed, after the run before this one.
    auto afterLookup = [weak, id, run, task, waitFor] {
        auto self = weak.lock();
        if (!self) return task->end();
        if (task->isCancelled()) return;
        if (!self->allowsSilentSMBReconnect || !self->allowsSilentSMBReconnect()) {
            // The tab keeps its card; the attempt waits for the user.
            if (Attempt* attempt = self->current(id, run)) attempt->task.reset();
            return task->end();
        }
        if (!waitFor) return self->mountSilently(id, run, task);
        self->afterChain(waitFor, id, run, task, [id, run, task](ServerSessions& self) { self.mountSilently(id, run, task); });
    };
    const Attempt* attempt = current(id, run);
    const auto* work = attempt ? std::get_if<Work::SMB>(&attempt->work.value) : nullptr;
    if (!work) return task->end();
    if (!smbConnector || !work->place) return afterLookup();
    smbConnector->existingMount(work->profile, *work->place, [weak, id, run, task, afterLookup](auto found) {
        if (!found) return afterLookup();
        if (auto self = weak.lock())
            self->finishSMB(id, run, SMBConnectResult{SMBConnectResult::Ready{found->first, found->second, std::nullopt, false}}, std::nullopt);
        task->end();
    });
}

void ServerSessions::mountSilently(const Uuid& id, const Uuid& run, std::shared_ptr<Task> task) {
    if (task->isCancelled()) return;
    Attempt* attempt = current(id, run);
    if (!attempt) return task->end();
    markConnecting(id);
    auto done = [weak = weak_from_this(), id, run, task](SMBConnectResult result) {
        if (auto self = weak.lock()) self->finishSMB(id, run, std::move(result), std::nullopt);
        task->end();
    };
    if (!smbConnector) return done(SMBConnectResult{SMBConnectResult::Failed{netshares::NetShareError::other(ENOTSUP)}});
    const auto& work = std::get<Work::SMB>(attempt->work.value);
    // No question and no password of its own: a saved one, or the share fails quietly.
    smbConnector->connect(work.profile, work.place, false, nullptr, attempt->smbOwner.isQuickConnection(), task->stop_.get_token(),
                          std::move(done));
}

void ServerSessions::showSMBFailure(const Uuid& id, Attempt& attempt, const commands::SMBCardReason& reason) {
    attempt.task.reset();
    setCard(attempt, id, SMBTabConnect::failurePhase(reason, attempt.silent));
}

void ServerSessions::finishSMB(const Uuid& id, const Uuid& run, SMBConnectResult result,
                               std::optional<std::pair<remotefs::SMBProfile, std::shared_ptr<const filekitcore::SecretBytes>>> remember) {
    Attempt* found = current(id, run);
    if (!found) return;
    if (const auto reason = SMBTabConnect::cardReason(result)) return showSMBFailure(id, *found, *reason);
    const auto ready = std::get<SMBConnectResult::Ready>(result.value);
    if (found->recent && catalog_) {
        catalog_->recentStore().record(*found->recent);
        catalog_->setRecents(catalog_->recentStore().list());
    }
    if (remember && catalog_ && catalog_->passwords()) {
        std::weak_ptr<ServerCatalog> weakCatalog = catalog_;
        SMBTabConnect::SaveHooks hooks{
            [weakCatalog](const Uuid& profile) -> std::optional<remotefs::SMBProfile> {
                auto catalog = weakCatalog.lock();
                return catalog ? catalog->smbProfile(profile) : std::nullopt;
            },
            [weakCatalog](const Uuid& profile, const remotefs::KeychainAccount& account) {
                auto catalog = weakCatalog.lock();
                return catalog && catalog->noteSavedPassword(profile, account);
            },
            [weak = std::weak_ptr<commands::WorkspaceStore>(workspace_)](const std::string& text) {
                if (auto workspace = weak.lock()) workspace->post(commands::TransientStatus{text, false, std::chrono::seconds(6)});
            }};
        SMBTabConnect::saveSMBPassword(*catalog_->passwords(), remember->second, remember->first, found->smbOwner, found->smbSavedPassword,
                                       remotefs::LoginAttempt{ready.freshLogin}, std::move(hooks));
    }
    // The folder is on a network mount: it is looked at on a worker only.
    filekitcore::WorkerPool::general().submit([weak = weak_from_this(), &queue = mainQueue_, exists = smbPathExists, id, run, ready] {
        const bool there = exists ? exists(ready.path) : true;
        queue.post([weak, id, run, ready, there] {
            auto self = weak.lock();
            if (!self) return;
            Attempt* attempt = self->current(id, run);
            if (!attempt) return;
            if (!there) {
                return self->showSMBFailure(id, *attempt, commands::SMBCardReason{commands::SMBCardReason::Kind::placeFolderMissing, {}, 0});
            }
            Attempt done = std::move(*attempt);
            self->attempts_.erase(id);
            auto& store = self->pane(done.side);
            store.setConnectionAttempt(std::nullopt, done.tab);
            store.relocateTab(done.tab, filekitcore::FSPath(filekitcore::FSEndpoint::local(), ready.path), std::nullopt);
            self->noteSMBTab(done.tab, done.work, ready.mountPoint);
            if (ready.note) self->workspace_->post(commands::TransientStatus{*ready.note, false, std::chrono::seconds(6)});
        });
    });
}

void ServerSessions::noteSMBTab(const Uuid& tab, const Work& work, const std::string& mountPoint) {
    pendingServerTabs_.erase(tab);
    const auto* smb = std::get_if<Work::SMB>(&work.value);
    if (!smb) return;
    mountProfiles_[mountPoint] = smb->profile.id;
    if (smb->place && smb->place->share() && !smb->place->share()->empty())
        smbTabs_[tab] = SMBTabOrigin{smb->profile, *smb->place->share(), mountPoint};
}

namespace server_sessions_smb_detail {

std::string withoutTrailingSlash(std::string point) {
    if (point.size() > 1 && point.back() == '/') point.pop_back();
    return point;
}

// The path text at or below the mount point (component-wise).
bool atOrBelow(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return path.starts_with("/");
    return path == mountPoint || (path.size() > mountPoint.size() && path.starts_with(mountPoint) && path[mountPoint.size()] == '/');
}

}  // namespace server_sessions_smb_detail

std::optional<commands::SavedServerTab> ServerSessions::smbSavedServerTab(const Uuid& tab, const filekitcore::FSPath& location) const {
    namespace D = server_sessions_smb_detail;
    const auto origin = smbTabs_.find(tab);
    if (origin == smbTabs_.end() || !location.isLocal()) return std::nullopt;
    const std::string mount = D::withoutTrailingSlash(origin->second.mountPoint);
    const std::string path = location.posix();
    if (!D::atOrBelow(path, mount)) return std::nullopt;
    std::string inside;
    std::string_view rest = std::string_view(path).substr(mount == "/" ? 0 : mount.size());
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (!piece.empty()) {
            if (!inside.empty()) inside += '/';
            inside += piece;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const auto& profile = origin->second.profile;
    commands::SavedServerTab saved;
    saved.kind = commands::SavedServerKind::smb;
    saved.profileID = profile.id;
    saved.address = commands::SavedServerAddress{profile.host, profile.user.empty() ? std::nullopt : std::optional(profile.user),
                                                 profile.port ? std::optional<std::int64_t>(*profile.port) : std::nullopt,
                                                 origin->second.share};
    saved.path = inside;
    saved.title = profile.name + " \u203A " + origin->second.share;
    return saved;
}

void ServerSessions::observeUnmounts(bool gioVolumes) {
    unmounts_ = std::make_unique<netshares::MountEvents>(mainQueue_, [weak = weak_from_this()](const std::string& mountPoint) {
        if (auto self = weak.lock()) self->shareVanished(mountPoint);
    });
    if (gioVolumes) unmounts_->watchVolumeMonitor();
}

void ServerSessions::shareVanished(const std::string& mountPoint) {
    namespace D = server_sessions_smb_detail;
    const bool ownEject = workspace_->takeOwnEject(mountPoint);
    bool ours = mountProfiles_.contains(mountPoint);
    for (const auto& [tab, origin] : smbTabs_) ours = ours || D::withoutTrailingSlash(origin.mountPoint) == mountPoint;
    mountProfiles_.erase(mountPoint);
    if (ours && ownEject) return leaveOwnEjectedShare(mountPoint);

    std::vector<std::pair<Uuid, SMBTabOrigin>> affected;
    for (const auto& [tab, origin] : smbTabs_) {
        if (D::withoutTrailingSlash(origin.mountPoint) == mountPoint) affected.emplace_back(tab, origin);
    }
    for (const auto& [tab, origin] : affected) {
        for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
            auto& store = pane(side);
            const auto found = std::find_if(store.stack().tabs.begin(), store.stack().tabs.end(), [&](const auto& t) { return t.id == tab; });
            if (found == store.stack().tabs.end()) continue;
            const auto saved = smbSavedServerTab(tab, found->pane.location.path);
            if (!saved) continue;
            const auto label = SMBTabConnect::label(origin.profile);
            const remotefs::ServerPlace place(Uuid::random(), saved->title, origin.share, saved->path);
            const Uuid id = Uuid::random();
            endAttempts(tab);
            pendingServerTabs_[tab] = *saved;
            smbTabs_.erase(tab);
            Attempt attempt;
            attempt.side = side;
            attempt.tab = tab;
            attempt.work.value = Work::SMB{origin.profile, place};
            attempt.label = label;
            if (const auto known = catalog_ ? catalog_->smbProfile(origin.profile.id) : std::nullopt) {
                attempt.smbOwner = remotefs::PasswordOwner::profile(origin.profile.id);
                attempt.smbSavedPassword = known->savesPassword;
            }
            addAttempt(id, std::move(attempt), ConnectionAttempt::NotConnected{});
        }
    }
}

void ServerSessions::leaveOwnEjectedShare(const std::string& mountPoint) {
    namespace D = server_sessions_smb_detail;
    for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
        auto& store = pane(side);
        const auto tabs = store.stack().tabs;  // relocation changes the stack
        for (const auto& tab : tabs) {
            const auto& location = tab.pane.location.path;
            const bool inside = location.isLocal() && D::atOrBelow(location.posix(), mountPoint);
            const auto origin = smbTabs_.find(tab.id);
            const bool fromShare = origin != smbTabs_.end() && D::withoutTrailingSlash(origin->second.mountPoint) == mountPoint;
            if (!inside && !fromShare) continue;
            endAttempts(tab.id);
            pendingServerTabs_.erase(tab.id);
            smbTabs_.erase(tab.id);
            if (!inside) continue;
            std::optional<filekitcore::FSPath> fallback;
            const auto& back = tab.pane.history.back;
            for (auto entry = back.rbegin(); entry != back.rend() && !fallback; ++entry) {
                const auto& path = entry->location.path;
                if (path.isLocal() && !D::atOrBelow(path.posix(), mountPoint)) fallback = path;
            }
            const auto target = fallback.value_or(homeFolder);
            store.withLocationCause(commands::LocationChangeCause::relocation, [&] { store.relocateTab(tab.id, target, std::nullopt); });
        }
    }
}

// --- Listing -----------------------------------------------------------------------------------------

std::vector<paneui::ServerEntry> ServerSessions::serverEntries() const {
    std::vector<paneui::ServerEntry> entries;
    std::vector<RemoteLabel> live;
    for (const auto& summary : connections_.connections()) {
        const auto kind = summary.state.kind();
        if (kind == ConnectionState::Kind::closed) continue;
        live.push_back(summary.label);
        const auto& label = summary.label;
        entries.push_back(paneui::ServerEntry{
            paneui::ServerEntry::Connection{summary.id, kind == ConnectionState::Kind::lost},
            commands::displayName(label.accountText()),
            commands::displayName(label.user + "@" + label.host + ":" + std::to_string(label.port))});
    }
    for (const auto& profile : connections_.profiles()) {
        const bool hidden = std::ranges::any_of(live, [&](const RemoteLabel& label) {
            return label.host == profile.host && (!profile.user || *profile.user == label.user) &&
                   (!profile.port || *profile.port == label.port);
        });
        if (hidden) continue;
        entries.push_back(paneui::ServerEntry{paneui::ServerEntry::Profile{profile.id},
                                              commands::displayName(displayName(profile)), std::nullopt});
    }
    return entries;
}

namespace server_sessions_detail {

class SessionServerListing final : public paneui::ServerListing {
public:
    SessionServerListing(std::weak_ptr<ServerSessions> sessions, filekitcore::MainQueue& queue)
        : sessions_(std::move(sessions)), queue_(queue) {}
    void servers(std::function<void(std::vector<paneui::ServerEntry>)> reply) override {
        queue_.post([sessions = sessions_, reply = std::move(reply)] {
            auto self = sessions.lock();
            reply(self ? self->serverEntries() : std::vector<paneui::ServerEntry>{});
        });
    }

private:
    std::weak_ptr<ServerSessions> sessions_;
    filekitcore::MainQueue& queue_;
};

}  // namespace server_sessions_detail

std::shared_ptr<paneui::ServerListing> ServerSessions::makeListing() {
    return std::make_shared<server_sessions_detail::SessionServerListing>(weak_from_this(), mainQueue_);
}

// --- Requests ------------------------------------------------------------------------------------------

ServerSessions::Uuid ServerSessions::startConnect(PaneSide side, ConnectRequest request, RemoteLabel label,
                                                  std::optional<AttemptRow> row, bool inNewTab,
                                                  std::optional<std::string> jump) {
    const Uuid id = Uuid::random();
    const Uuid tab = tabForAttempt(side, inNewTab);
    Attempt attempt;
    attempt.side = side;
    attempt.tab = tab;
    attempt.recent = recentAddress(request);
    attempt.work.value = Work::Connect{std::move(request)};
    attempt.label = std::move(label);
    attempt.row = std::move(row);
    attempt.jump = std::move(jump);
    addAttempt(id, std::move(attempt), ConnectionAttempt::Connecting{});
    run(id);
    return id;
}

std::optional<remotefs::RecentServerAddress> ServerSessions::recentAddress(const ConnectRequest& request) const {
    using remotefs::RecentServerAddress;
    using remotefs::ServerKind;
    return std::visit(
        [&](const auto& value) -> std::optional<RecentServerAddress> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ConnectRequest::Profile>) {
                for (const auto& profile : connections_.profiles()) {
                    if (profile.id == value.id)
                        return RecentServerAddress{ServerKind::sftp, profile.host, profile.user, profile.port, std::nullopt};
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, ConnectRequest::Unsaved>) {
                return RecentServerAddress{ServerKind::sftp, value.profile.host, value.profile.user, value.profile.port,
                                           std::nullopt};
            } else if constexpr (std::is_same_v<T, ConnectRequest::Quick>) {
                return RecentServerAddress{ServerKind::sftp, value.address.host(), value.address.user(),
                                           value.address.port(), std::nullopt};
            } else {
                return RecentServerAddress{ServerKind::sftp, value.alias, std::nullopt, std::nullopt, std::nullopt};
            }
        },
        request.value);
}

void ServerSessions::open(const paneui::ServerEntry& entry, PaneSide side) {
    if (const auto* profileEntry = std::get_if<paneui::ServerEntry::Profile>(&entry.kind)) {
        const auto& profiles = connections_.profiles();
        auto found = std::ranges::find(profiles, profileEntry->id, &remotefs::ConnectionProfile::id);
        if (found == profiles.end()) return;
        RemoteLabel label{found->user.value_or(""), found->host, found->port.value_or(22)};
        startConnect(side, ConnectRequest::profile(found->id), std::move(label),
                     AttemptRow{AttemptRow::Profile{found->id}}, false);
        return;
    }
    const auto& connection = std::get<paneui::ServerEntry::Connection>(entry.kind);
    const auto& summaries = connections_.connections();
    auto found = std::ranges::find(summaries, connection.id, &filekitcore::ConnectionSummary::id);
    if (found == summaries.end()) return;
    const auto start = found->startDirectory;
    auto& store = pane(side);
    endAttempts(store.activeTabID());
    store.navigate(start);
}

void ServerSessions::connectAlias(const std::string& alias, PaneSide side) {
    startConnect(side, ConnectRequest::sshConfigHost(alias), RemoteLabel{"", alias, 22},
                 AttemptRow{AttemptRow::SSHAlias{alias}}, false);
}

void ServerSessions::connect(const paneui::ServerConnectTarget& target, PaneSide side) {
    if (const auto* alias = std::get_if<paneui::ServerConnectTarget::Alias>(&target.value)) {
        if (!remotefs::QuickConnectAddress::make(std::nullopt, alias->name, std::nullopt)) return;
        connectAlias(alias->name, side);
        return;
    }
    const auto& quick = std::get<paneui::ServerConnectTarget::Quick>(target.value);
    auto address = remotefs::QuickConnectAddress::make(quick.user, quick.host, quick.port);
    if (!address) return;
    startConnect(side, ConnectRequest::quick(*address), RemoteLabel{quick.user.value_or(""), quick.host, quick.port.value_or(22)},
                 std::nullopt, false);
}

void ServerSessions::connectOffered(const std::string& host, const std::optional<std::string>& user,
                                    std::optional<int> port, PaneSide side) {
    std::weak_ptr<ServerSessions> weak = weak_from_this();
    connections_.sshConfigHosts([weak, host, user, port, side](remotefs::SSHConfigHostList list) {
        auto self = weak.lock();
        if (!self) return;
        const bool isAlias = !user && !port && std::ranges::any_of(list.hosts, [&](const remotefs::SSHConfigHost& entry) {
                                 return entry.alias == host;
                             });
        if (isAlias) {
            self->connect(paneui::ServerConnectTarget{paneui::ServerConnectTarget::Alias{host}}, side);
        } else {
            self->connect(paneui::ServerConnectTarget{paneui::ServerConnectTarget::Quick{user, host, port}}, side);
        }
    });
}

void ServerSessions::disconnect(const SFTPConnectionID& id) { disconnectConnection(id, {}); }

void ServerSessions::tabClosed(const Uuid& tab) {
    pendingServerTabs_.erase(tab);
    smbTabs_.erase(tab);
    std::erase_if(attempts_, [&](auto& entry) {
        if (entry.second.tab != tab) return false;
        if (entry.second.task) entry.second.task->cancel();
        return true;
    });
}

void ServerSessions::tabNavigated(PaneSide side) {
    auto& store = pane(side);
    const Uuid tab = store.activeTabID();
    if (!store.connectionAttempt(tab) && !pendingServerTabs_.contains(tab)) return;
    endAttempts(tab);
    pendingServerTabs_.erase(tab);
}

// --- Card actions --------------------------------------------------------------------------------

std::optional<ServerSessions::Uuid> ServerSessions::startReconnect(const SFTPConnectionID& connection, PaneSide side,
                                                                   const std::optional<Uuid>& tab) {
    auto& store = pane(side);
    RemoteLabel label{"", connection.description(), 22};
    for (const auto& summary : connections_.connections()) {
        if (summary.id == connection) label = summary.label;
    }
    Uuid target = store.activeTabID();
    if (tab) {
        const auto& tabs = store.stack().tabs;
        if (std::ranges::find(tabs, *tab, &commands::TabState::id) == tabs.end()) return std::nullopt;
        target = *tab;
    }
    endAttempts(target);
    const Uuid id = Uuid::random();
    Attempt attempt;
    attempt.side = side;
    attempt.tab = target;
    attempt.work.value = Work::Reconnect{connection};
    attempt.label = std::move(label);
    addAttempt(id, std::move(attempt), ConnectionAttempt::Connecting{});
    run(id);
    return id;
}

void ServerSessions::reconnect(const SFTPConnectionID& id, PaneSide side) { (void)startReconnect(id, side, std::nullopt); }

void ServerSessions::reconnectAndWait(const SFTPConnectionID& connection, PaneSide side, const std::optional<Uuid>& tab,
                                      std::function<void(bool)> reply) {
    auto id = startReconnect(connection, side, tab);
    if (!id) {
        reply(false);
        return;
    }
    auto answer = [weak = weak_from_this(), connection, reply] {
        auto self = weak.lock();
        if (!self) {
            reply(false);
            return;
        }
        for (const auto& summary : self->connections_.connections()) {
            if (summary.id == connection) {
                reply(summary.state.kind() == ConnectionState::Kind::connected);
                return;
            }
        }
        reply(false);
    };
    auto found = attempts_.find(*id);
    if (found == attempts_.end() || !found->second.task) {
        answer();
        return;
    }
    found->second.task->whenEnded(std::move(answer));
}

void ServerSessions::retryAttempt(const Uuid& id) {
    auto found = attempts_.find(id);
    if (found == attempts_.end()) return;
    auto& attempt = found->second;
    if (attempt.task) attempt.task->cancel();
    attempt.silent = false;
    attempt.waitFor.reset();
    setCard(attempt, id, ConnectionAttempt::Connecting{});
    run(id);
}

void ServerSessions::removeAttempt(const Uuid& id) {
    auto node = attempts_.extract(id);
    if (node.empty()) return;
    if (node.mapped().task) node.mapped().task->cancel();
    pane(node.mapped().side).setConnectionAttempt(std::nullopt, node.mapped().tab);
}

void ServerSessions::cancelAttempt(const Uuid& id) {
    auto found = attempts_.find(id);
    if (found == attempts_.end()) return;
    auto& attempt = found->second;
    if (!pendingServerTabs_.contains(attempt.tab)) {
        removeAttempt(id);
        return;
    }
    if (attempt.task) attempt.task->cancel();
    attempt.task.reset();
    attempt.run.reset();
    setCard(attempt, id, ConnectionAttempt::NotConnected{});
}

void ServerSessions::dismissAttempt(const Uuid& id) { cancelAttempt(id); }

void ServerSessions::showPrompt(const Uuid& id) {
    auto found = attempts_.find(id);
    if (found == attempts_.end() || !bringPromptToFront) return;
    bringPromptToFront(found->second.label);
}

void ServerSessions::showDetails(const filekitcore::HostKeyChange& change, const RemoteLabel& label) {
    if (showHostKeyChanged) showHostKeyChanged(change, label);
}

bool ServerSessions::presetsKeychain(const RemoteLabel& label) const {
    if (catalog_) {
        for (const auto& profile : catalog_->smbProfiles()) {
            if (profile.savesPassword && profile.host == label.host && profile.user == label.user) return true;
        }
    }
    std::optional<Uuid> runningProfile;
    int running = 0;
    for (const auto& [id, attempt] : attempts_) {
        if (!attempt.task || attempt.label.host != label.host) continue;
        ++running;
        const auto* profile = attempt.row ? std::get_if<AttemptRow::Profile>(&attempt.row->value) : nullptr;
        runningProfile = profile ? std::optional(profile->id) : std::nullopt;
    }
    if (running != 1) runningProfile.reset();
    for (const auto& profile : connections_.profiles()) {
        if (!profile.savesPassword || profile.host != label.host) continue;
        if (profile.port && *profile.port != label.port) continue;
        if (profile.user) {
            if (*profile.user == label.user) return true;
        } else if (profile.keychainAccount) {
            if (profile.keychainAccount->user == label.user && profile.keychainAccount->port == label.port) return true;
        } else if (runningProfile == profile.id) {
            return true;
        }
    }
    return false;
}

void ServerSessions::promptsChanged(const std::unordered_set<RemoteLabel>& labels) {
    for (const auto& [id, attempt] : attempts_) {
        if (!attempt.task) continue;
        const bool waits = std::ranges::any_of(labels, [&](const RemoteLabel& label) {
            return label.host == attempt.label.host &&
                   (label.user.empty() || attempt.label.user.empty() || label.user == attempt.label.user);
        });
        if (waits) {
            setCard(attempt, id, ConnectionAttempt::WaitingForAnswer{});
        } else {
            setCard(attempt, id, ConnectionAttempt::Connecting{});
        }
    }
}

}  // namespace zorvik::appshell
