#include "App/Servers/ServerConnections.h"

#include "AppShell/Connect/ConnectionPromptPresenter.h"
#include "AppShell/Connect/Places/ServerPlaces.h"
#include "AppShell/Connect/SMB/SMBConnector.h"
#include "AppShell/Connect/SMB/SMBMountMatcher.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "NetShares/NetShareNames.h"
#include "NetShares/ShareMounting.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents/NetworkWatcher.h"
#include "Platform/SystemEvents/SleepWatcher.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "RemoteFS/Passwords/KeychainOwners.h"
#include "RemoteFS/Passwords/SavedPasswords.h"
#include "RemoteFS/Passwords/SecretServicePasswordStore.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <system_error>

namespace zorvik::app {

namespace {
const platform::Log serversLog("quintaris.zorvik.app", "servers");
}  // namespace

ServerConnections::ServerConnections(filekitcore::MainQueue& mainQueue) : mainQueue_(mainQueue) {}

ServerConnections::~ServerConnections() {
    // The watchers' threads end before the state they post about goes.
    sleepWatcher_.reset();
    networkWatcher_.reset();
}

std::string ServerConnections::askpassBeside(const std::filesystem::path& executable) {
    return (executable.parent_path() / ".." / "libexec" / "zorvik" / "zvik-askpass").lexically_normal().string();
}

std::shared_ptr<ServerConnections> ServerConnections::make(Config config) {
    std::shared_ptr<ServerConnections> self(new ServerConnections(*config.mainQueue));
    self->defaults_ = config.defaults;
    self->identityHome_ = config.home;
    self->offlineMounts_ = config.offlineMounts;
    self->presenter_ = std::make_shared<appshell::ConnectionPromptPresenter>();
    self->keyring_ = config.keyring ? config.keyring : std::make_shared<remotefs::SecretServicePasswordStore>();
    self->passwords_ = remotefs::SavedPasswords::make(self->keyring_, remotefs::KeychainOwners(config.defaults),
                                                      *config.mainQueue);

    auto askpass = config.askpassHelper;
    if (askpass.empty()) {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        askpass = askpassBeside(error ? std::filesystem::path("/usr/bin/zorvik") : executable);
    }
    remotefs::ConnectionManager::Configuration manager{
        .store = remotefs::ConnectionStore(*config.defaults, std::string(remotefs::ConnectionStore::defaultKey)),
        .passwords = self->passwords_,
        .presenter = self->presenter_,
        .transports = [](const remotefs::SSHInvocation& invocation, const remotefs::AskpassEnvironment& askpass)
            -> std::shared_ptr<remotefs::SFTPTransport> {
            return std::make_shared<remotefs::SSHProcessTransport>(invocation, askpass);
        },
        .askpassHelper = askpass,
        .sshConfigPath = (config.home / ".ssh" / "config").string(),
        .isolation = std::nullopt,
        .clock = &filekitcore::ContinuousClock::shared(),
        .home = config.home.string(),
        .mainQueue = config.mainQueue,
        .seams = std::nullopt,
    };
    self->manager_ = remotefs::ConnectionManager::make(std::move(manager));
    self->connections_ = self->manager_.get();
    self->reactions_ = {
        [weak = std::weak_ptr(self->manager_)] {
            if (auto manager = weak.lock()) manager->systemWillSleep();
        },
        [weak = std::weak_ptr(self->manager_)](std::function<void()> done) {
            if (auto manager = weak.lock()) return manager->systemDidWake(std::move(done));
            done();
        },
        [weak = std::weak_ptr(self->manager_)](std::function<void()> done) {
            if (auto manager = weak.lock()) return manager->networkPathChanged(std::move(done));
            done();
        },
    };
    if (config.watchesSystem) self->startSystemObservation(config.systemBus);
    return self;
}

std::shared_ptr<ServerConnections> ServerConnections::make(remotefs::ConnectionControlling& connections,
                                                           Reactions reactions, filekitcore::MainQueue& mainQueue) {
    std::shared_ptr<ServerConnections> self(new ServerConnections(mainQueue));
    self->presenter_ = std::make_shared<appshell::ConnectionPromptPresenter>();
    self->connections_ = &connections;
    self->reactions_ = std::move(reactions);
    return self;
}

void ServerConnections::startSystemObservation(std::optional<std::string> systemBus) {
    auto& queue = mainQueue_;
    const std::weak_ptr<ServerConnections> weak = weak_from_this();
    platform::SleepWatcher::Events events;
    events.willSleep = [weak, &queue] {
        queue.post([weak] {
            if (auto self = weak.lock()) self->systemWillSleep();
        });
    };
    events.didWake = [weak, &queue] {
        queue.post([weak] {
            if (auto self = weak.lock()) self->systemDidWake();
        });
    };
    sleepWatcher_ = platform::SleepWatcher::start(std::move(systemBus), std::move(events));
    // The watcher reports nothing for the state at start: that stands for the first update,
    // which is not a change.
    networkWatcher_ = platform::NetworkWatcher::start([weak, &queue] {
        queue.post([weak] {
            if (auto self = weak.lock()) self->networkPathChanged();
        });
    });
}

void ServerConnections::watchSystem(std::optional<std::string> systemBus) {
    if (sleepWatcher_ || networkWatcher_) return;
    startSystemObservation(std::move(systemBus));
}

void ServerConnections::systemWillSleep() {
    if (reactions_.willSleep) reactions_.willSleep();
}

void ServerConnections::systemDidWake() {
    if (reactions_.didWake) reactions_.didWake([] {});
}

void ServerConnections::networkPathChanged() {
    if (probing_) {
        networkPending_ = true;
        return;
    }
    if (!reactions_.networkChanged) return;
    probing_ = true;
    reactions_.networkChanged([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->probing_ = false;
        if (std::exchange(self->networkPending_, false)) self->networkPathChanged();
    });
}

void ServerConnections::observeConnections(std::function<void()> changed) {
    observers_.push_back(std::move(changed));
    if (!subscriptions_.empty()) return;
    subscriptions_.push_back(connections_->observeConnections(
        [weak = weak_from_this()](const std::vector<filekitcore::ConnectionSummary>&) {
            if (auto self = weak.lock()) self->changeArrived();
        }));
    subscriptions_.push_back(
        connections_->observeProfiles([weak = weak_from_this()](const std::vector<remotefs::ConnectionProfile>&) {
            if (auto self = weak.lock()) self->changeArrived();
        }));
}

void ServerConnections::changeArrived() {
    if (std::exchange(changeScheduled_, true)) return;
    mainQueue_.post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->changeScheduled_ = false;
        const auto observers = self->observers_;
        for (const auto& observer : observers) observer();
    });
}

std::set<std::string> ServerConnections::targetHosts(const filekitcore::RemoteLabel& label) const {
    std::set<std::string> hosts;
    for (const auto& summary : connections_->connections()) {
        if (!(summary.label == label)) continue;
        hosts.insert(summary.label.host);
        // An ssh alias asks for the password of the host it resolves to.
        if (manager_) hosts.merge(manager_->targetHostNames(summary.id));
    }
    return hosts;
}

std::shared_ptr<appshell::ServerSessions> ServerConnections::attach(std::shared_ptr<commands::WorkspaceStore> workspace,
                                                                    const filekitcore::FSPath& home,
                                                                    std::function<QWidget*()> anchorWindow) {
    auto sessions = appshell::ServerSessions::make(*connections_, std::move(workspace), mainQueue_);
    sessions->home = home;
    if (defaults_ && passwords_ && offlineMounts_)
        sessions->useOfflineServerCatalog(*defaults_, passwords_, offlineMounts_, identityHome_);
    else if (defaults_ && passwords_)
        sessions->useServerCatalog(*defaults_, passwords_, keyring_, identityHome_);
    sessions->setWindowFrames(defaults_);

    presenter_->anchorWindow = std::move(anchorWindow);
    presenter_->targetHosts = [weak = weak_from_this()](const filekitcore::RemoteLabel& label) {
        auto self = weak.lock();
        return self ? self->targetHosts(label) : std::set<std::string>();
    };
    presenter_->presetsKeychain = [weak = std::weak_ptr(sessions)](const filekitcore::RemoteLabel& label) {
        auto sessions = weak.lock();
        return sessions && sessions->presetsKeychain(label);
    };
    presenter_->onPromptsChanged = [weak = std::weak_ptr(sessions)](const appshell::ConnectionPromptPresenter::Labels& labels) {
        if (auto sessions = weak.lock()) sessions->promptsChanged(labels);
    };
    sessions->bringPromptToFront = [presenter = std::weak_ptr(presenter_)](const filekitcore::RemoteLabel& label) {
        if (auto shown = presenter.lock()) shown->bringToFront(label);
    };
    sessions->showHostKeyChanged = [presenter = std::weak_ptr(presenter_)](const filekitcore::HostKeyChange& change,
                                                                           const filekitcore::RemoteLabel& label) {
        if (auto shown = presenter.lock()) shown->showHostKeyChanged(change, label);
    };
    sessions_ = sessions;
    return sessions;
}

void ServerConnections::useShares(std::shared_ptr<netshares::MountTableReading> table,
                                  std::shared_ptr<netshares::ShareMounting> mounter, bool gioVolumes) {
    mountTable_ = std::move(table);
    mountRegistry_ = appshell::ZorvikMountRegistry::make(mountTable_);
    mountRegistry_->observeUnmounts(mainQueue_, gioVolumes);
    appshell::SMBConnector::Collaborators collaborators;
    collaborators.mounter = std::move(mounter);
    collaborators.table = mountTable_;
    collaborators.passwords = passwords_;
    collaborators.registry = mountRegistry_;
    smbConnector_ = appshell::SMBConnector::make(std::move(collaborators), mainQueue_);
    if (!sessions_) return;
    sessions_->smbConnector = smbConnector_;
    sessions_->smbPrompter = [presenter = std::weak_ptr(presenter_)]() -> remotefs::ConnectionPromptPresenting* {
        // The presenter lives as long as this object, which lives for the process.
        auto shared = presenter.lock();
        return shared.get();
    };
    sessions_->homeFolder = sessions_->home;
    sessions_->observeUnmounts(gioVolumes);
}

void ServerConnections::watchGioVolumes() {
    if (!mountRegistry_) return;
    mountRegistry_->observeUnmounts(mainQueue_, true);
    if (sessions_) sessions_->observeUnmounts(true);
}

std::shared_ptr<appshell::ServerPlaces> ServerConnections::makePlaces(std::weak_ptr<commands::WorkspaceStore> workspace,
                                                                     filekitcore::WorkerPool& workers) {
    if (!sessions_) return nullptr;
    places_ = appshell::ServerPlaces::make(sessions_, *connections_, std::move(workspace));
    places_->registry = mountRegistry_;
    const std::weak_ptr<appshell::ServerSessions> sessions = sessions_;
    appshell::SMBMountMatcher::Inputs inputs;
    inputs.profiles = [sessions] {
        const auto shared = sessions.lock();
        return shared && shared->catalog() ? shared->catalog()->smbProfiles() : std::vector<remotefs::SMBProfile>{};
    };
    inputs.mounts = [table = mountTable_] { return table ? table->smbMounts() : std::vector<netshares::MountedShare>{}; };
    inputs.resolver = &netshares::ServerAddress::systemResolver;
    inputs.mountProfile = [sessions](const std::string& mountPoint) -> std::optional<filekitcore::Uuid> {
        const auto shared = sessions.lock();
        if (!shared) return std::nullopt;
        const auto found = shared->mountProfiles().find(mountPoint);
        return found == shared->mountProfiles().end() ? std::nullopt : std::optional(found->second);
    };
    places_->matcher = appshell::SMBMountMatcher::make(std::move(inputs), mainQueue_, workers);
    places_->openSMBProfileWindow = [sessions](commands::PaneSide side, const filekitcore::Uuid& profile) {
        const auto shared = sessions.lock();
        if (!shared) return;
        shared->openWindow(side, paneui::ConnectionWindowFocus::list, appshell::ServerSessions::AttemptRow::smbProfile(profile));
    };
    sessions_->setPlaces(places_);
    return places_;
}

void ServerConnections::cancelMountsForQuit() {
    if (smbConnector_) smbConnector_->cancelForQuit();
}

void ServerConnections::awaitMountsSettled(std::function<void()> done) {
    if (!smbConnector_) return done();
    smbConnector_->awaitMountsSettled(std::move(done));
}

std::vector<std::pair<std::string, std::string>> ServerConnections::ownMounts() const {
    std::vector<std::pair<std::string, std::string>> mounts;
    if (!mountRegistry_ || !mountTable_) return mounts;
    for (const auto& candidate : mountRegistry_->ejectCandidates(*mountTable_))
        mounts.emplace_back(candidate.name, candidate.mountPoint);
    return mounts;
}

bool ServerConnections::ownMountStillValid(const std::string& mountPoint) const {
    return mountRegistry_ && mountTable_ && mountRegistry_->validate(mountPoint, *mountTable_);
}

void ServerConnections::forgetMount(const std::string& mountPoint) {
    if (mountRegistry_) mountRegistry_->forget(mountPoint);
}

}  // namespace zorvik::app
