// The doubles of the UI-test host mode: fake share mounting over real folders, the offline server
// catalog over it, the in-memory passwords as the mode uses them, and the test updater.

#include "AppShell/Connect/Servers/ScriptedConnections.h"
#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "AppShell/UITestHost/FakeShareMounting.h"
#include "AppShell/UITestHost/UITestUpdater.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "NetShares/ServiceBrowsing.h"
#include "NetShares/ShareListing.h"
#include "Platform/TempFolder.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using netshares::MountedShare;
using netshares::NetShareError;
using netshares::SMBMountRequest;

SMBMountRequest request(std::string host, std::string share, std::string user = {}) {
    SMBMountRequest made;
    made.host = std::move(host);
    made.share = std::move(share);
    made.user = std::move(user);
    made.port = 4450;
    return made;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FakeShareMountingTest, MountsBuildTheFixtureTreeAndAnEntryPerShare) {
    platform::testing::TempFolder temp;
    FakeShareMounting mounting(temp.path() / "shares");
    const auto guest = mounting.mount(request("h", "docs"), {});
    ASSERT_TRUE(guest) << guest.error().text();
    EXPECT_EQ(*guest, (MountedShare{(temp.path() / "shares/docs").string(), "//h/docs", 19277, 1, std::nullopt, "h", "docs"}));
    const auto named = mounting.mount(request("h", "media", "u"), {});
    ASSERT_TRUE(named);
    EXPECT_EQ(named->mntFrom, "//u@h/media");
    EXPECT_EQ(named->user, "u");
    EXPECT_EQ(named->fsid1, 2);
    for (const auto* file : {"docs/bilder/2026/urlaub.txt", "docs/bilder/2026/strand.txt", "docs/dokumente/notiz.txt"})
        EXPECT_EQ(contentOf(temp.path() / "shares" / file), "Testinhalt\n") << file;

    // Mounting a share again answers its first entry and adds nothing.
    const auto again = mounting.mount(request("other", "docs", "x"), {});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *guest);
    EXPECT_EQ(mounting.smbMounts(), (std::vector<MountedShare>{*guest, *named}));
}

TEST(FakeShareMountingTest, AnEditedFixtureIsKeptAndADeletedOneComesBack) {
    platform::testing::TempFolder temp;
    FakeShareMounting mounting(temp.path());
    ASSERT_TRUE(mounting.mount(request("h", "docs"), {}));
    std::ofstream(temp.path() / "docs/dokumente/notiz.txt") << "bearbeitet";
    fs::remove(temp.path() / "docs/bilder/2026/urlaub.txt");
    ASSERT_TRUE(mounting.mount(request("h", "docs"), {}));
    EXPECT_EQ(contentOf(temp.path() / "docs/dokumente/notiz.txt"), "bearbeitet");
    EXPECT_EQ(contentOf(temp.path() / "docs/bilder/2026/urlaub.txt"), "Testinhalt\n");
}

TEST(FakeShareMountingTest, ARootInAReadOnlyFolderFailsWithPermissionDeniedAndLeavesTheTableAlone) {
    platform::testing::TempFolder temp;
    const auto locked = temp.path() / "locked";
    fs::create_directory(locked);
    FakeShareMounting mounting(locked / "shares");
    // As root the mode bits alone do not refuse: a file where a folder must go does, for anyone.
    std::ofstream(locked / "shares") << "no folder";
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const auto mounted = mounting.mount(request("h", "docs"), {});
    ::chmod(locked.c_str(), 0755);
    ASSERT_FALSE(mounted);
    EXPECT_EQ(mounted.error(), NetShareError::permissionDenied());
    EXPECT_TRUE(mounting.smbMounts().empty());
}

class OfflineCatalogTest : public testsupport::WorkspaceFixture {
protected:
    testing::ScriptedConnections manager{queue};
    std::optional<platform::UserDefaults> defaults;
    std::shared_ptr<ServerSessions> sessions;

    void SetUp() override {
        build(folder("left"), folder("right"));
        defaults.emplace(*platform::UserDefaults::open(temp.path() / "defaults.json"));
        sessions = ServerSessions::make(manager, store, queue);
    }
    void TearDown() override {
        sessions.reset();
        queue.drain();
    }
};

TEST_F(OfflineCatalogTest, BrowsesAndListsNothingAndMirrorsTheFakeTable) {
    const auto shares = std::make_shared<FakeShareMounting>(temp.path() / "shares");
    sessions->useOfflineServerCatalog(*defaults, nullptr, shares, temp.path());
    const auto catalog = sessions->catalog();
    ASSERT_TRUE(catalog);
    int reported = 0;
    catalog->browser().start({"_smb._tcp"}, [&](const std::vector<netshares::BrowsedService>&) { ++reported; },
                             [&](netshares::ServiceBrowseIssue) { ++reported; });
    queue.drain();
    catalog->browser().stop();
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(catalog->shareLister().shares("h", "u"), std::nullopt);
    EXPECT_TRUE(catalog->resolver()("localhost").empty());
    EXPECT_TRUE(catalog->mounts()().empty());
    ASSERT_TRUE(shares->mount(request("h", "docs"), {}));
    EXPECT_EQ(catalog->mounts()(), shares->smbMounts());
}

TEST(InMemoryPasswordsTest, SecretsAreCopiedInAndOutAndASecondRemovalFindsNothing) {
    remotefs::InMemoryPasswordStore store;
    const remotefs::KeychainAccount account{"h", "u", 22, remotefs::ServerKind::sftp};
    const std::vector<std::uint8_t> bytes{'g', 'e', 'h', 'e', 'i', 'm'};
    auto secret = filekitcore::SecretBytes::copying(bytes);
    ASSERT_TRUE(store.setPassword(*secret, account));
    secret.reset();  // the caller's copy is wiped as it goes
    const auto first = store.password(account, false);
    const auto second = store.password(account, true);
    ASSERT_TRUE(first && *first && second && *second);
    EXPECT_TRUE(std::ranges::equal((*first)->bytes(), bytes));
    EXPECT_NE(first->get(), second->get());
    EXPECT_EQ(store.removePassword(account), remotefs::PasswordRemoval::removed);
    EXPECT_EQ(store.removePassword(account), remotefs::PasswordRemoval::nothingThere);
}

TEST(UITestUpdaterTest, DownloadsFollowTheChecksAndTheDateIsFixed) {
    UITestUpdater updater;
    int changes = 0;
    updater.setOnChange([&] { ++changes; });
    EXPECT_TRUE(updater.isAvailable());
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(updater.allowsAutomaticUpdates());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    EXPECT_EQ(updater.lastUpdateCheckDate(), std::chrono::sys_days(std::chrono::year(2026) / 10 / 12) + std::chrono::hours(12));

    updater.setAutomaticallyDownloadsUpdates(true);
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates());
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater.allowsAutomaticUpdates());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    // Not stored while checks are off; the hook runs all the same.
    updater.setAutomaticallyDownloadsUpdates(false);
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates());
    EXPECT_EQ(changes, 4);
    updater.checkForUpdates();
    EXPECT_EQ(changes, 4);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
