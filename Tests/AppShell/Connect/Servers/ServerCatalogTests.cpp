#include "AppShell/Connect/Servers/ServerCatalog.h"

#include "RemoteFS/Passwords/ScriptedPasswordStore.h"

#include "NetShares/ShareListing.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "Platform/TempFolder.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::Uuid;
using remotefs::KeychainAccount;
using remotefs::KeychainResult;
using remotefs::KeychainStoreError;
using remotefs::PasswordOwner;
using remotefs::RemoveOutcome;
using remotefs::ServerKind;
using remotefs::ServerPlace;
using remotefs::SMBProfile;
using Call = remotefs::testing::ScriptedPasswordStore::Call;

SMBProfile profileNamed(std::string name, std::string host, std::string user, std::optional<int> port = std::nullopt) {
    return SMBProfile{Uuid::random(), std::move(name), std::move(host), std::move(user), port, false, std::nullopt};
}

class ServerCatalogTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    platform::UserDefaults defaults = *platform::UserDefaults::open(temp.path() / "defaults.json");
    filekitcore::ManualMainQueue queue;
    filekitcore::ManualClock clock;
    std::shared_ptr<remotefs::testing::ScriptedPasswordStore> store =
        std::make_shared<remotefs::testing::ScriptedPasswordStore>();
    std::shared_ptr<remotefs::SavedPasswords> passwords =
        remotefs::SavedPasswords::make(store, remotefs::KeychainOwners(&defaults), queue, clock);
    std::shared_ptr<ServerCatalog> catalog;
    std::vector<ServerCatalog::Change> changes;
    filekitcore::Subscription subscription;

    void SetUp() override { open(); }
    void TearDown() override {
        store->letGo();
        clock.advance(1h);
        filekitcore::waitForAbandonedDeadlineThreads(0, 10s);
        queue.drain();
    }
    void open(ServerCatalog::Services services = {}) {
        catalog = ServerCatalog::make(defaults, std::move(services), passwords, queue,
                                      [](std::function<void()> job) { job(); });
        subscription = catalog->observe([this](ServerCatalog::Change change) { changes.push_back(change); });
    }

    template <class Predicate>
    void runUntil(Predicate done) {
        while (!done()) {
            if (queue.drain() == 0) {
                ASSERT_TRUE(queue.waitForWork(10s)) << "nothing more arrives";
            }
        }
    }
    KeychainResult<RemoveOutcome> removePassword(const Uuid& id) {
        std::optional<KeychainResult<RemoveOutcome>> result;
        catalog->removeSavedPassword(id, [&](KeychainResult<RemoveOutcome> r) { result = r; });
        runUntil([&] { return result.has_value(); });
        return *result;
    }
    KeychainResult<void> deleteProfile(const Uuid& id) {
        std::optional<KeychainResult<void>> result;
        catalog->deleteSMB(id, [&](KeychainResult<void> r) { result = r; });
        runUntil([&] { return result.has_value(); });
        return *result;
    }
    void savePassword(const KeychainAccount& account, const PasswordOwner& owner) {
        std::optional<remotefs::SaveOutcome> outcome;
        const char text[] = "pw";
        auto secret = filekitcore::SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(text), 2});
        passwords->saveAfterFreshLogin(secret, account, owner, {true}, [] { return true; },
                                       [&](remotefs::SaveOutcome o) { outcome = o; });
        runUntil([&] { return outcome.has_value(); });
        ASSERT_EQ(*outcome, remotefs::SaveOutcome::saved);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : catalog->smbProfiles()) out.push_back(p.name);
        return out;
    }
    ServerPlace place(std::string name) { return ServerPlace(Uuid::random(), std::move(name), "team", "docs"); }
};

TEST_F(ServerCatalogTest, SavingAppendsNewProfilesAndReplacesKnownOnesInPlace) {
    EXPECT_EQ(catalog->placesRevision(), 1);
    auto a = profileNamed("A", "nas", "anna");
    auto b = profileNamed("B", "files", "bob");
    EXPECT_TRUE(catalog->saveSMB(a, {place("Docs")}));
    EXPECT_TRUE(catalog->saveSMB(b, {}));
    a.name = "A2";
    EXPECT_TRUE(catalog->saveSMB(a, {}));
    EXPECT_EQ(names(), (std::vector<std::string>{"A2", "B"}));
    EXPECT_EQ(catalog->placesRevision(), 4);
    EXPECT_TRUE(catalog->placeStore().places(a.id).empty());

    // What the store holds is what a fresh catalog over the same defaults shows.
    auto again = ServerCatalog::make(defaults, {}, nullptr, queue);
    EXPECT_EQ(again->smbProfiles(), catalog->smbProfiles());
}

TEST_F(ServerCatalogTest, WritesKeepStoredElementsTheCatalogCannotRead) {
    auto a = profileNamed("A", "nas", "anna");
    catalog->saveSMB(a, {});
    auto stored = *defaults.data(remotefs::SMBProfileStore::defaultKey);
    std::string text(stored.begin(), stored.end());
    text.insert(text.size() - 1, R"(,{"strange":true})");
    ASSERT_TRUE(defaults.set(remotefs::SMBProfileStore::defaultKey, platform::DefaultsData(text.begin(), text.end())));

    catalog->saveSMB(profileNamed("B", "files", "bob"), {});
    auto after = *defaults.data(remotefs::SMBProfileStore::defaultKey);
    EXPECT_NE(std::string(after.begin(), after.end()).find(R"("strange")"), std::string::npos);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ServerCatalogTest, AFailedPlaceWriteStillSavesTheProfileAndRaisesTheRevision) {
    int writes = 0;
    defaults.setBeforeCommitHookForTesting([&](const std::filesystem::path&) -> std::expected<void, platform::DefaultsError> {
        // The profile list is written first, then the places.
        if (++writes == 2) return std::unexpected(platform::DefaultsError{platform::DefaultsError::Kind::aborted, 0, {}});
        return {};
    });
    auto a = profileNamed("A", "nas", "anna");
    EXPECT_FALSE(catalog->saveSMB(a, {place("Docs")}));
    defaults.setBeforeCommitHookForTesting({});
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(catalog->placesRevision(), 2);
    EXPECT_TRUE(catalog->placeStore().places(a.id).empty());
}

TEST_F(ServerCatalogTest, RemovingASavedPassword) {
    // No account: nothing there, and the save flag stays as it was.
    auto bare = profileNamed("Bare", "nas", "anna");
    bare.savesPassword = true;
    catalog->saveSMB(bare, {});
    EXPECT_EQ(removePassword(bare.id), RemoveOutcome::nothingThere);
    EXPECT_TRUE(catalog->smbProfile(bare.id)->savesPassword);
    EXPECT_EQ(removePassword(Uuid::random()), RemoveOutcome::nothingThere);

    // A password a quick connection uses too stays, yet this profile lets go of it.
    const KeychainAccount account{"nas", "anna", 445, ServerKind::smb};
    auto withAccount = profileNamed("Saved", "nas", "anna");
    withAccount.savesPassword = true;
    withAccount.keychainAccount = account;
    catalog->saveSMB(withAccount, {});
    savePassword(account, PasswordOwner::quickConnection());
    EXPECT_EQ(removePassword(withAccount.id), RemoveOutcome::sharedKept);
    EXPECT_FALSE(catalog->smbProfile(withAccount.id)->savesPassword);
    EXPECT_FALSE(catalog->smbProfile(withAccount.id)->keychainAccount);
    EXPECT_EQ(catalog->profileStore().load(), catalog->smbProfiles());
    EXPECT_EQ(store->items.ownItemCount(account), 1u);

    // A failing keyring changes nothing.
    const KeychainAccount own{"files", "bob", 445, ServerKind::smb};
    auto solo = profileNamed("Solo", "files", "bob");
    solo.savesPassword = true;
    solo.keychainAccount = own;
    catalog->saveSMB(solo, {});
    savePassword(own, PasswordOwner::profile(solo.id));
    store->failNext(Call::remove, {KeychainStoreError::notAvailable});
    EXPECT_FALSE(removePassword(solo.id).has_value());
    EXPECT_EQ(catalog->smbProfile(solo.id)->keychainAccount, own);
    EXPECT_EQ(removePassword(solo.id), RemoveOutcome::removed);
    EXPECT_EQ(store->items.ownItemCount(own), 0u);
}

TEST_F(ServerCatalogTest, DeletingAProfile) {
    const KeychainAccount account{"nas", "anna", 445, ServerKind::smb};
    auto a = profileNamed("A", "nas", "anna");
    a.savesPassword = true;
    a.keychainAccount = account;
    catalog->saveSMB(a, {place("Docs")});
    savePassword(account, PasswordOwner::profile(a.id));

    // A keyring failure: the profile and its places stay.
    store->failNext(Call::remove, {KeychainStoreError::notAvailable});
    EXPECT_FALSE(deleteProfile(a.id).has_value());
    EXPECT_TRUE(catalog->smbProfile(a.id));
    EXPECT_EQ(catalog->placeStore().places(a.id).size(), 1u);

    EXPECT_TRUE(deleteProfile(a.id).has_value());
    EXPECT_FALSE(catalog->smbProfile(a.id));
    EXPECT_TRUE(catalog->placeStore().places(a.id).empty());
    EXPECT_EQ(store->items.ownItemCount(account), 0u);

    // Without an account of its own, the accounts recorded for it are still released.
    const KeychainAccount stale{"old", "anna", 445, ServerKind::smb};
    auto b = profileNamed("B", "nas", "anna");
    catalog->saveSMB(b, {place("Docs")});
    savePassword(stale, PasswordOwner::profile(b.id));
    const auto revision = catalog->placesRevision();
    EXPECT_TRUE(deleteProfile(b.id).has_value());
    EXPECT_EQ(store->items.ownItemCount(stale), 0u);
    EXPECT_TRUE(catalog->smbProfiles().empty());
    EXPECT_EQ(catalog->placesRevision(), revision + 1);
    EXPECT_TRUE(deleteProfile(b.id).has_value());  // gone already: no failure
}

TEST_F(ServerCatalogTest, NotingASavedPasswordChecksTheAccount) {
    auto noPort = profileNamed("A", "NAS.local", "Anna");
    auto withPort = profileNamed("B", "files", "bob", 1445);
    catalog->saveSMB(noPort, {});
    catalog->saveSMB(withPort, {});
    struct Case {
        const SMBProfile* profile;
        KeychainAccount account;
        bool recorded;
    };
    const Case cases[] = {
        {&noPort, {"nas.LOCAL", "Anna", 445, ServerKind::smb}, true},
        {&noPort, {"nas.local", "anna", 445, ServerKind::smb}, false},
        {&noPort, {"nas.local", "Anna", 139, ServerKind::smb}, false},
        {&withPort, {"files", "bob", 445, ServerKind::smb}, false},
        {&withPort, {"files", "bob", 1445, ServerKind::sftp}, true},
    };
    for (const auto& c : cases) {
        auto before = catalog->smbProfile(c.profile->id);
        EXPECT_EQ(catalog->noteSavedPassword(c.profile->id, c.account), c.recorded) << c.account.server << c.account.port;
        auto after = catalog->smbProfile(c.profile->id);
        if (c.recorded) {
            EXPECT_EQ(after->keychainAccount, c.account);
            EXPECT_TRUE(after->savesPassword);
        } else {
            EXPECT_EQ(after, before);
        }
    }
    EXPECT_FALSE(catalog->noteSavedPassword(Uuid::random(), {"nas", "Anna", 445, ServerKind::smb}));
    EXPECT_EQ(catalog->profileStore().load(), catalog->smbProfiles());
}

TEST_F(ServerCatalogTest, EqualAssignmentsNotifyNobody) {
    changes.clear();
    catalog->setRecents(catalog->recents());
    EXPECT_TRUE(changes.empty());
    remotefs::RecentServerAddress recent{ServerKind::smb, "nas", "anna", std::nullopt, "team"};
    catalog->setRecents({recent});
    catalog->setRecents({recent});
    EXPECT_EQ(changes, (std::vector<ServerCatalog::Change>{ServerCatalog::Change::recents}));
}

TEST_F(ServerCatalogTest, DetachedCatalogsKeepToThemselves) {
    auto one = ServerCatalog::detached(queue);
    auto two = ServerCatalog::detached(queue);
    one->saveSMB(profileNamed("A", "nas", "anna"), {});
    EXPECT_EQ(one->smbProfiles().size(), 1u);
    EXPECT_TRUE(two->smbProfiles().empty());
    EXPECT_FALSE(defaults.data(remotefs::SMBProfileStore::defaultKey));
    EXPECT_FALSE(one->passwords());
    EXPECT_TRUE(one->mounts()().empty());
    EXPECT_TRUE(one->resolver()("localhost").empty());
    EXPECT_FALSE(one->shareLister().shares("nas", "anna"));
}

TEST_F(ServerCatalogTest, HostSuggestionsComeOnlyWithoutAnSSHConfiguration) {
    const auto home = temp.path() / "home";
    std::filesystem::create_directories(home / ".ssh");
    std::ofstream(home / ".ssh" / "known_hosts") << "nas,10.0.0.2 ssh-ed25519 AAAA\n"
                                                    "|1|hashed= ssh-ed25519 AAAA\n"
                                                    "*.corp ssh-ed25519 AAAA\n"
                                                    "[files]:2222 ssh-ed25519 AAAA\n";
    ServerCatalog::Services services;
    services.knownHosts = ServerCatalog::knownHosts(home);
    open(std::move(services));
    bool done = false;
    catalog->loadKnownHosts([&] { done = true; });
    queue.drain();
    ASSERT_TRUE(done);
    EXPECT_EQ(catalog->knownHostSuggestions(),
              (std::vector<remotefs::KnownHostSuggestion>{{"nas", std::nullopt}, {"10.0.0.2", std::nullopt}, {"files", 2222}}));

    std::ofstream(home / ".ssh" / "config");  // empty, yet it counts
    catalog->loadKnownHosts();
    queue.drain();
    EXPECT_TRUE(catalog->knownHostSuggestions().empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
