// The connection window's operations on the manager: saving and deleting profiles with their saved
// passwords in the in-memory keyring, removing passwords, the server-folder check against a real
// sftp-server, and the ssh configuration's hosts.

#include "RemoteFS/Connections/Manager/ConnectionManagerFixture.h"

#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::AnyError;
using filekitcore::ServerFolderCheck;
using filekitcore::ServerPathMapRules;
using filekitcore::SSHConnectFailure;
using filekitcore::Uuid;

// The in-memory keyring whose deletions fail.
class UndeletableStore final : public PasswordStore {
public:
    KeychainResult<StoredSecret> password(const KeychainAccount& a, bool ui) override { return inner.password(a, ui); }
    KeychainResult<void> setPassword(const filekitcore::SecretBytes& s, const KeychainAccount& a) override {
        return inner.setPassword(s, a);
    }
    KeychainResult<PasswordRemoval> removePassword(const KeychainAccount&) override {
        return std::unexpected(KeychainStoreError{KeychainStoreError::interactionNotAllowed});
    }
    KeychainResult<std::optional<bool>> storePassword(const filekitcore::SecretBytes& s, const KeychainAccount& a) override {
        return inner.storePassword(s, a);
    }
    InMemoryPasswordStore inner;
};

class ConnectionManagerProfileTest : public testing::ConnectionManagerFixture {
protected:
    using Outcome = std::expected<RemoveOutcome, AnyError>;

    void SetUp() override { manager = makeManager(); }

    static ConnectionProfile named(const std::string& name, bool savesPassword = false,
                                   std::optional<KeychainAccount> account = std::nullopt) {
        ConnectionProfile p;
        p.id = Uuid::random();
        p.name = name;
        p.host = name;
        p.savesPassword = savesPassword;
        p.keychainAccount = std::move(account);
        return p;
    }
    static KeychainAccount account(const std::string& server) { return {server, "tester", 22, ServerKind::sftp}; }

    std::expected<void, AnyError> save(const ConnectionProfile& p) {
        std::optional<std::expected<void, AnyError>> result;
        manager->saveProfile(p, [&](auto r) { result = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(AnyError()));
    }
    std::expected<void, AnyError> erase(const Uuid& id) {
        std::optional<std::expected<void, AnyError>> result;
        manager->deleteProfile(id, [&](auto r) { result = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(AnyError()));
    }
    Outcome removePassword(const Uuid& id) {
        std::optional<Outcome> result;
        manager->removeSavedPassword(id, [&](auto r) { result = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(AnyError()));
    }
    void storeOwnPassword(const KeychainAccount& a) { ASSERT_TRUE(keyring->setPassword(*testing::secretOf("pw"), a)); }
    std::vector<ConnectionProfile> storedProfiles() { return ConnectionStore(defaults, "connectionProfiles").load(); }
};

TEST_F(ConnectionManagerProfileTest, InvalidPathMapIsRefusedWithItsIssueAndChangesNothing) {
    auto kept = named("kept");
    ASSERT_TRUE(save(kept));
    auto bad = named("bad");
    bad.pathMap = {{"/ok", "/srv/ok"}, {"relative", "/srv/x"}};
    auto refused = save(bad);
    ASSERT_FALSE(refused);
    const auto* issue = refused.error().as<ProfilePathMapError>();
    ASSERT_TRUE(issue) << refused.error().describe();
    EXPECT_EQ(issue->issue, (ServerPathMapRules::Issue{1, ServerPathMapRules::Side::zorvik,
                                                       ServerPathMapRules::Reason::notAbsolute}));
    EXPECT_EQ(manager->profiles(), std::vector{kept});
    EXPECT_EQ(storedProfiles(), std::vector{kept});
}

TEST_F(ConnectionManagerProfileTest, SavingAppendsNewProfilesAndReplacesKnownOnesInPlace) {
    std::vector<std::vector<ConnectionProfile>> seen;
    auto subscription = manager->observeProfiles([&](const auto& list) { seen.push_back(list); });
    auto a = named("a");
    auto b = named("b");
    ASSERT_TRUE(save(a));
    ASSERT_TRUE(save(b));
    a.name = "renamed";
    ASSERT_TRUE(save(a));
    EXPECT_EQ(manager->profiles(), (std::vector{a, b}));
    EXPECT_EQ(storedProfiles(), (std::vector{a, b}));
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ConnectionManagerProfileTest, NotSavingThePasswordReleasesTheAccountAndStoresNone) {
    const auto nas = account("nas");
    storeOwnPassword(nas);
    auto p = named("nas", true, nas);
    ASSERT_TRUE(save(p));
    EXPECT_TRUE(passwords->owners().owners(nas).contains(PasswordOwner::profile(p.id)));

    p.savesPassword = false;
    p.keychainAccount.reset();  // the previous version's account is the one let go
    ASSERT_TRUE(save(p));
    EXPECT_EQ(keyring->itemCount(nas), 0u);
    EXPECT_FALSE(passwords->owners().owners(nas).contains(PasswordOwner::profile(p.id)));
    ASSERT_EQ(storedProfiles().size(), 1u);
    EXPECT_EQ(storedProfiles()[0].keychainAccount, std::nullopt);
}

TEST_F(ConnectionManagerProfileTest, SavingThePasswordWithoutAnAccountKeepsThePreviousOne) {
    const auto nas = account("nas");
    auto p = named("nas", true, nas);
    ASSERT_TRUE(save(p));
    passwords->owners().remove(PasswordOwner::profile(p.id), nas);
    p.keychainAccount.reset();
    p.name = "edited";
    ASSERT_TRUE(save(p));
    ASSERT_EQ(manager->profiles().size(), 1u);
    EXPECT_EQ(manager->profiles()[0].keychainAccount, nas);
    EXPECT_TRUE(passwords->owners().owners(nas).contains(PasswordOwner::profile(p.id)));
}

TEST_F(ConnectionManagerProfileTest, DeletingReleasesThePasswordAndAnUnknownIdDoesNothing) {
    ASSERT_TRUE(erase(Uuid::random()));
    EXPECT_EQ(storedProfiles(), std::vector<ConnectionProfile>{});

    const auto nas = account("nas");
    storeOwnPassword(nas);
    auto p = named("nas", true, nas);
    auto other = named("other");
    ASSERT_TRUE(save(p));
    ASSERT_TRUE(save(other));
    ASSERT_TRUE(erase(p.id));
    EXPECT_EQ(manager->profiles(), std::vector{other});
    EXPECT_EQ(storedProfiles(), std::vector{other});
    EXPECT_EQ(keyring->itemCount(nas), 0u);
}

TEST_F(ConnectionManagerProfileTest, RemovingAProfilePasswordKeepsTheWishToSave) {
    auto bare = named("bare", true);
    ASSERT_TRUE(save(bare));
    EXPECT_EQ(removePassword(bare.id), RemoveOutcome::nothingThere);
    EXPECT_EQ(removePassword(Uuid::random()), RemoveOutcome::nothingThere);

    const auto nas = account("nas");
    storeOwnPassword(nas);
    auto p = named("nas", true, nas);
    ASSERT_TRUE(save(p));
    EXPECT_EQ(removePassword(p.id), RemoveOutcome::removed);
    EXPECT_EQ(keyring->itemCount(nas), 0u);
    ASSERT_EQ(storedProfiles().size(), 2u);
    EXPECT_EQ(storedProfiles()[1].keychainAccount, std::nullopt);
    EXPECT_TRUE(storedProfiles()[1].savesPassword);
}

TEST_F(ConnectionManagerProfileTest, AKeyringThatCannotDeleteFailsTheOperationAndKeepsTheProfiles) {
    auto store = std::make_shared<UndeletableStore>();
    passwords = SavedPasswords::make(store, KeychainOwners(&defaults), queue, clock);
    manager = makeManager();
    const auto nas = account("nas");
    ASSERT_TRUE(store->inner.setPassword(*testing::secretOf("pw"), nas));
    auto p = named("nas", true, nas);
    ASSERT_TRUE(save(p));

    const auto expected = KeychainOperationError(KeychainStoreError{KeychainStoreError::interactionNotAllowed});
    auto edited = p;
    edited.savesPassword = false;
    EXPECT_EQ(save(edited), std::unexpected(AnyError(expected)));
    EXPECT_EQ(erase(p.id), std::unexpected(AnyError(expected)));
    EXPECT_EQ(removePassword(p.id), std::unexpected(AnyError(expected)));
    EXPECT_EQ(manager->profiles(), std::vector{p});
    EXPECT_EQ(storedProfiles(), std::vector{p});
    EXPECT_TRUE(passwords->owners().owners(nas).contains(PasswordOwner::profile(p.id)));
}

TEST_F(ConnectionManagerProfileTest, AddressPasswordIsRemovedForTheStrictlyResolvedAccount) {
    // ssh -G prints user "tester" and port 22: that is the account, not what was typed.
    const KeychainAccount nas{"nas", "tester", 22, ServerKind::sftp};
    storeOwnPassword(nas);
    passwords->owners().add(PasswordOwner::quickConnection(), nas);
    std::optional<Outcome> removed;
    manager->removeSavedPasswordForAddress(*QuickConnectAddress::make(std::nullopt, "nas", std::nullopt),
                                           [&](auto r) { removed = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return removed.has_value(); }));
    EXPECT_EQ(*removed, RemoveOutcome::removed);
    EXPECT_EQ(keyring->itemCount(nas), 0u);

    // A failing ssh -G is the answer: nothing is removed.
    sshG = [](const Args&) { return SSHGOutput{{}, 255, "ssh: bad config", false}; };
    storeOwnPassword(nas);
    passwords->owners().add(PasswordOwner::quickConnection(), nas);
    std::optional<Outcome> failed;
    manager->removeSavedPasswordForAddress(*QuickConnectAddress::make(std::nullopt, "nas", std::nullopt),
                                           [&](auto r) { failed = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return failed.has_value(); }));
    ASSERT_FALSE(*failed);
    EXPECT_TRUE(failed->error().is<SSHConnectFailure>());
    EXPECT_EQ(keyring->itemCount(nas), 1u);
}

TEST_F(ConnectionManagerProfileTest, ServerFolderCheckAsksTheConnectedServerWithinThreeSeconds) {
    if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
    std::shared_ptr<test::ChildSFTPTransport> child;
    transport = [&](const SSHInvocation&) {
        child = std::make_shared<test::ChildSFTPTransport>();
        return child;
    };
    test::TempFolder folder;
    std::filesystem::create_directory(folder.path() + "/docs");
    auto check = [&](const std::string& path, const Uuid& profile) {
        std::optional<ServerFolderCheck> answer;
        manager->checkServerFolder(path, profile, [&](ServerFolderCheck c) { answer = c; });
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
        return answer.value_or(ServerFolderCheck::exists);
    };

    auto p = named("nas");
    ASSERT_TRUE(save(p));
    EXPECT_EQ(check(folder.path(), p.id), ServerFolderCheck::unknown);  // not connected
    ASSERT_TRUE(connected(*manager, ConnectRequest::profile(p.id)));
    EXPECT_EQ(check(folder.path() + "/docs", p.id), ServerFolderCheck::exists);
    EXPECT_EQ(check(folder.path() + "/missing", p.id), ServerFolderCheck::missing);

    ::kill(*child->processID(), SIGSTOP);
    std::optional<ServerFolderCheck> answer;
    manager->checkServerFolder(folder.path() + "/docs", p.id, [&](ServerFolderCheck c) { answer = c; });
    ASSERT_TRUE(runUntil(
        [&] { return clock.waitForSleeperUntil(clock.now() + ConnectionManager::serverFolderCheckLimit, 5ms); }));
    clock.advance(ConnectionManager::serverFolderCheckLimit);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, ServerFolderCheck::unknown);
    ::kill(*child->processID(), SIGKILL);
}

TEST_F(ConnectionManagerProfileTest, TheServerTerminalCommandIsBuiltOnceFromTheHomeAndThePathMapOfALiveConnection) {
    struct Call {
        std::optional<std::string> home;
        std::vector<filekitcore::ServerPathMapEntry> map;
    };
    std::vector<Call> calls;
    const ConnectionManager::TerminalBootstrap builder = [&](const std::optional<std::string>& home,
                                                             const std::vector<filekitcore::ServerPathMapEntry>& map) {
        calls.push_back({home, map});
        return std::string("exec bash -l");
    };
    // Unknown: the builder is not asked.
    EXPECT_FALSE(manager->serverTerminalInvocation(filekitcore::SFTPConnectionID(), builder));
    EXPECT_TRUE(calls.empty());

    auto p = named("nas");
    p.pathMap = {{"/volume1", "/srv/volume1"}};
    ASSERT_TRUE(save(p));
    ASSERT_TRUE(connected(*manager, ConnectRequest::profile(p.id)));
    ASSERT_EQ(manager->connections().size(), 1u);
    const filekitcore::SFTPConnectionID id = manager->connections()[0].id;
    const auto invocation = manager->serverTerminalInvocation(id, builder);
    ASSERT_TRUE(invocation);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].home);
    EXPECT_TRUE(calls[0].home->starts_with('/'));
    EXPECT_EQ(calls[0].map, p.pathMap);
    EXPECT_EQ(invocation->bootstrap(), "exec bash -l");
    EXPECT_EQ(invocation->sftpHome(), calls[0].home);
    EXPECT_EQ(invocation->arguments().back(), "exec bash -l");

    // A bootstrap the invocation refuses gives nothing.
    EXPECT_FALSE(manager->serverTerminalInvocation(id, [&](const auto&, const auto&) { return std::string(); }));

    // Closed: the builder is not asked.
    calls.clear();
    bool closed = false;
    manager->disconnect(id, [&](auto) { closed = true; });
    ASSERT_TRUE(runUntil([&] { return closed && manager->teardownCount() == 0; }));
    EXPECT_FALSE(manager->serverTerminalInvocation(id, builder));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ConnectionManagerProfileTest, SshConfigHostsWithoutAConfigurationFileIsEmptyAndComplete) {
    std::optional<SSHConfigHostList> hosts;
    manager->sshConfigHosts([&](SSHConfigHostList list) { hosts = std::move(list); });
    ASSERT_TRUE(runUntil([&] { return hosts.has_value(); }));
    EXPECT_EQ(*hosts, SSHConfigHostList{});
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
