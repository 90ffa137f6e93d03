// Saving and deleting profiles, saved passwords, the share list and question, and the places of a
// profile in the connection window model.

#include "AppShell/Connect/Window/WindowTesting.h"

#include "AppShell/Sheets/ConfirmSheetModel.h"
#include "FileKitCore/Remote/SecretBytes.h"

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using testing::WindowModelTest;
using Row = ConnectionWindowModel::Row;
using Area = ConnectionWindowModel::Area;
using filekitcore::Uuid;
using remotefs::KeychainAccount;
using remotefs::RecentServerAddress;
using remotefs::RemoveOutcome;
using remotefs::ServerKind;
using remotefs::ServerPlace;
using Focus = paneui::ConnectionWindowFocus;

std::shared_ptr<const filekitcore::SecretBytes> secret() {
    const std::uint8_t bytes[] = {'p', 'w'};
    return filekitcore::SecretBytes::copying(bytes);
}

class EditingTest : public WindowModelTest {
protected:
    void save() {
        bool done = false;
        model->save([&] { done = true; });
        runUntil([&] { return done; });
    }
    template <class Action>
    void finish(Action action) {
        bool done = false;
        action([&] { done = true; });
        runUntil([&] { return done; });
    }
    void selectSMB(const remotefs::SMBProfile& profile) { model->select(Row::smbProfile(profile.id)); }
    void editSMB(std::function<void(SMBDraft&)> edit) {
        auto draft = model->smbDraft();
        edit(draft);
        model->setSMBDraft(draft);
    }
    void storePassword(const KeychainAccount& account, const Uuid& owner) {
        ASSERT_TRUE(store->items.setPassword(*secret(), account).has_value());
        passwords->noteOwner(remotefs::PasswordOwner::profile(owner), account);
    }
};

TEST_F(EditingTest, SavingSFTPKeepsTheStoredAccountAndTheUntouchedPasswordSwitch) {
    KeychainAccount account{"box", "me", 22, ServerKind::sftp};
    auto box = addSFTP("Box", "box", std::string("me"));
    connections.profileList[0].keychainAccount = account;
    connections.profileList[0].savesPassword = true;
    model->select(Row::profile(box.id));
    connections.profileList[0].savesPassword = false;  // changed elsewhere meanwhile
    auto draft = model->draft();
    draft.keychainAccount = KeychainAccount{"forged", "x", 1, ServerKind::sftp};
    draft.name = "Box 2";
    model->setDraft(draft);
    save();
    ASSERT_EQ(connections.savedProfiles.size(), 1u);
    EXPECT_EQ(connections.savedProfiles[0].keychainAccount, account) << "the stored account, not the draft's";
    EXPECT_FALSE(connections.savedProfiles[0].savesPassword) << "the untouched switch keeps the stored value";
    EXPECT_EQ(model->selection(), Row::profile(box.id));
    EXPECT_FALSE(model->isDirty());

    model->newProfile();
    EXPECT_EQ(model->focusRequest().field, ConnectionWindowModel::Field::of(ConnectionWindowModel::Field::Kind::host));
    draft = model->draft();
    draft.host = "fresh";
    draft.keychainAccount = account;
    draft.savesPassword = true;
    model->setDraft(draft);
    save();
    ASSERT_EQ(connections.savedProfiles.size(), 2u);
    EXPECT_EQ(connections.savedProfiles[1].keychainAccount, std::nullopt) << "a new profile has no account";
    EXPECT_TRUE(connections.savedProfiles[1].savesPassword) << "the switch was turned in this edit";
}

TEST_F(EditingTest, SavingReportsAMissingKeyFileAndMissingFolders) {
    auto box = addSFTP("Box", "box");
    connections.folders = {{"/a", filekitcore::ServerFolderCheck::missing},
                           {"/b", filekitcore::ServerFolderCheck::missing},
                           {"/c", filekitcore::ServerFolderCheck::exists}};
    model->select(Row::profile(box.id));
    auto draft = model->draft();
    draft.identityFile = "~/.ssh/gone";
    draft.pathMap = {{Uuid::random(), "/a", "/x"}, {Uuid::random(), "/c", "/y"}, {Uuid::random(), "/b", "/z"}};
    model->setDraft(draft);
    save();
    EXPECT_EQ(model->message(),
              "Die Schlüsseldatei gibt es nicht. Gesichert wird trotzdem. Ordner in Zorvik: Über die bestehende Verbindung "
              "nicht zu finden: „/a“ und 1 weiterer Ordner.");

    existingFiles.insert("/home/tester/.ssh/gone");
    connections.folders["/c"] = filekitcore::ServerFolderCheck::missing;
    draft = model->draft();
    draft.name = "Box 3";
    model->setDraft(draft);
    save();
    EXPECT_EQ(model->message(),
              "Ordner in Zorvik: Über die bestehende Verbindung nicht zu finden: „/a“ und 2 weitere Ordner. Gesichert wird trotzdem.");

    connections.folders.clear();
    draft = model->draft();
    draft.name = "Box 4";
    model->setDraft(draft);
    save();
    EXPECT_EQ(model->message(), std::nullopt) << "without an open connection every check is unknown";
}

TEST_F(EditingTest, TheServerColumnIsCheckedOnlyThroughAnOpenShellsMapping) {
    auto box = addSFTP("Box", "box");
    const auto mapping = terminal::RemotePathMapping::fromHomes("/srv/home/tester", "/home/tester");
    ASSERT_TRUE(mapping);
    const auto translated = mapping->sftpPath("/srv/home/tester/web");
    ASSERT_TRUE(translated);
    ASSERT_NE(*translated, "/srv/home/tester/web");
    connections.folders = {{"/a", filekitcore::ServerFolderCheck::exists},
                           {*translated, filekitcore::ServerFolderCheck::missing}};
    std::vector<Uuid> asked;
    model->shellHomeMapping = [&](const Uuid& profile) -> std::optional<terminal::RemotePathMapping> {
        asked.push_back(profile);
        return mapping;
    };
    model->select(Row::profile(box.id));
    auto draft = model->draft();
    draft.pathMap = {{Uuid::random(), "/a", "/srv/home/tester/web"}};
    model->setDraft(draft);
    save();
    // The hint names the folder as typed in the server column, not its translation.
    EXPECT_EQ(model->message(),
              "Ordner auf dem Server: Über die bestehende Verbindung nicht zu finden: „/srv/home/tester/web“. Gesichert wird trotzdem.");
    EXPECT_EQ(asked, std::vector<Uuid>{box.id});

    // Without an open server tab the server column goes unchecked.
    model->shellHomeMapping = [](const Uuid&) { return std::optional<terminal::RemotePathMapping>(); };
    draft = model->draft();
    draft.name = "Box 2";
    model->setDraft(draft);
    save();
    EXPECT_EQ(model->message(), std::nullopt);
}

TEST_F(EditingTest, SMBPasswordKeptOnlyWhileTheAccountStillNamesTheServer) {
    useSavedPasswords();
    struct Case {
        const char* label;
        std::function<void(SMBDraft&)> edit;
        bool keeps;
    };
    const std::vector<Case> cases = {
        {"host case only", [](SMBDraft& d) { d.host = "NAS"; }, true},
        {"no port matches 445", [](SMBDraft& d) { d.name = "renamed"; }, true},
        {"user case", [](SMBDraft& d) { d.user = "Bob"; }, false},
        {"other host", [](SMBDraft& d) { d.host = "nas2"; }, false},
        {"other port", [](SMBDraft& d) { d.port = "1445"; }, false},
        {"switch turned off", [](SMBDraft& d) { d.savesPassword = false; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        KeychainAccount account{"nas", "bob", 445, ServerKind::smb};
        remotefs::SMBProfile profile{Uuid::random(), "NAS", "nas", "bob", std::nullopt, true, account};
        catalog->saveSMB(profile, {});
        storePassword(account, profile.id);
        selectSMB(profile);
        editSMB(c.edit);
        save();
        auto stored = catalog->smbProfile(profile.id);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->keychainAccount.has_value(), c.keeps);
        EXPECT_EQ(stored->savesPassword, c.keeps);
        EXPECT_EQ(passwords->owners().owners(account).contains(remotefs::PasswordOwner::profile(profile.id)), c.keeps);
        EXPECT_FALSE(model->isDirty());
    }
}

TEST_F(EditingTest, AKeyringFailureWhileGivingUpAnSMBPasswordStoresNothing) {
    useSavedPasswords();
    KeychainAccount account{"nas", "bob", 445, ServerKind::smb};
    remotefs::SMBProfile profile{Uuid::random(), "NAS", "nas", "bob", std::nullopt, true, account};
    catalog->saveSMB(profile, {});
    storePassword(account, profile.id);
    selectSMB(profile);
    editSMB([](SMBDraft& d) { d.host = "elsewhere"; });
    store->failNext(remotefs::testing::ScriptedPasswordStore::Call::remove, {remotefs::KeychainStoreError::notAvailable});
    save();
    EXPECT_EQ(model->message(),
              "Das Profil wurde nicht gesichert. Der Schlüsselbund hat das alte Passwort nicht entfernt; versuchen Sie es noch einmal.");
    EXPECT_EQ(catalog->smbProfile(profile.id), profile);
    EXPECT_TRUE(model->isDirty());
    EXPECT_FALSE(model->profileActionRunning());
}

TEST_F(EditingTest, PlacesStoredElsewhereSurviveAndAStoreFailureKeepsTheFormDirty) {
    auto nas = addSMB("NAS", "nas", "bob");
    auto a = addPlace(nas.id, "A", std::string("a"), "");
    auto b = addPlace(nas.id, "B", std::string("b"), "");
    selectSMB(nas);
    editSMB([&](SMBDraft& d) {
        d.places[0].name = "A2";
        d.places.erase(d.places.begin() + 1);
        d.places.push_back(PlaceDraft(Uuid::random(), "C", "c", ""));
    });
    auto d = addPlace(nas.id, "D", std::string("d"), "");  // kept from a pane meanwhile
    save();
    std::vector<std::string> names;
    for (const auto& place : catalog->placeStore().places(nas.id)) names.push_back(place.name());
    EXPECT_EQ(names, (std::vector<std::string>{"A2", "C", "D"}));
    EXPECT_FALSE(model->isDirty());

    editSMB([](SMBDraft& draft) { draft.places.push_back(PlaceDraft(Uuid::random(), "E", "e", "")); });
    defaults.setBeforeCommitHookForTesting([](const std::filesystem::path&) -> std::expected<void, platform::DefaultsError> {
        return std::unexpected(platform::DefaultsError{platform::DefaultsError::Kind::aborted, 0, {}});
    });
    save();
    defaults.setBeforeCommitHookForTesting({});
    EXPECT_EQ(model->message(), "Der Ort ließ sich nicht sichern.");
    EXPECT_EQ(model->selection(), Row::smbProfile(nas.id));
    EXPECT_TRUE(model->isDirty());
    (void)a;
    (void)b;
    (void)d;
}

TEST_F(EditingTest, DeleteQuestionsNameWhatHappensToTheSharedPassword) {
    KeychainAccount shared{"srv", "me", 2222, ServerKind::sftp};
    auto gone = addSFTP("Gone", "srv", std::string("me"), 2222);
    auto ten = addSFTP("Server 10", "srv", std::string("me"), 2222);
    auto nine = addSFTP("Server 9", "srv", std::string("me"), 2222);
    for (auto& p : connections.profileList) p.keychainAccount = shared;
    model->select(Row::profile(gone.id));
    model->requestDelete();
    ASSERT_TRUE(model->question().has_value());
    auto* ask = std::get_if<ConnectionWindowModel::Question::Delete>(&model->question()->kind);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->sheet->title, "„Gone“ löschen?");
    EXPECT_EQ(ask->sheet->message,
              "Das im Schlüsselbund gesicherte Passwort für me@srv:2222 bleibt erhalten, weil das Profil „Server 9“ es auch nutzt.");
    EXPECT_TRUE(ask->sheet->destructive);
    EXPECT_EQ(ask->sheet->proceedTitle, std::nullopt);
    ask->sheet->cancel();
    EXPECT_FALSE(model->question().has_value());
    EXPECT_EQ(connections.profileList.size(), 3u);

    connections.profileList.resize(1);
    connections.profileList[0].keychainAccount = KeychainAccount{"srv", "me", 22, ServerKind::sftp};
    model->requestDelete();
    ask = std::get_if<ConnectionWindowModel::Question::Delete>(&model->question()->kind);
    EXPECT_EQ(ask->sheet->message, "Ein im Schlüsselbund gesichertes Passwort für me@srv wird mit entfernt.");
    model->answerUnsaved(ConnectionWindowModel::UnsavedChoice::discard);
    EXPECT_TRUE(model->question().has_value()) << "a delete question stays open";

    auto nas = addSMB("NAS", "nas", "bob");
    KeychainAccount smbAccount{"nas", "bob", 445, ServerKind::smb};
    auto stored = *catalog->smbProfile(nas.id);
    stored.keychainAccount = smbAccount;
    catalog->saveSMB(stored, {});
    model->setQuestion(std::nullopt);
    selectSMB(nas);
    model->requestDelete();
    ask = std::get_if<ConnectionWindowModel::Question::Delete>(&model->question()->kind);
    EXPECT_EQ(ask->sheet->message, "Ein im Schlüsselbund gesichertes Passwort für bob@nas:445 wird mit entfernt.");
    addPlace(nas.id, "P", std::string("p"), "");
    ask->sheet->proceed();
    runUntil([&] { return !model->profileActionRunning(); });
    EXPECT_FALSE(catalog->smbProfile(nas.id).has_value());
    EXPECT_EQ(model->selection(), std::nullopt);
    EXPECT_TRUE(catalog->placeStore().places(nas.id).empty());

    model->select(Row::sshAlias("alias"));
    model->requestDelete();
    EXPECT_EQ(model->message(), "Einträge aus ~/.ssh/config ändert Zorvik nicht.");
    EXPECT_FALSE(model->question().has_value());
    (void)ten;
    (void)nine;
}

TEST_F(EditingTest, RemovalTextsRecentPasswordsAndClearingTheList) {
    const std::pair<RemoveOutcome, const char*> texts[] = {
        {RemoveOutcome::removed, "Das gesicherte Passwort für „N“ wurde entfernt."},
        {RemoveOutcome::nothingThere, "Für „N“ war kein Passwort gesichert."},
        {RemoveOutcome::foreignRemains, "Das Passwort für „N“ im Schlüsselbund gehört einem anderen Programm und bleibt."},
        {RemoveOutcome::otherEditionKeeps,
         "Das gesicherte Passwort für „N“ bleibt im Schlüsselbund, weil die direkte Zorvik-Fassung es nutzen könnte."},
    };
    for (const auto& [outcome, text] : texts) EXPECT_EQ(ConnectionWindowModel::removalText(outcome, "N", true), text);
    EXPECT_EQ(ConnectionWindowModel::removalText(RemoveOutcome::sharedKept, "N", false),
              "Das gesicherte Passwort für „N“ bleibt, weil ein gespeichertes Profil es nutzt. Entfernen Sie es dort.");

    RecentServerAddress smb{ServerKind::smb, "files", std::nullopt, std::nullopt, std::nullopt};
    finish([&](auto done) { model->removeSavedPassword(smb, done); });
    EXPECT_EQ(model->message(), "Für „files“ war kein Passwort gesichert.");

    knownHosts = {{"suggested", std::nullopt}};
    catalog->setRecents({smb});
    load();
    model->select(Row::recent(smb));
    model->clearRecents();
    EXPECT_EQ(model->selection(), std::nullopt);
    EXPECT_TRUE(catalog->recentStore().list().empty());
    ASSERT_EQ(model->recentRows().size(), 1u) << "the suggestions stay";
}

TEST_F(EditingTest, RemovingAnSMBRecentPasswordUsesTheEmptyUserAndPort445) {
    useSavedPasswords();
    KeychainAccount account{"files", "", 445, ServerKind::smb};
    ASSERT_TRUE(store->items.setPassword(*secret(), account).has_value());
    passwords->noteOwner(remotefs::PasswordOwner::quickConnection(), account);
    RecentServerAddress smb{ServerKind::smb, "files", std::nullopt, std::nullopt, std::nullopt};
    finish([&](auto done) { model->removeSavedPassword(smb, done); });
    EXPECT_EQ(model->message(), "Das gesicherte Passwort für „files“ wurde entfernt.");
}

TEST_F(EditingTest, NetworkBrowsingAndTheShareQuestion) {
    model->startNetworkSearch();
    model->startNetworkSearch();
    EXPECT_EQ(browser->starts, 1);
    netshares::BrowsedService a{"A", "_smb._tcp", "local."};
    netshares::BrowsedService b{"B", "_sftp-ssh._tcp", "local."};
    browser->onChange({a, b});
    model->select(Row::sshAlias("x"));
    browser->onChange({b});
    EXPECT_EQ(model->selection(), Row::sshAlias("x")) << "another row is left alone";
    model->select(Row::browsed(b));
    browser->onIssue(netshares::ServiceBrowseIssue::failed);
    EXPECT_EQ(model->browseIssue(), netshares::ServiceBrowseIssue::failed);
    model->stopBrowsing();
    EXPECT_EQ(model->selection(), std::nullopt);
    EXPECT_TRUE(model->browsed().empty());
    EXPECT_TRUE(model->networkSectionOpen());

    // A saved server without places asks for the share; listing is offered for a mounted account.
    netshares::MountedShare mount;
    mount.mountPoint = "/run/user/0/gvfs/smb-share:server=nas,share=data,user=bob";
    mount.mntFrom = "//BOB@nas/data";
    mount.user = "BOB";
    mount.host = "nas";
    mount.share = "data";
    mounted = {mount};
    auto nas = addSMB("NAS", "nas", "bob");
    selectSMB(nas);
    model->setFocusedArea(Area::list);
    model->connect(false);
    ASSERT_TRUE(model->shareAsk().has_value());
    EXPECT_TRUE(model->shareAsk()->canSaveAsPlace);
    runUntil([&] { return model->shareListOffered(); });

    lister->answer = std::vector<std::string>{"data", "media"};
    lister->hold = true;
    bool listed = false;
    model->listShares([&] { listed = true; });
    EXPECT_TRUE(model->isListingShares());
    model->listShares();  // a second listing meanwhile does nothing
    auto ask = *model->shareAsk();
    ask.profile.user = "eve";  // the target changes while the listing runs
    model->setShareAsk(ask);
    lister->release();
    runUntil([&] { return listed; });
    EXPECT_TRUE(model->shareChoices().empty()) << "the stale answer is dropped";
    EXPECT_FALSE(model->isListingShares());
    ask.profile.user = "bob";
    model->setShareAsk(ask);

    model->chooseShare("media", Uuid::random());
    EXPECT_EQ(model->shareAsk()->share, "media") << "an open ask takes the share";
    ask = *model->shareAsk();
    ask.share = "  ";
    model->setShareAsk(ask);
    model->confirmShareAsk();
    EXPECT_EQ(model->message(), "Orte: Ein SMB-Ort braucht eine Freigabe.");
    ask.share = "media";
    ask.folder = "/x//y/";
    ask.savesAsPlace = true;
    model->setShareAsk(ask);
    model->confirmShareAsk();
    ASSERT_EQ(intents.size(), 1u);
    auto* target = std::get_if<ConnectionWindowModel::ServerConnectIntent::SMB>(&intents[0].target);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->place->path(), "x/y");
    EXPECT_EQ(intents[0].label.port, 445);
    ASSERT_EQ(catalog->placeStore().places(nas.id).size(), 1u);
    EXPECT_EQ(model->smbDraft().places.size(), 1u);
    EXPECT_FALSE(model->isDirty()) << "the kept place is part of the baseline too";
    model->confirmShareAsk();
    EXPECT_EQ(intents.size(), 1u);
}

// The saved password begins with a blank and is longer than smbclient takes it: the window says
// why no shares are listed instead of the general failure.
TEST_F(EditingTest, ShareListRefusedForALongPasswordWithALeadingBlankSaysWhy) {
    std::string password = " " + std::string(128, 'x');
    auto real = std::make_shared<netshares::SmbclientShareLister>([&](const std::string&, const std::string&) {
        return filekitcore::SecretBytes::copying(
            std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
    });
    real->run = [](const std::string&, const std::vector<std::string>&, const filekitcore::SecretBytes&,
                   const filekitcore::SecretBytes*, filekitcore::ClockDuration) { return netshares::ProcessOutcome{}; };
    realLister = real;
    model.reset();
    makeModel();
    netshares::MountedShare mount;
    mount.user = "bob";
    mount.host = "nas";
    mount.share = "data";
    mounted = {mount};
    for (const auto& [length, text] :
         {std::pair{std::size_t{129}, "Die Freigaben ließen sich nicht lesen: Ein gespeichertes Passwort, das mit einem "
                                      "Leerzeichen oder Tabulator beginnt, darf dafür höchstens 128 Bytes lang sein. "
                                      "Tippen Sie den Namen der Freigabe."},
          std::pair{std::size_t{128}, "Die Freigaben ließen sich nicht lesen. Tippen Sie den Namen der Freigabe."}}) {
        password = " " + std::string(length - 1, 'x');
        auto nas = addSMB("NAS " + std::to_string(length), "nas", "bob");
        selectSMB(nas);
        model->setFocusedArea(Area::list);
        model->connect(false);
        ASSERT_TRUE(model->shareAsk().has_value());
        runUntil([&] { return model->shareListOffered(); });
        bool listed = false;
        model->listShares([&] { listed = true; });
        runUntil([&] { return listed; });
        EXPECT_TRUE(model->shareChoices().empty());
        EXPECT_EQ(model->message(), text) << length;
        model->cancelShareAsk();
    }
}

TEST_F(EditingTest, TypingRestartsThePauseBeforeTheShareListIsOffered) {
    model->setClock(clock);
    netshares::MountedShare mount;
    mount.user = "bob";
    mount.host = "nas";
    mount.share = "data";
    mounted = {mount};
    model->select(Row::recent({ServerKind::smb, "nas", std::string("bo"), std::nullopt, std::nullopt}));
    runUntil([&] { return queue.pendingCount() == 0; });
    EXPECT_FALSE(model->shareListOffered());

    auto start = clock.now();
    editSMB([](SMBDraft& d) { d.user = "bob"; });
    ASSERT_TRUE(clock.waitForSleeperUntil(start + ConnectionWindowModel::offerDelay, std::chrono::seconds(10)));
    clock.advance(std::chrono::milliseconds(300));
    editSMB([](SMBDraft& d) { d.host = "nas "; });  // trimmed, still the same target
    ASSERT_TRUE(clock.waitForSleeperUntil(clock.now() + ConnectionWindowModel::offerDelay, std::chrono::seconds(10)));
    clock.advance(std::chrono::milliseconds(300));
    queue.drain();
    EXPECT_FALSE(model->shareListOffered()) << "the second edit restarted the pause";
    clock.advance(std::chrono::milliseconds(100));
    runUntil([&] { return model->shareListOffered(); });

    editSMB([](SMBDraft& d) { d.user = ""; });
    clock.advance(ConnectionWindowModel::offerDelay);
    runUntil([&] { return !model->shareListOffered(); });
    EXPECT_TRUE(model->shareChoices().empty());
}

TEST_F(EditingTest, NetworkNotesAndAPathMapRefusedByTheManager) {
    model->startNetworkSearch();
    EXPECT_EQ(model->networkNote(), "Suche läuft…");
    browser->onIssue(netshares::ServiceBrowseIssue::failed);
    EXPECT_EQ(model->networkNote(), "Die Suche im Netzwerk ist nicht möglich.");
    browser->onChange({{"A", "_smb._tcp", "local."}});
    EXPECT_EQ(model->networkNote(), std::nullopt);
    browser->onIssue(netshares::ServiceBrowseIssue::localNetworkDenied);
    EXPECT_EQ(model->networkNote(), "Zorvik darf das lokale Netzwerk nicht nutzen.");

    auto box = addSFTP("Box", "box");
    model->select(Row::profile(box.id));
    auto draft = model->draft();
    draft.name = "Box 2";
    model->setDraft(draft);
    connections.saveFailure = filekitcore::AnyError(remotefs::ProfilePathMapError(
        {0, filekitcore::ServerPathMapRules::Side::server, filekitcore::ServerPathMapRules::Reason::notNormalized}));
    save();
    EXPECT_EQ(model->message(), "Ordner auf dem Server: Der Pfad darf nicht auf / enden und keine Teile . oder .. enthalten.");
    EXPECT_TRUE(model->isDirty());
}

TEST_F(EditingTest, ChoosingASharePutsItIntoThePlacesWithoutAnAsk) {
    auto nas = addSMB("NAS", "nas", "bob");
    auto place = addPlace(nas.id, "Daten", std::string("data"), "");
    selectSMB(nas);
    model->chooseShare("media", place.id());
    EXPECT_EQ(model->smbDraft().places[0].share, "media");
    model->chooseShare("pub", Uuid::random());
    ASSERT_EQ(model->smbDraft().places.size(), 2u);
    EXPECT_EQ(model->smbDraft().places[1].name, "pub");
    EXPECT_EQ(model->smbDraft().places[1].path, "");
}

TEST_F(EditingTest, MovingAndMergingPlaces) {
    auto box = addSFTP("Box", "box");
    model->select(Row::profile(box.id));
    std::vector<PlaceDraft> places;
    for (const char* name : {"A", "B", "C", "D"}) places.push_back(PlaceDraft(Uuid::random(), name, "", "/"));
    model->setPlaceDrafts(places);
    model->movePlaces({0, 2}, 4);
    auto names = [&] {
        std::string text;
        for (const auto& p : model->placeDrafts()) text += p.name;
        return text;
    };
    EXPECT_EQ(names(), "BDAC");
    model->setSelectedPlaceID(model->placeDrafts()[0].id);
    model->moveSelectedPlace(-1);
    EXPECT_EQ(names(), "BDAC");
    model->moveSelectedPlace(1);
    EXPECT_EQ(names(), "DBAC");
    model->removePlace(model->placeDrafts()[1].id);
    EXPECT_EQ(names(), "DAC");
    EXPECT_EQ(model->selectedPlaceID(), std::nullopt);
    model->addPlace();
    EXPECT_EQ(model->placeDrafts().back().path, "/");

    ServerPlace a(Uuid::random(), "A", std::nullopt, "/a"), b(Uuid::random(), "B", std::nullopt, "/b"),
        c(Uuid::random(), "C", std::nullopt, "/c"), d(Uuid::random(), "D", std::nullopt, "/d");
    ServerPlace a2(a.id(), "A'", std::nullopt, "/a2");
    auto merged = ConnectionWindowModel::mergingOutsidePlaces({a2, c}, {a, b, d}, {PlaceDraft(a), PlaceDraft(b)});
    EXPECT_EQ(merged, (std::vector<ServerPlace>{a2, c, d}));
    EXPECT_EQ(ConnectionWindowModel::mergingOutsidePlaces({}, {a, b}, {}), (std::vector<ServerPlace>{a, b}));

    model->setPlaceDrafts({});
    model->select(Row::sshAlias("alias"));
    model->addPlace();
    EXPECT_TRUE(model->placeDrafts().empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
