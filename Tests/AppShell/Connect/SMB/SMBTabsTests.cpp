// SMB shares opening in pane tabs: the window's server sessions over a real workspace, the
// connector over a scripted mounter, and temp folders standing in for mount points.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "AppShell/Connect/SMB/SMBTesting.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "AppShell/Connect/Servers/ScriptedConnections.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"
#include "RemoteFS/Passwords/SavedPasswords.h"

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::ConnectionAttempt;
using commands::PaneSide;
using commands::SMBCardReason;
using filekitcore::FSPath;
using filekitcore::Uuid;
using netshares::NetShareError;
using remotefs::ServerPlace;
using remotefs::SMBProfile;

class SMBTabs : public testsupport::WorkspaceFixture {
protected:
    testing::ScriptedConnections manager{queue};
    std::shared_ptr<testing::FakeMountTable> table = std::make_shared<testing::FakeMountTable>();
    std::shared_ptr<testing::ScriptedMounter> mounter = std::make_shared<testing::ScriptedMounter>(table);
    testing::FakeResolver resolver;
    std::unique_ptr<testing::ScriptedPresenter> presenter;
    std::shared_ptr<ServerSessions> sessions;
    SMBProfile profile;
    std::string mountPoint;

    void SetUp() override {
        touch(dir("left") / "a");
        touch(dir("right") / "b");
        dir("share/docs");
        mountPoint = dir("share").string();
        build(folder("left"), folder("right"));
        presenter = std::make_unique<testing::ScriptedPresenter>(queue);
        sessions = ServerSessions::make(manager, store, queue);
        sessions->smbConnector = SMBConnector::make(
            {mounter, table, nullptr, ZorvikMountRegistry::make(table), resolver.function(), [](const std::string&) {}}, queue);
        sessions->smbPrompter = [this] { return presenter.get(); };
        profile.id = Uuid::random();
        profile.name = "Büro";
        profile.host = "nas";
        profile.user = "anna";
    }
    void TearDown() override {
        mounter->cancel();
        sessions.reset();
        queue.drain();
    }

    std::optional<ConnectionAttempt> card(const Uuid& tab) { return store->left().connectionAttempt(tab); }
    std::string shownPath() { return store->left().pane().location.path.posix(); }
    ServerPlace place(std::string path) { return ServerPlace(Uuid::random(), "Docs", "Team", std::move(path)); }
    void mounts(std::string from) { mounter->answer(testing::share(mountPoint, std::move(from), 7)); }
};

TEST_F(SMBTabs, APlaceOpensInTheTabAfterThePasswordQuestion) {
    ASSERT_TRUE(sessions->catalog()->saveSMB(profile, {}));
    presenter->replies = {remotefs::AskpassReply::answer(testing::secret("pw"), false)};
    mounts("//anna@nas/Team");
    const Uuid tab = store->left().activeTabID();
    const auto docs = place("docs/");
    const Uuid id = sessions->connectSMB(profile, docs, PaneSide::left, false);
    ASSERT_TRUE(card(tab));
    EXPECT_EQ(card(tab)->phase, ConnectionAttempt::Phase{ConnectionAttempt::Connecting{}});
    EXPECT_TRUE(card(tab)->hasProfile);

    ASSERT_TRUE(testing::runUntil(queue, [&] { return !sessions->attempts().contains(id); }));
    EXPECT_EQ(card(tab), std::nullopt);
    EXPECT_EQ(shownPath(), mountPoint + "/docs");
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].label, (filekitcore::RemoteLabel{"anna", "nas", 445}));
    EXPECT_EQ(presenter->shown[0].account, "anna@nas");
    EXPECT_EQ(sessions->mountProfiles().at(mountPoint), profile.id);
    ASSERT_TRUE(sessions->smbTabs().contains(tab));
    EXPECT_EQ(sessions->smbTabs().at(tab).share, "Team");
    ASSERT_EQ(sessions->catalog()->recents().size(), 1u);
    EXPECT_EQ(sessions->catalog()->recents().front().share, "Team");

    // A closed tab forgets where it came from.
    store->left().openTab();
    store->left().selectTab(0);
    store->left().closeActiveTab();
    queue.drain();
    EXPECT_FALSE(sessions->smbTabs().contains(tab));
}

TEST_F(SMBTabs, TheSecondNameNoteIsPostedAfterTheMove) {
    resolver.set({{"nas", {"10.0.0.9"}}});
    table->set({testing::share("/elsewhere", "//bob@nas/Team")});
    mounts("//anna@10.0.0.9/Team");
    presenter->replies = {remotefs::AskpassReply::answer(testing::secret("pw"), false)};
    const Uuid id = sessions->connectSMB(profile, place(""), PaneSide::left, false);
    ASSERT_TRUE(testing::runUntil(queue, [&] { return !sessions->attempts().contains(id); }));
    EXPECT_EQ(shownPath(), mountPoint);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Büro ist schon als bob verbunden; anna über 10.0.0.9");
    EXPECT_FALSE(shown.back().isFailure);
}

TEST_F(SMBTabs, FailuresLeaveACardThatCanBeRetried) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::string path;
        SMBCardReason reason;
    };
    const Case cases[] = {
        {"share missing", [&] { mounter->answer(std::unexpected(NetShareError::shareNotFound())); }, "docs",
         {SMBCardReason::Kind::shareNotFound, {}, 0}},
        {"question dismissed", [] {}, "docs", {SMBCardReason::Kind::cancelled, {}, 0}},
        {"folder missing on the share", [&] { mounts("//anna@nas/Team"); }, "gone", {SMBCardReason::Kind::placeFolderMissing, {}, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->set({});
        presenter->replies = {};
        if (c.reason.kind != SMBCardReason::Kind::cancelled)
            presenter->replies = {remotefs::AskpassReply::answer(testing::secret("pw"), false)};
        c.script();
        const Uuid tab = store->left().activeTabID();
        const Uuid id = sessions->connectSMB(profile, place(c.path), PaneSide::left, false);
        const auto expected = ConnectionAttempt::Phase{ConnectionAttempt::SMBFailed{c.reason}};
        EXPECT_TRUE(testing::runUntil(queue, [&] { return card(tab) && card(tab)->phase == expected; }));
        ASSERT_TRUE(sessions->attempts().contains(id));
        EXPECT_EQ(sessions->attempts().at(id).task, nullptr);
        EXPECT_EQ(shownPath(), folder("left").posix());
    }
}

TEST_F(SMBTabs, WithoutAConnectorTheCardSaysSo) {
    sessions->smbConnector.reset();
    const Uuid tab = store->left().activeTabID();
    sessions->connectSMB(profile, place("docs"), PaneSide::left, true);
    EXPECT_NE(store->left().activeTabID(), tab) << "asked for a new tab";
    const Uuid fresh = store->left().activeTabID();
    EXPECT_TRUE(testing::runUntil(queue, [&] {
        return card(fresh) && card(fresh)->phase == ConnectionAttempt::Phase{ConnectionAttempt::SMBFailed{{SMBCardReason::Kind::other, {}, ENOTSUP}}};
    }));
}


// --- Vanished and ejected shares -------------------------------------------------------------------

class VanishedShares : public SMBTabs {
protected:
    // Connects the left pane's active tab into share/docs; answers the tab.
    Uuid openShareTab() {
        presenter->replies = {remotefs::AskpassReply::answer(testing::secret("pw"), false)};
        mounts("//anna@nas/Team");
        const Uuid tab = store->left().activeTabID();
        const Uuid id = sessions->connectSMB(profile, place("docs"), PaneSide::left, false);
        EXPECT_TRUE(testing::runUntil(queue, [&] { return !sessions->attempts().contains(id); }));
        EXPECT_EQ(shownPath(), mountPoint + "/docs");
        return tab;
    }
    std::string pathOf(const Uuid& tab) {
        for (const auto& t : store->left().stack().tabs)
            if (t.id == tab) return t.pane.location.path.posix();
        return "<no tab>";
    }
};

TEST_F(VanishedShares, EjectedElsewhereTheTabWaitsAsAServerTab) {
    const Uuid tab = openShareTab();
    // A share at a longer mount point of the same prefix changes nothing.
    sessions->shareVanished(mountPoint + " 1");
    EXPECT_EQ(card(tab), std::nullopt);

    sessions->shareVanished(mountPoint);
    ASSERT_TRUE(card(tab));
    EXPECT_EQ(card(tab)->phase, ConnectionAttempt::Phase{ConnectionAttempt::NotConnected{}});
    EXPECT_EQ(pathOf(tab), mountPoint + "/docs") << "the tab keeps its place";
    ASSERT_TRUE(sessions->pendingServerTabs().contains(tab));
    const auto& saved = sessions->pendingServerTabs().at(tab);
    EXPECT_EQ(saved.kind, commands::SavedServerKind::smb);
    EXPECT_EQ(saved.profileID, profile.id);
    EXPECT_EQ(saved.path, "docs");
    EXPECT_EQ(saved.title, "Büro \u203A Team");
    EXPECT_FALSE(sessions->smbTabs().contains(tab));
    EXPECT_FALSE(sessions->mountProfiles().contains(mountPoint));
    const auto& attempt = sessions->attempts().at(card(tab)->id);
    EXPECT_EQ(attempt.task, nullptr);
    const auto& work = std::get<ServerSessions::Work::SMB>(attempt.work.value);
    EXPECT_EQ(work.place->share(), "Team");
    EXPECT_EQ(work.place->path(), "docs");

    // Retried from the card: the share is mounted again and the tab returns to its folder.
    presenter->replies = {remotefs::AskpassReply::answer(testing::secret("pw"), false)};
    mounts("//anna@nas/Team");
    table->set({});
    sessions->retryAttempt(card(tab)->id);
    EXPECT_TRUE(testing::runUntil(queue, [&] { return !card(tab); }));
    EXPECT_EQ(pathOf(tab), mountPoint + "/docs");
    EXPECT_TRUE(sessions->smbTabs().contains(tab));
}

TEST_F(VanishedShares, ATabThatLeftTheShareIsNotConverted) {
    const Uuid tab = openShareTab();
    store->left().navigate(folder("right"));
    sessions->shareVanished(mountPoint);
    EXPECT_EQ(card(tab), std::nullopt);
    EXPECT_FALSE(sessions->pendingServerTabs().contains(tab));
}

TEST_F(VanishedShares, AfterTheOwnEjectTabsLeaveForHistoryOrHome) {
    sessions->homeFolder = folder("right");
    store->left().navigate(folder("left"));
    const Uuid first = openShareTab();
    store->left().navigate(FSPath(filekitcore::FSEndpoint::local(), mountPoint));
    // A second tab inside the share without a local folder behind it.
    store->left().openTab(FSPath(filekitcore::FSEndpoint::local(), mountPoint + "/docs"));
    const Uuid second = store->left().activeTabID();
    queue.drain();

    store->noteOwnEject(FSPath(filekitcore::FSEndpoint::local(), mountPoint));
    sessions->shareVanished(mountPoint);
    EXPECT_EQ(pathOf(first), folder("left").posix());
    EXPECT_EQ(pathOf(second), folder("right").posix());
    EXPECT_EQ(card(first), std::nullopt);
    EXPECT_EQ(card(second), std::nullopt);
    EXPECT_TRUE(sessions->smbTabs().empty());
    EXPECT_TRUE(sessions->pendingServerTabs().empty());
}

// --- Saved share tabs restored at launch ----------------------------------------------------------

class RestoredShares : public SMBTabs {
protected:
    std::shared_ptr<remotefs::InMemoryPasswordStore> keyring = std::make_shared<remotefs::InMemoryPasswordStore>();

    void SetUp() override {
        SMBTabs::SetUp();
        sessions->smbConnector = SMBConnector::make({mounter, table, remotefs::SavedPasswords::make(keyring, remotefs::KeychainOwners(nullptr), queue),
                                                     ZorvikMountRegistry::make(table), resolver.function(), [](const std::string&) {}},
                                                    queue);
        profile.savesPassword = true;
        ASSERT_TRUE(sessions->catalog()->saveSMB(profile, {}));
    }
    void savePassword(std::string_view text) {
        (void)keyring->setPassword(*testing::secret(text), remotefs::KeychainAccount{"nas", "anna", 445, remotefs::ServerKind::smb});
    }
    commands::SavedServerTab saved(std::string path) const {
        return {commands::SavedServerKind::smb, profile.id, commands::SavedServerAddress{"nas", "anna", std::nullopt, "Team"}, std::move(path),
                "Büro \u203A Team"};
    }
    Uuid restore(commands::SavedServerTab server) {
        const Uuid tab = store->left().activeTabID();
        sessions->restoreServerTabs({{PaneSide::left, tab, std::move(server)}});
        return tab;
    }
};

TEST_F(RestoredShares, AShareStillMountedIsReusedEvenWhereMountingIsNotAllowed) {
    sessions->allowsSilentSMBReconnect = [] { return false; };
    table->set({testing::share(mountPoint, "//anna@nas/Team", 7)});
    const Uuid tab = restore(saved("docs"));
    ASSERT_TRUE(card(tab));
    EXPECT_EQ(card(tab)->phase, ConnectionAttempt::Phase{ConnectionAttempt::NotConnected{}});

    ASSERT_TRUE(testing::runUntil(queue, [&] { return !card(tab); }));
    EXPECT_EQ(shownPath(), mountPoint + "/docs");
    EXPECT_TRUE(mounter->requests().empty());
    EXPECT_FALSE(sessions->pendingServerTabs().contains(tab));
    // Saved again at the next quit exactly as it was restored.
    EXPECT_EQ(sessions->smbSavedServerTab(tab, store->left().pane().location.path), saved("docs"));
}

TEST_F(RestoredShares, AShareNotMountedIsMountedWithTheSavedPasswordWithoutAQuestion) {
    savePassword("pw");
    mounts("//anna@nas/Team");
    const Uuid tab = restore(saved(""));
    ASSERT_TRUE(testing::runUntil(queue, [&] { return !card(tab); }));
    EXPECT_EQ(shownPath(), mountPoint);
    ASSERT_EQ(mounter->requests().size(), 1u);
    ASSERT_TRUE(mounter->requests()[0].password);
    EXPECT_EQ(testing::bytesOf(*mounter->requests()[0].password), "pw");
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(sessions->smbTabs().contains(tab));
}

TEST_F(RestoredShares, WithoutMountingOrAfterAFailedMountTheCardWaitsForTheUser) {
    using Kind = SMBCardReason::Kind;
    struct Case {
        const char* name;
        bool allowed;
        bool password;
        std::optional<NetShareError> mountFails;  // none: no mount is tried
        ConnectionAttempt::Phase phase;
    };
    const ConnectionAttempt::Phase quiet = ConnectionAttempt::NotConnected{};
    const Case cases[] = {
        {"mounting not allowed", false, true, std::nullopt, quiet},
        {"no saved password", true, false, std::nullopt, quiet},
        {"password refused", true, true, NetShareError::authenticationFailed(), quiet},
        {"share gone", true, true, NetShareError::shareNotFound(), quiet},
        {"server unreachable", true, true, NetShareError::serverUnreachable(), ConnectionAttempt::SMBFailed{{Kind::serverUnreachable, {}, 0}}},
    };
    std::size_t requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessions->allowsSilentSMBReconnect = [allowed = c.allowed] { return allowed; };
        (void)keyring->removePassword(remotefs::KeychainAccount{"nas", "anna", 445, remotefs::ServerKind::smb});
        if (c.password) savePassword("pw");
        if (c.mountFails) mounter->answer(std::unexpected(*c.mountFails));
        store->left().openTab();
        const Uuid tab = restore(saved("docs"));
        ASSERT_TRUE(testing::runUntil(queue, [&] {
            return card(tab) && card(tab)->phase == c.phase && !sessions->attempts().at(card(tab)->id).task;
        }));
        if (c.mountFails) ++requests;
        EXPECT_EQ(mounter->requests().size(), requests);
        EXPECT_TRUE(presenter->shown.empty());
        EXPECT_TRUE(sessions->pendingServerTabs().contains(tab));
        EXPECT_EQ(shownPath(), folder("left").posix());
    }
}

TEST_F(RestoredShares, TabsOnOneServerAndAccountMountOneAfterAnother) {
    profile.user = "CORP\\anna";
    ASSERT_TRUE(sessions->catalog()->saveSMB(profile, {}));
    (void)keyring->setPassword(*testing::secret("pw"), remotefs::KeychainAccount{"nas", "CORP\\anna", 445, remotefs::ServerKind::smb});
    const Uuid first = store->left().activeTabID();
    const Uuid second = store->right().activeTabID();
    // The second names a profile deleted since: the address stands in, under the old id.
    const Uuid deleted = Uuid::random();
    sessions->restoreServerTabs(
        {{PaneSide::left, first, {commands::SavedServerKind::smb, profile.id, commands::SavedServerAddress{"nas", "CORP\\anna", {}, "Team"}, "", "t"}},
         {PaneSide::right, second, {commands::SavedServerKind::smb, deleted, commands::SavedServerAddress{"NAS", "corp;Anna", {}, "Team"}, "", "t"}}});
    ASSERT_TRUE(testing::runUntil(queue, [&] { return mounter->requests().size() == 1; }));
    queue.drain();
    const auto secondCard = store->right().connectionAttempt(second);
    ASSERT_TRUE(secondCard);
    const auto& waitingAttempt = sessions->attempts().at(secondCard->id);
    EXPECT_TRUE(waitingAttempt.task) << "waits for the first";
    EXPECT_TRUE(waitingAttempt.smbOwner.isQuickConnection());
    EXPECT_EQ(std::get<ServerSessions::Work::SMB>(waitingAttempt.work.value).profile.id, deleted);
    EXPECT_EQ(secondCard->phase, ConnectionAttempt::Phase{ConnectionAttempt::NotConnected{}});

    // Once the first has mounted, the second reuses that mount.
    mounts("//CORP;anna@nas/Team");
    ASSERT_TRUE(testing::runUntil(queue, [&] { return !card(first) && !store->right().connectionAttempt(second); }));
    EXPECT_EQ(store->right().pane().location.path.posix(), mountPoint);
    EXPECT_EQ(mounter->requests().size(), 1u);
}


}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
