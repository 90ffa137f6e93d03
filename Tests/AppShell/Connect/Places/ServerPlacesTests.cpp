// Server places of a window: the offer of saved servers and their places, the palette ids and
// lines, opening a pick in a pane tab, and saving a pane's server folder as a place. The sessions
// run over a real workspace, a scripted connection manager and a catalog over a real defaults file.

#include "AppShell/Connect/Places/ServerPlaces.h"

#include "AppShell/Connect/SMB/SMBMountMatcher.h"
#include "AppShell/Connect/SMB/SMBTesting.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "AppShell/Connect/Servers/ScriptedConnections.h"
#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "PaneUI/Palette/PaletteListView.h"
#include "PaneUI/Palette/PaletteMatcher.h"
#include "PaneUI/Palette/PaletteOverlay.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"
#include "RemoteFS/Connections/ServerPlaceStore.h"

#include <QTest>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::PaneSide;
using testsupport::RecordingPresenter;
using commands::TransientStatus;
using filekitcore::ConnectionState;
using filekitcore::ConnectionSummary;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::RemoteLabel;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;
using remotefs::ConnectionProfile;
using remotefs::ConnectRequest;
using remotefs::ServerPlace;
using remotefs::SMBProfile;

ConnectionProfile sftpProfile(std::string name, std::string host, std::optional<std::string> user,
                              std::optional<int> port = std::nullopt) {
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.name = std::move(name);
    profile.host = std::move(host);
    profile.user = std::move(user);
    profile.port = port;
    return profile;
}

SMBProfile smbProfile(std::string name, std::string host, std::string user) {
    SMBProfile profile;
    profile.id = Uuid::random();
    profile.name = std::move(name);
    profile.host = std::move(host);
    profile.user = std::move(user);
    return profile;
}

ServerPlace place(std::string name, std::string path, std::optional<std::string> share = std::nullopt) {
    return ServerPlace(Uuid::random(), std::move(name), std::move(share), std::move(path));
}

class ServerPlacesTest : public testsupport::WorkspaceFixture {
protected:
    testing::ScriptedConnections manager{queue};
    std::shared_ptr<RecordingPresenter> names = std::make_shared<RecordingPresenter>();
    std::shared_ptr<testing::FakeMountTable> table = std::make_shared<testing::FakeMountTable>();
    testing::FakeResolver resolver;
    std::optional<platform::UserDefaults> defaults;
    std::shared_ptr<ServerCatalog> catalog;
    std::shared_ptr<ServerSessions> sessions;
    std::shared_ptr<ServerPlaces> places;

    void SetUp() override {
        touch(dir("left") / "a");
        touch(dir("right") / "b");
        presenter = names;
        build(folder("left"), folder("right"));
        defaults.emplace(*platform::UserDefaults::open(temp.path() / "defaults.json"));
        ServerCatalog::Services services;
        services.mounts = [table = table] { return table->smbMounts(); };
        catalog = ServerCatalog::make(*defaults, std::move(services), nullptr, queue);
        sessions = ServerSessions::make(manager, store, queue);
        sessions->setCatalog(catalog);
        places = ServerPlaces::make(sessions, manager, store);
    }
    void TearDown() override {
        places.reset();
        sessions.reset();
        catalog.reset();
        queue.drain();
    }

    void setPlaces(const Uuid& profile, const std::vector<ServerPlace>& list) {
        ASSERT_TRUE(catalog->placeStore().setPlaces(list, profile));
    }
    void addSMB(const SMBProfile& profile, const std::vector<ServerPlace>& list = {}) {
        ASSERT_TRUE(catalog->saveSMB(profile, list));
    }
    // Runs the save to its end.
    void save(const FSPath& folder) {
        bool ended = false;
        places->saveAsServerPlace(folder, *store, [&] { ended = true; });
        ASSERT_TRUE(pumpUntil([&] { return ended; }));
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> texts;
        for (const auto& status : shown) texts.push_back((status.isFailure ? "! " : "") + status.text);
        return texts;
    }
};

// --- The offer and the palette -----------------------------------------------------------------

TEST_F(ServerPlacesTest, OffersSFTPBeforeSMBWithDisplayNamesAndPlacesInStoredOrder) {
    auto smbNamed = smbProfile("Archiv", "nas", "anna");
    auto smbBare = smbProfile("", "filer", "");
    auto smbUser = smbProfile("", "filer2", "bob");
    addSMB(smbNamed);
    addSMB(smbBare);
    addSMB(smbUser);
    auto named = sftpProfile("Web", "www.example", "deploy");
    auto withUser = sftpProfile("", "h1", "root");
    auto emptyUser = sftpProfile("", "h2", std::string());
    auto bare = sftpProfile("", "h3", std::nullopt);
    manager.saved = {named, withUser, emptyUser, bare};
    auto second = place("Zweiter", "/b");
    auto first = place("Erster", "/a");
    setPlaces(named.id, {second, first});

    auto offer = places->serverPlaceServers();
    std::vector<std::string> shownNames;
    for (const auto& server : offer) shownNames.push_back(server.name);
    EXPECT_EQ(shownNames, (std::vector<std::string>{"Web", "root@h1", "@h2", "h3", "Archiv", "filer", "bob@filer2"}));
    ASSERT_EQ(offer.size(), 7u);
    EXPECT_EQ(offer[0].ref, (ServerRef{ServerRef::Kind::sftp, named.id}));
    EXPECT_EQ(offer[4].ref, (ServerRef{ServerRef::Kind::smb, smbNamed.id}));
    EXPECT_EQ(offer[0].places, (std::vector<ServerPlaceServer::Place>{{second.id(), "Zweiter"}, {first.id(), "Erster"}}));
    EXPECT_TRUE(offer[1].places.empty());

    // The palette: a line per server, then one per place, named by ids that read back.
    auto source = places->makePaletteSource();
    auto lines = source.entries();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], (ServerPlaceEntry{"server:sftp:" + named.id.upperText(), "Web", std::nullopt}));
    EXPECT_EQ(lines[1], (ServerPlaceEntry{"place:sftp:" + named.id.upperText() + ":" + second.id().upperText(), "Web", "Zweiter"}));
    EXPECT_EQ(lines[1].title(), "Web \u203A Zweiter");
    EXPECT_EQ(lines[8].id, "server:smb:" + smbUser.id.upperText());
    for (const auto& line : lines) {
        auto choice = ServerPlaces::choice(line.id);
        ASSERT_TRUE(choice) << line.id;
        EXPECT_EQ(ServerPlaces::paletteID(*choice), line.id);
    }

    // A changed place list is offered at once, and observers hear of it.
    int heard = 0;
    auto watch = places->observe([&] { ++heard; });
    catalog->bumpPlacesRevision();
    EXPECT_EQ(heard, 1);

    sessions.reset();
    EXPECT_TRUE(source.entries().empty());
    EXPECT_TRUE(source.provisionalItems().empty());
    EXPECT_TRUE(places->serverPlaceServers().empty());
    source.activate(lines[0].id, PaletteActivation::here);
    EXPECT_TRUE(manager.calls.empty());
}

TEST(ServerPlaceIDs, ReadsOnlyWellFormedIDs) {
    const auto profile = Uuid::random();
    const auto placeID = Uuid::random();
    const auto p = profile.upperText();
    const auto q = placeID.upperText();
    const ServerPlaceChoice server{ServerPlaceChoice::Server{ServerRef{ServerRef::Kind::smb, profile}}};
    const ServerPlaceChoice place{ServerPlaceChoice::Place{ServerRef{ServerRef::Kind::sftp, profile}, placeID}};
    struct Case {
        std::string id;
        std::optional<ServerPlaceChoice> expected;
    };
    const std::vector<Case> cases = {
        {"server:smb:" + p, server},
        {"server::smb:" + p, server},  // empty pieces are dropped
        {"place:sftp:" + p + ":" + q, place},
        {"server:smb:" + p + ":" + q, std::nullopt},  // a fourth piece
        {"place:sftp:" + p, std::nullopt},             // three pieces
        {"place:sftp:" + p + ":" + q + ":x", std::nullopt},
        {"server:SFTP:" + p, std::nullopt},
        {"server:Smb:" + p, std::nullopt},
        {"server:ftp:" + p, std::nullopt},
        {"server:smb:not-a-uuid", std::nullopt},
        {"place:sftp:" + p + ":nope", std::nullopt},
        {"folder:sftp:" + p, std::nullopt},
        {"server:smb", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerPlaces::choice(c.id), c.expected) << c.id;
    EXPECT_EQ(ServerPlaces::paletteID(server), "server:smb:" + p);
    EXPECT_EQ(ServerPlaces::paletteID(place), "place:sftp:" + p + ":" + q);
}

// --- Opening --------------------------------------------------------------------------------------

TEST_F(ServerPlacesTest, OpensSFTPServersAndPlacesAsAttemptsOnTheTargetSide) {
    auto profile = sftpProfile("Web", "www", "deploy", 2222);
    manager.saved = {profile};
    auto docs = place("Docs", "/srv/docs");
    setPlaces(profile.id, {docs});

    places->openServerPlace(ServerPlaceChoice{ServerPlaceChoice::Server{{ServerRef::Kind::sftp, profile.id}}}, false);
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(*manager.calls[0].request, ConnectRequest::profile(profile.id));
    ASSERT_EQ(sessions->attempts().size(), 1u);
    {
        const auto& attempt = sessions->attempts().begin()->second;
        EXPECT_EQ(attempt.jump, std::nullopt);
        EXPECT_EQ(attempt.label, (RemoteLabel{"deploy", "www", 2222}));
        EXPECT_EQ(attempt.side, PaneSide::left);
    }

    // A place of it, through the palette's other-side activation: still the target side, with the
    // place's folder as jump target; the new-tab activation opens a tab.
    auto source = places->makePaletteSource();
    const auto tabsBefore = store->left().stack().tabs.size();
    source.activate(ServerPlaces::paletteID(ServerPlaceChoice{ServerPlaceChoice::Place{{ServerRef::Kind::sftp, profile.id}, docs.id()}}),
                    PaletteActivation::otherSide);
    ASSERT_EQ(manager.calls.size(), 2u);
    ASSERT_EQ(sessions->attempts().size(), 1u);  // the tab's earlier attempt ended
    EXPECT_EQ(sessions->attempts().begin()->second.jump, "/srv/docs");
    EXPECT_EQ(sessions->attempts().begin()->second.side, PaneSide::left);
    EXPECT_EQ(store->left().stack().tabs.size(), tabsBefore);
    source.activate(ServerPlaces::paletteID(ServerPlaceChoice{ServerPlaceChoice::Server{{ServerRef::Kind::sftp, profile.id}}}),
                    PaletteActivation::newTab);
    EXPECT_EQ(store->left().stack().tabs.size(), tabsBefore + 1);

    // With the quick view on the active side, the other side.
    store->setQuickViewSide(PaneSide::right);
    store->setActiveSideValue(PaneSide::right);
    places->openServerPlace(ServerPlaceChoice{ServerPlaceChoice::Server{{ServerRef::Kind::sftp, profile.id}}}, false);
    ASSERT_EQ(manager.calls.size(), 4u);
    bool onLeft = false;
    for (const auto& [id, attempt] : sessions->attempts()) onLeft |= attempt.side == PaneSide::left && attempt.jump == std::nullopt;
    EXPECT_TRUE(onLeft);

    // Gone places and profiles open nothing.
    places->openServerPlace(ServerPlaceChoice{ServerPlaceChoice::Place{{ServerRef::Kind::sftp, profile.id}, Uuid::random()}}, false);
    places->openServerPlace(ServerPlaceChoice{ServerPlaceChoice::Server{{ServerRef::Kind::sftp, Uuid::random()}}}, false);
    places->openServerPlace(ServerPlaceChoice{ServerPlaceChoice::Server{{ServerRef::Kind::smb, Uuid::random()}}}, false);
    EXPECT_EQ(manager.calls.size(), 4u);
}

TEST_F(ServerPlacesTest, AnSMBServerOpensItsFirstPlaceOrTheConnectionWindow) {
    auto bare = smbProfile("Leer", "nas", "anna");
    auto withPlaces = smbProfile("Team", "nas2", "anna");
    auto first = place("Projekte", "a/b", "team");
    addSMB(bare);
    addSMB(withPlaces, {first, place("Zweiter", "", "team")});
    std::vector<std::pair<PaneSide, Uuid>> windows;
    places->openSMBProfileWindow = [&](PaneSide side, const Uuid& id) { windows.emplace_back(side, id); };

    places->openServerPlace(ServerPlaceChoice{ServerPlaceChoice::Server{{ServerRef::Kind::smb, bare.id}}}, false);
    EXPECT_EQ(windows, (std::vector<std::pair<PaneSide, Uuid>>{{PaneSide::left, bare.id}}));
    EXPECT_TRUE(sessions->attempts().empty());

    places->openServerPlace(ServerPlaceChoice{ServerPlaceChoice::Server{{ServerRef::Kind::smb, withPlaces.id}}}, false);
    ASSERT_EQ(sessions->attempts().size(), 1u);
    const auto& work = std::get<ServerSessions::Work::SMB>(sessions->attempts().begin()->second.work.value);
    EXPECT_EQ(work.profile.id, withPlaces.id);
    ASSERT_TRUE(work.place);
    EXPECT_EQ(work.place->id(), first.id());
    EXPECT_EQ(windows.size(), 1u);
}

// --- Saving ---------------------------------------------------------------------------------------

class PlaceSavingTest : public ServerPlacesTest {
protected:
    SFTPConnectionID connection;
    ConnectionProfile profile = sftpProfile("Web", "www", std::nullopt);

    void SetUp() override {
        ServerPlacesTest::SetUp();
        manager.saved = {profile};
        manager.summaries = {ConnectionSummary{connection, RemoteLabel{"deploy", "www", 2222}, ConnectionState::connected()}};
    }
    FSPath onServer(std::string_view path) const { return FSPath(FSEndpoint::sftp(connection), path); }
    std::vector<ServerPlace> stored() const { return catalog->placeStore().places(profile.id); }
};

TEST_F(PlaceSavingTest, SavesTheServerFolderUnderTheTypedName) {
    EXPECT_TRUE(places->canSaveAsServerPlace(onServer("/srv/docs")));
    const auto revision = catalog->placesRevision();
    names->names = {std::string("  Dokumente \n"), std::string("Nochmal")};
    save(onServer("/srv/docs"));
    ASSERT_EQ(names->nameRequests.size(), 1u);
    EXPECT_EQ(names->nameRequests[0], (commands::NameRequest("Als Ort sichern", "docs", commands::NameRequest::Purpose::rename)));
    EXPECT_EQ(catalog->placesRevision(), revision + 1);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Ort gesichert: Dokumente"}));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].name(), "Dokumente");
    EXPECT_EQ(stored()[0].path(), "/srv/docs");
    EXPECT_EQ(stored()[0].share(), std::nullopt);

    // The same folder again: a second place with its own id, the first kept.
    save(onServer("/srv/docs"));
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_NE(stored()[0].id(), stored()[1].id());
    EXPECT_EQ(stored()[1].path(), "/srv/docs");
    EXPECT_EQ(catalog->placesRevision(), revision + 2);

    // At the root the proposal is "/"; a cancelled sheet or a blank name stores and shows nothing.
    names->names = {std::nullopt, std::string(" \t\n ")};
    save(onServer("/"));
    save(onServer("/"));
    EXPECT_EQ(names->nameRequests.back().initial, "/");
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(catalog->placesRevision(), revision + 2);
}

TEST_F(PlaceSavingTest, MatchesTheProfileBehindTheConnection) {
    struct Case {
        std::optional<std::string> user;
        std::optional<int> port;
        bool matches;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true}, {"deploy", std::nullopt, true}, {std::nullopt, 2222, true},
        {"deploy", 2222, true},             {"root", std::nullopt, false},  {std::nullopt, 22, false},
    };
    for (const auto& c : cases) {
        auto candidate = sftpProfile("", "www", c.user, c.port);
        manager.saved = {sftpProfile("", "other", std::nullopt), candidate, sftpProfile("", "www", std::nullopt)};
        auto target = places->placeSaveTarget(onServer("/x"));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->profile, c.matches ? candidate.id : manager.saved[2].id);
    }
    manager.saved = {sftpProfile("", "WWW", std::nullopt)};  // the host must be equal exactly
    EXPECT_EQ(places->placeSaveTarget(onServer("/x")),
              (ServerPlaces::PlaceSaveTarget{remotefs::ServerKind::sftp, std::nullopt, std::nullopt, "/x"}));

    // Lost and reconnecting connections still qualify; a closed or unknown one does not.
    manager.summaries[0].state = ConnectionState::reconnecting(2);
    EXPECT_TRUE(places->canSaveAsServerPlace(onServer("/x")));
    manager.summaries[0].state = ConnectionState::closed();
    EXPECT_FALSE(places->canSaveAsServerPlace(onServer("/x")));
    EXPECT_FALSE(places->canSaveAsServerPlace(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/x")));
    EXPECT_FALSE(places->canSaveAsServerPlace(FSPath(FSEndpoint::archive(filekitcore::ArchiveID()), "/x")));
    EXPECT_FALSE(places->canSaveAsServerPlace(folder("left")));
}

TEST_F(PlaceSavingTest, RefusesWithoutProfileOrPastTheLimitAndReportsAFailedWrite) {
    // No saved profile: the command stays available and explains, without asking for a name.
    manager.saved = {sftpProfile("", "elsewhere", std::nullopt)};
    EXPECT_TRUE(places->canSaveAsServerPlace(onServer("/srv")));
    save(onServer("/srv"));
    EXPECT_TRUE(names->nameRequests.empty());
    EXPECT_EQ(statuses(), (std::vector<std::string>{"! Für diese Verbindung gibt es kein gespeichertes Profil. Speichern "
                                                    "Sie den Server zuerst im Verbindungsfenster."}));
    EXPECT_EQ(shown.back().duration, TransientStatus::defaultDuration);

    // 64 places: the 65th is refused and nothing is stored.
    manager.saved = {profile};
    std::vector<ServerPlace> full;
    for (int i = 0; i < 64; ++i) full.push_back(place("O" + std::to_string(i), "/o" + std::to_string(i)));
    setPlaces(profile.id, full);
    const auto revision = catalog->placesRevision();
    names->names = {std::string("Mehr")};
    save(onServer("/srv"));
    EXPECT_EQ(statuses().back(), "! Orte: Es sind höchstens 64 Orte möglich.");
    EXPECT_EQ(stored().size(), 64u);

    // A refused write still raises the revision, once.
    setPlaces(profile.id, {});
    defaults->setBeforeCommitHookForTesting([](const std::filesystem::path&) -> std::expected<void, platform::DefaultsError> {
        return std::unexpected(platform::DefaultsError{platform::DefaultsError::Kind::aborted, 0, {}});
    });
    names->names = {std::string("Neu")};
    save(onServer("/srv"));
    EXPECT_EQ(statuses().back(), "! Der Ort ließ sich nicht sichern.");
    EXPECT_EQ(catalog->placesRevision(), revision + 1);
    defaults->setBeforeCommitHookForTesting({});
    EXPECT_TRUE(stored().empty());
}

TEST_F(PlaceSavingTest, SavesFoldersOnMountedSharesInsideTheShare) {
    const auto mountPoint = dir("mnt/team").string();
    dir("mnt/team/a/b");
    auto team = smbProfile("Team", "nas", "anna");
    addSMB(team);
    std::vector<SMBProfile> smbProfiles = {team};
    std::vector<netshares::MountedShare> mounts = {testing::share(mountPoint, "//anna@nas/team")};
    table->set(mounts);
    places->matcher = SMBMountMatcher::make({[&] { return smbProfiles; }, [&] { return mounts; }, resolver.function(),
                                             [&](const std::string&) -> std::optional<Uuid> { return std::nullopt; }},
                                            queue, workers);

    EXPECT_EQ(places->placeSaveTarget(FSPath::local(mountPoint)),
              (ServerPlaces::PlaceSaveTarget{remotefs::ServerKind::smb, team.id, "team", ""}));
    // Decomposed names are stored precomposed.
    EXPECT_EQ(places->placeSaveTarget(FSPath::local(mountPoint + "/a/Beta\xCC\x88")),
              (ServerPlaces::PlaceSaveTarget{remotefs::ServerKind::smb, team.id, "team", "a/Bet\xC3\xA4"}));

    names->names = {std::string("Tief")};
    save(FSPath::local(mountPoint + "/a/b"));
    EXPECT_EQ(names->nameRequests.back().initial, "b");
    ASSERT_EQ(catalog->placeStore().places(team.id).size(), 1u);
    EXPECT_EQ(catalog->placeStore().places(team.id)[0].path(), "a/b");
    EXPECT_EQ(catalog->placeStore().places(team.id)[0].share(), "team");

    // A foreign mount of an unknown server: no target, and the matching starts.
    mounts = {testing::share(mountPoint, "//anna@10.9.9.9/team")};
    table->set(mounts);
    EXPECT_FALSE(places->canSaveAsServerPlace(FSPath::local(mountPoint)));
    EXPECT_TRUE(places->matcher->isWarming(mountPoint));
    ASSERT_TRUE(pumpUntil([&] { return !places->matcher->isWarming(mountPoint); }));

    // The application's own mount without a matched profile: available, and the save explains.
    auto registry = ZorvikMountRegistry::make(table);
    registry->record(mounts[0]);
    places->registry = registry;
    EXPECT_EQ(places->placeSaveTarget(FSPath::local(mountPoint)),
              (ServerPlaces::PlaceSaveTarget{remotefs::ServerKind::smb, std::nullopt, "team", ""}));
    const auto asked = names->nameRequests.size();
    save(FSPath::local(mountPoint));
    EXPECT_EQ(names->nameRequests.size(), asked);
    EXPECT_EQ(statuses().back(), "! Für diese Verbindung gibt es kein gespeichertes Profil. Speichern Sie den Server "
                                 "zuerst im Verbindungsfenster.");
}

TEST(ServerPlaceSource, PalettesItemsAndTheirRanking) {
    std::vector<std::pair<std::string, PaletteActivation>> opened;
    auto source = std::make_shared<ServerPlaceSource>(
        [] {
            return std::vector<ServerPlaceEntry>{
                {"server:sftp:N", "nas", std::nullopt}, {"place:sftp:N:F", "nas", "Fotos"}, {"place:sftp:N:B", "nas", "Backup"}};
        },
        [&](const std::string& id, PaletteActivation mode) { opened.emplace_back(id, mode); });
    const auto items = source->provisionalItems();
    std::vector<std::string> titles;
    for (const auto& item : items) {
        EXPECT_EQ(item.kind, paneui::PaletteItemKind::serverPlace);
        EXPECT_TRUE(item.isEnabled);
        EXPECT_FALSE(item.detail);
        titles.push_back(item.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"nas", "nas \u203A Fotos", "nas \u203A Backup"}));
    std::vector<paneui::PaletteItem> full;
    source->items([&](std::vector<paneui::PaletteItem> answer) { full = std::move(answer); });
    EXPECT_EQ(full, items);

    const struct {
        const char* query;
        std::vector<std::string> ids;
    } cases[] = {{"fotos", {"place:sftp:N:F"}},
                 {"nas fotos", {"place:sftp:N:F"}},
                 {"nas", {"server:sftp:N", "place:sftp:N:F", "place:sftp:N:B"}}};
    for (const auto& c : cases) {
        const auto matches = paneui::PaletteMatcher::rank(c.query, items, [](const std::string&) { return 0.0; });
        std::vector<std::string> ids;
        for (const auto& match : matches) ids.push_back(match.item.id);
        EXPECT_EQ(ids, c.ids) << c.query;
        if (std::string(c.query) == "nas") {
            ASSERT_EQ(matches.size(), 3u);
            EXPECT_EQ(matches[0].score, matches[2].score);
        }
    }

    // The mode goes through to the opener; the palette carries a server place out in place.
    source->activate("place:sftp:N:B", PaletteActivation::newTab);
    EXPECT_EQ(opened.back(), (std::pair<std::string, PaletteActivation>{"place:sftp:N:B", PaletteActivation::newTab}));
    QWidget window;
    window.resize(700, 400);
    auto* overlay = new paneui::PaletteOverlay(&window);
    overlay->setGeometry(window.rect());
    window.show();
    overlay->open({source});
    QTest::keyClicks(&overlay->field(), "fotos");
    QTest::keyClick(&overlay->field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(opened.back(), (std::pair<std::string, PaletteActivation>{"place:sftp:N:F", PaletteActivation::here}));

    EXPECT_TRUE(ServerPlaceSource({}, {}).provisionalItems().empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
