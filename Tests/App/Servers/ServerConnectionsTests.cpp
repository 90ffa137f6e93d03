// The composition root around connections the test controls: host names for the prompt panels,
// the coalesced change callbacks, and what sleep, wake and network changes do.

#include "App/Servers/ServerConnections.h"

#include "AppShell/Connect/ConnectionPromptPresenter.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "RemoteFS/Connections/Manager/ConnectionControlling.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using zorvik::app::ServerConnections;
using zorvik::filekitcore::ConnectionState;
using zorvik::filekitcore::ConnectionSummary;
using zorvik::filekitcore::ManualMainQueue;
using zorvik::filekitcore::RemoteLabel;
using zorvik::filekitcore::SFTPConnectionID;
using zorvik::remotefs::ConnectionProfile;

// Connections and profiles the test sets and announces; nothing connects.
class ObservedConnections final : public zorvik::remotefs::ConnectionControlling {
public:
    std::vector<ConnectionSummary> summaries;
    std::vector<ConnectionProfile> saved;
    zorvik::filekitcore::Observable<std::vector<ConnectionSummary>> connectionsChanged;
    zorvik::filekitcore::Observable<std::vector<ConnectionProfile>> profilesChanged;

    void setConnections(std::vector<ConnectionSummary> list) {
        summaries = std::move(list);
        connectionsChanged.notify(summaries);
    }
    void setProfiles(std::vector<ConnectionProfile> list) {
        saved = std::move(list);
        profilesChanged.notify(saved);
    }

    const std::vector<ConnectionSummary>& connections() const override { return summaries; }
    zorvik::filekitcore::Subscription observeConnections(ConnectionsHandler handler) override {
        return connectionsChanged.subscribe(std::move(handler));
    }
    const std::vector<ConnectionProfile>& profiles() const override { return saved; }
    zorvik::filekitcore::Subscription observeProfiles(ProfilesHandler handler) override {
        return profilesChanged.subscribe(std::move(handler));
    }
    zorvik::remotefs::OperationHandle connect(const zorvik::remotefs::ConnectRequest&, ConnectDone) override { return {}; }
    zorvik::remotefs::OperationHandle connect(const zorvik::remotefs::ConnectRequest&, bool, ConnectDone) override {
        return {};
    }
    void disconnect(const SFTPConnectionID&, ErrorDone) override {}
    zorvik::remotefs::OperationHandle reconnect(const SFTPConnectionID&, ConnectDone) override { return {}; }
    zorvik::remotefs::OperationHandle resolveTarget(const zorvik::remotefs::ConnectRequest&, TargetDone) override {
        return {};
    }
    void sshConfigHosts(std::function<void(zorvik::remotefs::SSHConfigHostList)>) override {}
    void checkServerFolder(const std::string&, const zorvik::filekitcore::Uuid&,
                           std::function<void(zorvik::filekitcore::ServerFolderCheck)>) override {}
    void saveProfile(const ConnectionProfile&, ErrorDone) override {}
    void deleteProfile(const zorvik::filekitcore::Uuid&, ErrorDone) override {}
    void removeSavedPassword(const zorvik::filekitcore::Uuid&, RemoveDone) override {}
    bool isHeldByQuickConnection(const zorvik::remotefs::KeychainAccount&) const override { return false; }
    bool hasUnknownPasswordOwner(const zorvik::remotefs::KeychainAccount&) const override { return false; }
    bool isHeldByOtherEdition(const zorvik::remotefs::KeychainAccount&) const override { return false; }
    void removeSavedPasswordForAddress(const zorvik::remotefs::QuickConnectAddress&, RemoveDone) override {}
};

class ServerConnectionsTest : public ::testing::Test {
protected:
    ManualMainQueue queue;
    ObservedConnections connections;
    int sleeps = 0;
    int wakes = 0;
    // The probes started by network changes, each waiting for the test to end it.
    std::vector<std::function<void()>> probes;
    std::shared_ptr<ServerConnections> servers = ServerConnections::make(
        connections,
        {[this] { ++sleeps; }, [this](std::function<void()> done) {
             ++wakes;
             done();
         },
         [this](std::function<void()> done) { probes.push_back(std::move(done)); }},
        queue);

    static ConnectionSummary summary(RemoteLabel label, ConnectionState state = ConnectionState::connected()) {
        return {SFTPConnectionID(), std::move(label), std::move(state)};
    }
};

TEST_F(ServerConnectionsTest, TargetHostsAreThoseOfTheLiveConnectionsWithTheLabel) {
    const RemoteLabel anna{"anna", "files.example", 22};
    EXPECT_TRUE(servers->targetHosts(anna).empty());

    connections.summaries = {summary({"bob", "files.example", 22}), summary({"anna", "files.example", 2222})};
    EXPECT_TRUE(servers->targetHosts(anna).empty());  // user and port count

    connections.summaries.push_back(summary(anna));
    connections.summaries.push_back(summary(anna, ConnectionState::reconnecting(1)));
    EXPECT_EQ(servers->targetHosts(anna), (std::set<std::string>{"files.example"}));
    // The presenter asks through a hook that holds the stack weakly.
    auto presenter = servers->presenter();
    servers.reset();
    EXPECT_TRUE(presenter->targetHosts(anna).empty());
}

TEST_F(ServerConnectionsTest, ChangesBeforeTheCallbackRunsAreOneCallAndTheNextChangeIsTheNextCall) {
    int first = 0;
    int second = 0;
    servers->observeConnections([&] { ++first; });
    servers->observeConnections([&] { ++second; });
    queue.drain();
    EXPECT_EQ(first, 0);  // not at registration

    connections.setConnections({summary({"anna", "h", 22})});
    connections.setConnections({});
    connections.setProfiles({ConnectionProfile{}});
    EXPECT_EQ(first, 0);  // after the change, on the main queue
    queue.drain();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    connections.setProfiles({});  // profiles alone count too
    queue.drain();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);

    servers.reset();  // the stack gone: nothing more
    connections.setConnections({summary({"anna", "h", 22})});
    queue.drain();
    EXPECT_EQ(first, 2);
}

TEST_F(ServerConnectionsTest, SleepAndWakeReachTheConnectionsOnceEach) {
    servers->systemWillSleep();
    EXPECT_EQ(sleeps, 1);  // at once, not later
    EXPECT_EQ(wakes, 0);
    servers->systemDidWake();
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(wakes, 1);
}

TEST_F(ServerConnectionsTest, NetworkChangesDuringAProbeAreTakenUpOnceAfterIt) {
    servers->networkPathChanged();
    ASSERT_EQ(probes.size(), 1u);
    for (int i = 0; i < 50; ++i) servers->networkPathChanged();
    EXPECT_EQ(probes.size(), 1u);
    probes[0]();
    ASSERT_EQ(probes.size(), 2u);  // all fifty in one
    probes[1]();
    EXPECT_EQ(probes.size(), 2u);
    servers->networkPathChanged();
    EXPECT_EQ(probes.size(), 3u);
}

TEST(ServerConnectionsAskpass, TheRelayLiesInLibexecBesideTheProgram) {
    EXPECT_EQ(ServerConnections::askpassBeside("/opt/zorvik/bin/zorvik"), "/opt/zorvik/libexec/zorvik/zvik-askpass");
    EXPECT_EQ(ServerConnections::askpassBeside("/work/build/stage/bin/zorvik"),
              "/work/build/stage/libexec/zorvik/zvik-askpass");
}

}  // namespace ZORVIK_UNITY_ID

#include "AppShell/Connect/SMB/SMBConnector.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "NetShares/ShareMounting.h"

#include <filesystem>
#include <unistd.h>

namespace ZORVIK_UNITY_ID {

// The shares the system has, as the test sets them.
class SetMountTable final : public zorvik::netshares::MountTableReading {
public:
    std::vector<zorvik::netshares::MountedShare> mounts;
    std::vector<zorvik::netshares::MountedShare> smbMounts() override { return mounts; }
};

class RefusingMounter final : public zorvik::netshares::ShareMounting {
public:
    std::expected<zorvik::netshares::MountedShare, zorvik::netshares::NetShareError> mount(
        const zorvik::netshares::SMBMountRequest&, std::stop_token) override {
        return std::unexpected(zorvik::netshares::NetShareError{});
    }
    void cancel() override {}
};

zorvik::netshares::MountedShare mountedShare(const std::string& point, const std::string& share, std::int32_t fsid) {
    zorvik::netshares::MountedShare mount;
    mount.mountPoint = point;
    mount.mntFrom = "//anna@nas/" + share;
    mount.fsid0 = fsid;
    mount.host = "nas";
    mount.user = "anna";
    mount.share = share;
    return mount;
}

// At quit only the shares this run mounted and that are still mounted as recorded are ejected; one
// the user ejected through the volume list is no longer ours, and a share mounted again in its
// place by someone else is not either.
TEST_F(ServerConnectionsTest, OnlyOwnSharesStillMountedAsRecordedAreEjectedAtQuit) {
    char pattern[] = "/tmp/zorvik-own-shares-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    std::filesystem::create_directories(folder / "team");
    std::filesystem::create_directories(folder / "media");
    std::filesystem::create_directories(folder / "other");
    const auto team = mountedShare((folder / "team").string(), "team", 1);
    const auto media = mountedShare((folder / "media").string(), "media", 2);
    const auto other = mountedShare((folder / "other").string(), "other", 3);
    auto table = std::make_shared<SetMountTable>();
    table->mounts = {team, media, other};
    servers->useShares(table, std::make_shared<RefusingMounter>(), false);
    ASSERT_TRUE(servers->mountRegistry() && servers->smbConnector());
    servers->mountRegistry()->record(team);
    servers->mountRegistry()->record(media);

    using Mounts = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(servers->ownMounts(), (Mounts{{"media", media.mountPoint}, {"team", team.mountPoint}}));  // by mount point
    servers->forgetMount(media.mountPoint);
    EXPECT_EQ(servers->ownMounts(), (Mounts{{"team", team.mountPoint}}));
    EXPECT_FALSE(servers->ownMountStillValid(other.mountPoint));

    // Mounted again from elsewhere: another identity at the same folder.
    table->mounts = {mountedShare(team.mountPoint, "team", 9)};
    EXPECT_FALSE(servers->ownMountStillValid(team.mountPoint));
    EXPECT_TRUE(servers->ownMounts().empty());

    servers->cancelMountsForQuit();
    EXPECT_TRUE(servers->smbConnector()->isQuitting());
    bool settled = false;
    servers->awaitMountsSettled([&] { settled = true; });
    while (queue.runOne()) {
    }
    EXPECT_TRUE(settled);
    std::filesystem::remove_all(folder);
}

TEST_F(ServerConnectionsTest, WithoutSharesTheQuitStepsHaveNothingToDo) {
    EXPECT_TRUE(servers->ownMounts().empty());
    EXPECT_FALSE(servers->ownMountStillValid("/mnt/x"));
    servers->cancelMountsForQuit();
    bool settled = false;
    servers->awaitMountsSettled([&] { settled = true; });
    EXPECT_TRUE(settled);
}

}  // namespace ZORVIK_UNITY_ID
