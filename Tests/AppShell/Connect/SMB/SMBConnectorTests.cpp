#include "AppShell/Connect/SMB/SMBConnector.h"

#include "AppShell/Connect/SMB/SMBTesting.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"
#include "RemoteFS/Passwords/SavedPasswords.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using filekitcore::Uuid;
using netshares::MountedShare;
using netshares::NetShareError;
using remotefs::KeychainAccount;
using remotefs::ServerKind;
using remotefs::ServerPlace;
using remotefs::SMBProfile;
using testing::secret;
using testing::share;
using R = SMBConnectResult;

struct SMBConnecting : ::testing::Test {
    filekitcore::ManualMainQueue queue;
    std::shared_ptr<testing::FakeMountTable> table = std::make_shared<testing::FakeMountTable>();
    std::shared_ptr<testing::ScriptedMounter> mounter = std::make_shared<testing::ScriptedMounter>(table);
    std::shared_ptr<remotefs::InMemoryPasswordStore> keyring = std::make_shared<remotefs::InMemoryPasswordStore>();
    std::shared_ptr<remotefs::SavedPasswords> passwords =
        remotefs::SavedPasswords::make(keyring, remotefs::KeychainOwners(nullptr), queue);
    std::shared_ptr<ZorvikMountRegistry> registry = ZorvikMountRegistry::make(table);
    testing::FakeResolver resolver;
    std::vector<std::string> logLines;
    std::shared_ptr<SMBConnector> connector;

    SMBProfile anna = makeProfile("nas", "anna");
    ServerPlace team{Uuid::random(), "Team", "Team", "/docs/"};

    static SMBProfile makeProfile(std::string host, std::string user) {
        SMBProfile p;
        p.id = Uuid::random();
        p.name = "Büro";
        p.host = std::move(host);
        p.user = std::move(user);
        return p;
    }

    void SetUp() override {
        connector = SMBConnector::make(
            {mounter, table, passwords, registry, resolver.function(), [this](const std::string& line) { logLines.push_back(line); }},
            queue);
    }

    void start(const SMBProfile& profile, std::optional<ServerPlace> place, std::optional<R>& result,
               SMBConnector::Password password = nullptr, bool quick = false, std::stop_token stop = {}) {
        connector->connect(profile, place, true, std::move(password), quick, stop, [&result](R r) { result = std::move(r); });
    }
    R connect(const SMBProfile& profile, std::optional<ServerPlace> place, SMBConnector::Password password = nullptr, bool quick = false) {
        auto result = std::make_shared<std::optional<R>>();
        connector->connect(profile, std::move(place), true, std::move(password), quick, {}, [result](R r) { *result = std::move(r); });
        EXPECT_TRUE(testing::runUntil(queue, [&] { return result->has_value(); }));
        return result->value_or(R{R::NeedsShare{}});
    }
    // Nothing stays blocked in the mounter when a test ends early.
    void TearDown() override { mounter->cancel(); }
    // The mount the mounter reports for the next request; the table lists it once it is mounted.
    MountedShare mountedAs(std::string point, std::string mntFrom, bool listed = true) {
        auto m = share(std::move(point), std::move(mntFrom), 42);
        mounter->answer(m, listed);
        return m;
    }
    void savePassword(const KeychainAccount& account, std::string_view text) { (void)keyring->setPassword(*secret(text), account); }
    std::string sentPassword(std::size_t index = 0) const {
        const auto requests = mounter->requests();
        if (index >= requests.size()) return "<no request>";
        return requests[index].password ? testing::bytesOf(*requests[index].password) : "<none>";
    }
};

TEST_F(SMBConnecting, NoShareAndQuitting) {
    EXPECT_EQ(connect(anna, std::nullopt), R{R::NeedsShare{}});
    EXPECT_EQ(connect(anna, ServerPlace(Uuid::random(), "x", "", "/")), R{R::NeedsShare{}});
    connector->cancelForQuit();
    EXPECT_EQ(connect(anna, ServerPlace(Uuid::random(), "x", std::nullopt, "/")), R{R::NeedsShare{}});
    EXPECT_EQ(connect(anna, team), R{R::Failed{NetShareError::cancelled()}});
    EXPECT_EQ(table->reads(), 0);
    EXPECT_TRUE(mounter->requests().empty());
}

TEST_F(SMBConnecting, AnExistingMountIsReusedWithoutAPassword) {
    const auto existing = share("/media/team", "//NAS;Anna@NAS./team");
    table->set({existing});
    anna.user = "nas\\ANNA";
    EXPECT_EQ(connect(anna, team), (R{R::Ready{"/media/team", "/media/team/docs", std::nullopt, false}}));
    EXPECT_TRUE(mounter->requests().empty());

    std::optional<std::optional<std::pair<std::string, std::string>>> found;
    connector->existingMount(anna, team, [&](auto f) { found = std::move(f); });
    EXPECT_TRUE(testing::runUntil(queue, [&] { return found.has_value(); }));
    EXPECT_EQ(*found, (std::pair<std::string, std::string>{"/media/team", "/media/team/docs"}));
}

TEST_F(SMBConnecting, ATypedPasswordMountsRecordsAndIsNeverLogged) {
    anna.savesPassword = true;
    savePassword({"nas", "anna", 445, ServerKind::smb}, "saved-one");
    mountedAs("/media/new", "//anna@nas/Team");
    const auto result = connect(anna, team, secret("typed-secret"));
    EXPECT_EQ(result, (R{R::Ready{"/media/new", "/media/new/docs", std::nullopt, true}})) << result.text();
    ASSERT_EQ(mounter->requests().size(), 1u);
    const auto request = mounter->requests().front();
    EXPECT_EQ(request.host, "nas");
    EXPECT_EQ(request.share, "Team");
    EXPECT_EQ(request.user, "anna");
    EXPECT_EQ(request.port, std::nullopt);
    EXPECT_EQ(sentPassword(), "typed-secret");
    EXPECT_EQ(registry->validEntries(*table).size(), 1u);
    EXPECT_EQ(connector->mountsInFlight(), 0);
    for (const auto& line : logLines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(SMBConnecting, PasswordResolution) {
    const KeychainAccount account{"nas", "anna", 445, ServerKind::smb};
    savePassword(account, "from-keyring");
    savePassword({"nas", "anna", 1445, ServerKind::smb}, "other-port");
    savePassword({"NAS", "anna", 445, ServerKind::smb}, "stored-account");

    struct Case {
        const char* name;
        std::function<void(SMBProfile&)> edit;
        bool quick;
        SMBConnector::Password typed;
        std::string sent;  // "" when nothing is mounted (needsPassword)
    };
    const Case cases[] = {
        {"nothing saved: ask", [](SMBProfile&) {}, false, nullptr, ""},
        {"saving profile reads the keyring", [](SMBProfile& p) { p.savesPassword = true; }, false, nullptr, "from-keyring"},
        {"a typed empty password is used as it is", [](SMBProfile& p) { p.savesPassword = true; }, false, secret(""), ""},
        {"stored account is used as stored when it fits",
         [&](SMBProfile& p) { p.keychainAccount = KeychainAccount{"NAS", "anna", 445, ServerKind::smb}; }, false, nullptr,
         "stored-account"},
        {"stored account of another port is not read",
         [&](SMBProfile& p) { p.keychainAccount = KeychainAccount{"nas", "anna", 1445, ServerKind::smb}; }, false, nullptr, ""},
        {"stored account of another user spelling is not read",
         [&](SMBProfile& p) { p.keychainAccount = KeychainAccount{"nas", "Anna", 445, ServerKind::smb}; }, false, nullptr, ""},
        {"the profile's port picks the item",
         [](SMBProfile& p) {
             p.port = 1445;
             p.savesPassword = true;
         },
         false, nullptr, "other-port"},
        {"a quick connection without ownership does not read", [](SMBProfile&) {}, true, nullptr, ""},
    };
    std::size_t mounts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = anna;
        c.edit(profile);
        const bool mounts_ = !c.sent.empty() || c.typed;
        if (mounts_) mountedAs("/media/m" + std::to_string(mounts), "//anna@nas/Team");
        const auto result = connect(profile, team, c.typed, c.quick);
        if (mounts_) {
            EXPECT_TRUE(std::holds_alternative<R::Ready>(result.value)) << result.text();
            EXPECT_EQ(sentPassword(mounts), c.sent);
            ++mounts;
        } else {
            EXPECT_EQ(result, R{R::NeedsPassword{}});
        }
        table->set({});
    }
    EXPECT_EQ(mounter->requests().size(), mounts);

    // A quick connection's password is read once the quick connections own it.
    passwords->noteOwner(remotefs::PasswordOwner::quickConnection(), account);
    mountedAs("/media/quick", "//anna@nas/Team");
    EXPECT_TRUE(std::holds_alternative<R::Ready>(connect(anna, team, nullptr, true).value));
    EXPECT_EQ(sentPassword(mounts), "from-keyring");

    // A lookup that finds nothing says so in the log; a guest mounts without a password.
    table->set({});
    auto saving = makeProfile("other", "anna");
    saving.savesPassword = true;
    EXPECT_EQ(connect(saving, team), R{R::NeedsPassword{}});
    EXPECT_EQ(logLines.back(), "smb keychain read gave no password");
    mountedAs("/media/guest", "//other/Team");
    EXPECT_TRUE(std::holds_alternative<R::Ready>(connect(makeProfile("other", ""), team).value));
    EXPECT_EQ(sentPassword(mounts + 1), "<none>");
}

TEST_F(SMBConnecting, MountOutcomes) {
    // Reported but not in the table: nothing recorded.
    mountedAs("/media/ghost", "//anna@nas/Team", false);
    EXPECT_EQ(connect(anna, team, secret("pw")), R{R::Failed{NetShareError::other(ENOENT)}});
    EXPECT_EQ(logLines.back(), "smb mount missing in table");

    // Mounted under another account (the server kept an older session).
    table->set({});
    mountedAs("/media/bob", "//bob@nas/Team");
    EXPECT_EQ(connect(anna, team, secret("pw")), R{R::WrongAccount{"bob"}});
    EXPECT_EQ(logLines.back(), "smb mounted with another account");
    EXPECT_TRUE(registry->validEntries(*table).empty());
    table->set({});

    // The mounter failed, yet another mount serves the share by now.
    auto other = team;
    other.setPath("");
    std::optional<R> result;
    start(anna, other, result, secret("pw"));
    ASSERT_TRUE(testing::runUntil(queue, [&] { return mounter->requests().size() == 3; }));
    table->set({share("/media/late", "//anna@nas/team")});
    mounter->answer(std::unexpected(NetShareError::other(EIO)));
    EXPECT_TRUE(testing::runUntil(queue, [&] { return result.has_value(); }));
    EXPECT_EQ(*result, (R{R::Ready{"/media/late", "/media/late", std::nullopt, false}}));

    // Failed otherwise.
    table->set({});
    mounter->answer(std::unexpected(NetShareError::authenticationFailed()));
    EXPECT_EQ(connect(anna, team, secret("wrong")), R{R::Failed{NetShareError::authenticationFailed()}});
    EXPECT_EQ(logLines.back(), "smb mount failed");
    EXPECT_EQ(connector->mountsInFlight(), 0);
}

TEST_F(SMBConnecting, SecondNameNoteAndFreshLogin) {
    resolver.set({{"nas", {"10.0.0.9", "10.0.0.10"}}, {"10.0.0.10", {"10.0.0.10"}}, {"nas.local", {"10.0.0.9"}}});
    table->set({share("/media/bob", "//bob@nas/Team")});
    mountedAs("/media/via", "//anna@10.0.0.10/Team");
    const auto result = connect(anna, team, secret("pw"));
    EXPECT_EQ(result, (R{R::Ready{"/media/via", "/media/via/docs", "Büro ist schon als bob verbunden; anna über 10.0.0.10", true}}))
        << result.text();
    EXPECT_EQ(mounter->requests().back().host, "10.0.0.10");

    // Another share while the same account is mounted on the server: the login was not checked.
    table->set({share("/media/team", "//anna@nas/Team")});
    auto projects = team;
    projects.setShare("Projects");
    mountedAs("/media/projects", "//anna@nas/Projects");
    const auto second = connect(anna, projects, secret("pw"));
    ASSERT_TRUE(std::holds_alternative<R::Ready>(second.value)) << second.text();
    EXPECT_FALSE(std::get<R::Ready>(second.value).freshLogin);

    // Every free name taken: the other account is named.
    table->set({share("/media/bob", "//bob@nas/Team"), share("/media/b2", "//bob@10.0.0.10/Team"),
                share("/media/b3", "//bob@nas.local/Team")});
    EXPECT_EQ(connect(anna, team, secret("pw")), R{R::WrongAccount{"bob"}});
    EXPECT_EQ(logLines.back(), "smb no free server name for nas");
}

TEST_F(SMBConnecting, CancellationAndQuit) {
    // The attempt cancelled while planning: nothing is handed to the mounter.
    std::stop_source attempt;
    std::optional<R> result;
    start(anna, team, result, secret("pw"), false, attempt.get_token());
    attempt.request_stop();
    EXPECT_TRUE(testing::runUntil(queue, [&] { return result.has_value(); }));
    EXPECT_EQ(*result, R{R::Failed{NetShareError::cancelled()}});
    EXPECT_TRUE(mounter->requests().empty());

    // Nothing in flight: the waiter runs at once.
    bool settledAtOnce = false;
    connector->awaitMountsSettled([&] { settledAtOnce = true; });
    EXPECT_TRUE(settledAtOnce);

    // A mount that finishes after the quit began is recorded, not used, and releases every waiter.
    result.reset();
    start(anna, team, result, secret("pw"));
    ASSERT_TRUE(testing::runUntil(queue, [&] { return mounter->requests().size() == 1; }));
    mountedAs("/media/late", "//anna@nas/Team");
    ASSERT_TRUE(queue.waitForWork(std::chrono::seconds(10)));
    connector->cancelForQuit();
    EXPECT_EQ(mounter->cancels(), 1);
    std::vector<int> released;
    connector->awaitMountsSettled([&] { released.push_back(1); });
    connector->awaitMountsSettled([&] { released.push_back(2); });
    EXPECT_TRUE(testing::runUntil(queue, [&] { return result.has_value(); }));
    EXPECT_EQ(*result, R{R::Failed{NetShareError::cancelled()}});
    EXPECT_EQ(released, (std::vector{1, 2}));
    EXPECT_EQ(logLines.back(), "smb mount finished after cancel, recorded but not used");
    EXPECT_EQ(registry->ejectCandidates(*table), (std::vector<ZorvikMountRegistry::EjectCandidate>{{"late", "/media/late"}}));
}

TEST_F(SMBConnecting, AMountInFlightIsCancelledAtQuit) {
    std::optional<R> result;
    start(anna, team, result, secret("pw"));
    ASSERT_TRUE(testing::runUntil(queue, [&] { return mounter->requests().size() == 1; }));
    bool settled = false;
    connector->awaitMountsSettled([&] { settled = true; });
    connector->cancelForQuit();
    EXPECT_TRUE(testing::runUntil(queue, [&] { return result.has_value(); }));
    EXPECT_EQ(*result, R{R::Failed{NetShareError::cancelled()}});
    EXPECT_TRUE(settled);
    EXPECT_TRUE(registry->validEntries(*table).empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
