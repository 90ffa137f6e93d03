#pragma once
// A connection window model over a fake connection manager and a real server catalog (a temp-file
// user-defaults store, fake network browser and share lister), driven through a manual main queue.

#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Window/ConnectionWindowModel.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "NetShares/ServiceBrowsing.h"
#include "NetShares/ShareListing.h"
#include "Platform/TempFolder.h"
#include "Platform/UserDefaults.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "RemoteFS/Passwords/ScriptedPasswordStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace zorvik::appshell::testing {

using filekitcore::Uuid;

class FakeConnections final : public remotefs::ConnectionControlling {
public:
    struct Resolve {
        remotefs::ConnectRequest request;
        TargetDone done;
        bool cancelled = false;
    };

    explicit FakeConnections(filekitcore::MainQueue& queue) : queue_(queue) {}

    std::vector<remotefs::ConnectionProfile> profileList;
    remotefs::SSHConfigHostList hostList;
    std::vector<std::shared_ptr<Resolve>> resolves;
    std::vector<remotefs::ConnectionProfile> savedProfiles;
    std::optional<filekitcore::AnyError> saveFailure;
    std::map<std::string, filekitcore::ServerFolderCheck> folders;  // unknown when missing here
    std::vector<std::string> checkedFolders;

    // Answers the oldest open lookup of the request.
    void answer(const remotefs::ConnectRequest& request,
                std::expected<remotefs::ConnectionTarget, filekitcore::SSHConnectFailure> result) {
        for (auto& r : resolves) {
            if (r->request == request && r->done) {
                auto done = std::exchange(r->done, nullptr);
                done(std::move(result));
                return;
            }
        }
        ADD_FAILURE() << "no open lookup for the request";
    }
    std::size_t openResolves() const {
        return std::ranges::count_if(resolves, [](const auto& r) { return r->done && !r->cancelled; });
    }

    const std::vector<filekitcore::ConnectionSummary>& connections() const override { return summaries_; }
    filekitcore::Subscription observeConnections(ConnectionsHandler) override { return {}; }
    const std::vector<remotefs::ConnectionProfile>& profiles() const override { return profileList; }
    filekitcore::Subscription observeProfiles(ProfilesHandler) override { return {}; }
    remotefs::OperationHandle connect(const remotefs::ConnectRequest&, ConnectDone) override {
        ADD_FAILURE() << "the window never connects itself";
        return {};
    }
    void disconnect(const filekitcore::SFTPConnectionID&, ErrorDone) override {}
    remotefs::OperationHandle reconnect(const filekitcore::SFTPConnectionID&, ConnectDone) override { return {}; }
    remotefs::OperationHandle resolveTarget(const remotefs::ConnectRequest& request, TargetDone done) override {
        auto entry = std::make_shared<Resolve>(Resolve{request, std::move(done)});
        resolves.push_back(entry);
        return remotefs::OperationHandle([entry] { entry->cancelled = true; });
    }
    void sshConfigHosts(std::function<void(remotefs::SSHConfigHostList)> done) override {
        queue_.post([this, done = std::move(done)] { done(hostList); });
    }
    void checkServerFolder(const std::string& path, const filekitcore::Uuid&,
                           std::function<void(filekitcore::ServerFolderCheck)> done) override {
        checkedFolders.push_back(path);
        auto it = folders.find(path);
        auto answer = it == folders.end() ? filekitcore::ServerFolderCheck::unknown : it->second;
        queue_.post([done = std::move(done), answer] { done(answer); });
    }
    void saveProfile(const remotefs::ConnectionProfile& profile, ErrorDone done) override {
        auto failure = saveFailure;
        if (!failure) {
            savedProfiles.push_back(profile);
            auto it = std::ranges::find_if(profileList, [&](const auto& p) { return p.id == profile.id; });
            if (it == profileList.end()) {
                profileList.push_back(profile);
            } else {
                *it = profile;
            }
        }
        queue_.post([done = std::move(done), failure] {
            if (failure) {
                done(std::unexpected(*failure));
            } else {
                done({});
            }
        });
    }
    void deleteProfile(const filekitcore::Uuid&, ErrorDone done) override { done({}); }
    void removeSavedPassword(const filekitcore::Uuid&, RemoveDone done) override { done(remotefs::RemoveOutcome::nothingThere); }
    bool isHeldByQuickConnection(const remotefs::KeychainAccount&) const override { return false; }
    bool hasUnknownPasswordOwner(const remotefs::KeychainAccount&) const override { return false; }
    bool isHeldByOtherEdition(const remotefs::KeychainAccount&) const override { return false; }
    void removeSavedPasswordForAddress(const remotefs::QuickConnectAddress&, RemoveDone done) override {
        done(remotefs::RemoveOutcome::nothingThere);
    }

private:
    filekitcore::MainQueue& queue_;
    std::vector<filekitcore::ConnectionSummary> summaries_;
};

class FakeBrowser final : public netshares::ServiceBrowsing {
public:
    int starts = 0;
    int stops = 0;
    OnChange onChange;
    OnIssue onIssue;
    void start(const std::vector<std::string>&, OnChange change, OnIssue issue) override {
        ++starts;
        onChange = std::move(change);
        onIssue = std::move(issue);
    }
    void stop() override {
        ++stops;
        onChange = nullptr;
        onIssue = nullptr;
    }
};

// Answers from a list the test sets; a listing may be held until the test lets it go.
class FakeLister final : public netshares::ShareListing {
public:
    std::optional<std::vector<std::string>> shares(const std::string& host, const std::string& user) override {
        std::unique_lock lock(mutex);
        asked.emplace_back(host, user);
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
        return answer;
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    std::optional<std::vector<std::string>> answer;
    std::vector<std::pair<std::string, std::string>> asked;
};

class WindowModelTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    platform::UserDefaults defaults = *platform::UserDefaults::open(temp.path() / "defaults.json");
    filekitcore::ManualMainQueue queue;
    FakeConnections connections{queue};
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::shared_ptr<FakeLister> lister = std::make_shared<FakeLister>();
    // A real lister in place of the fake one, for the models made after it is set.
    std::shared_ptr<netshares::ShareListing> realLister;
    // The share offer reads the mounts on a worker that may still run after the test: the list
    // lives as long as the last reader.
    std::shared_ptr<std::vector<netshares::MountedShare>> mountedList = std::make_shared<std::vector<netshares::MountedShare>>();
    std::vector<netshares::MountedShare>& mounted = *mountedList;
    std::vector<remotefs::KnownHostSuggestion> knownHosts;
    std::shared_ptr<ServerCatalog> catalog;
    std::unique_ptr<ConnectionWindowModel> model;
    std::set<std::string> existingFiles;

    struct Connected {
        remotefs::ConnectRequest request;
        filekitcore::RemoteLabel label;
        std::optional<ConnectionWindowModel::Row> row;
        commands::PaneSide side;
        bool inNewTab;
    };
    std::vector<Connected> connects;
    std::vector<ConnectionWindowModel::ServerConnectIntent> intents;
    int closes = 0;

    filekitcore::ManualClock clock;
    std::shared_ptr<remotefs::testing::ScriptedPasswordStore> store;
    std::shared_ptr<remotefs::SavedPasswords> passwords;

    void SetUp() override { makeModel(); }

    // With saved passwords over the scripted in-memory keyring.
    void useSavedPasswords() {
        store = std::make_shared<remotefs::testing::ScriptedPasswordStore>();
        passwords = remotefs::SavedPasswords::make(store, remotefs::KeychainOwners(&defaults), queue, clock);
        model.reset();
        makeModel();
    }

    void makeModel() {
        ServerCatalog::Services services;
        services.browser = browser;
        services.shareLister = realLister ? realLister : std::static_pointer_cast<netshares::ShareListing>(lister);
        services.mounts = [list = mountedList] { return *list; };
        services.resolver = [](const std::string& host) { return std::set<std::string>{host}; };
        services.knownHosts = [this] { return knownHosts; };
        catalog = ServerCatalog::make(defaults, std::move(services), passwords, queue, [](std::function<void()> job) { job(); });
        model = std::make_unique<ConnectionWindowModel>(
            connections, "/home/tester", [this](const std::string& path) { return existingFiles.contains(path); }, queue, catalog);
        model->onConnect = [this](const remotefs::ConnectRequest& request, const filekitcore::RemoteLabel& label,
                                  const std::optional<ConnectionWindowModel::Row>& row, commands::PaneSide side, bool inNewTab) {
            connects.push_back(Connected{request, label, row, side, inNewTab});
        };
        model->onConnectServer = [this](const ConnectionWindowModel::ServerConnectIntent& intent) { intents.push_back(intent); };
        model->onClose = [this] { ++closes; };
    }

    void TearDown() override {
        lister->release();
        model.reset();
        if (store) {
            store->letGo();
            clock.advance(std::chrono::hours(1));
            filekitcore::waitForAbandonedDeadlineThreads(0, std::chrono::seconds(10));
        }
        queue.drain();
    }

    // Runs posted work until `done` holds; work from other threads is waited for.
    template <class Predicate>
    void runUntil(Predicate done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (queue.drain() == 0) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing more arrives";
                queue.waitForWork(std::chrono::milliseconds(100));
            }
        }
    }
    void load() {
        bool loaded = false;
        model->load([&] { loaded = true; });
        runUntil([&] { return loaded; });
    }

    remotefs::ConnectionProfile addSFTP(std::string name, std::string host, std::optional<std::string> user = std::nullopt,
                                        std::optional<int> port = std::nullopt) {
        remotefs::ConnectionProfile p;
        p.id = Uuid::random();
        p.name = std::move(name);
        p.host = std::move(host);
        p.user = std::move(user);
        p.port = port;
        connections.profileList.push_back(p);
        return p;
    }
    remotefs::SMBProfile addSMB(std::string name, std::string host, std::string user, std::optional<int> port = std::nullopt,
                                std::vector<remotefs::ServerPlace> places = {}) {
        remotefs::SMBProfile p{Uuid::random(), std::move(name), std::move(host), std::move(user), port, false, std::nullopt};
        catalog->saveSMB(p, places);
        return p;
    }
    remotefs::ServerPlace addPlace(const Uuid& profile, std::string name, std::optional<std::string> share, std::string path) {
        remotefs::ServerPlace place(Uuid::random(), std::move(name), std::move(share), std::move(path));
        auto places = catalog->placeStore().places(profile);
        places.push_back(place);
        catalog->placeStore().setPlaces(places, profile);
        catalog->bumpPlacesRevision();
        return place;
    }
};

}  // namespace zorvik::appshell::testing
