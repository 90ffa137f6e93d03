// The connection window model: rows and filter, preparing and loading, selection and the
// unsaved-changes guard, the effective ssh line and the address functions.

#include "AppShell/Connect/Window/WindowTesting.h"

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using testing::WindowModelTest;
using Row = ConnectionWindowModel::Row;
using Area = ConnectionWindowModel::Area;
using filekitcore::Uuid;
using remotefs::RecentServerAddress;
using remotefs::ServerKind;
using Focus = paneui::ConnectionWindowFocus;

std::vector<std::string> titles(const ConnectionWindowModel& model, const std::vector<Row>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows) texts.push_back(model.title(row));
    return texts;
}

using Texts = std::vector<std::string>;

remotefs::ConnectionTarget target(std::string user, std::string host, int port) {
    remotefs::ConnectionTarget t;
    t.user = std::move(user);
    t.hostname = std::move(host);
    t.port = port;
    return t;
}

TEST_F(WindowModelTest, ProfileRowsSortNumericallyKeepSFTPFirstAndBringAllPlacesOfAMatch) {
    auto ten = addSFTP("Server 10", "ten");
    auto nine = addSFTP("Server 9", "nine");
    auto sftpTwin = addSFTP("Twin", "t1");
    auto smbTwin = addSMB("Twin", "t2", "bob");
    auto lab = addSFTP("", "lab.example", std::string("ABel"));
    addPlace(lab.id, "Tab", std::nullopt, "/t");
    addPlace(lab.id, "Other", std::nullopt, "/o");
    auto tabbed = addSMB("Files", "files", "u");
    addPlace(tabbed.id, "Tab", std::string("data"), "");

    EXPECT_EQ(titles(*model, model->profileRows()),
              (Texts{"ABel@lab.example", "Tab", "Other", "Files", "Tab", "Server 9", "Server 10", "Twin", "Twin"}));
    auto rows = model->profileRows();
    EXPECT_EQ(rows[7], Row::profile(sftpTwin.id));
    EXPECT_EQ(rows[8], Row::smbProfile(smbTwin.id));

    model->setAddress("  ab ");  // case, white space, and a place name that only makes its profile match
    EXPECT_EQ(titles(*model, model->profileRows()), (Texts{"ABel@lab.example", "Tab", "Other", "Files", "Tab"}));
    model->setAddress("serv");
    EXPECT_EQ(titles(*model, model->profileRows()), (Texts{"Server 9", "Server 10"}));
    model->setAddress("Sérvér 1");  // diacritics ignored
    EXPECT_EQ(titles(*model, model->profileRows()), (Texts{"Server 10"}));
    (void)ten;
    (void)nine;
}

TEST_F(WindowModelTest, TitlesOfUnnamedAndVanishedRows) {
    auto plain = addSFTP("", "host.only");
    auto smb = addSMB("", "nas", "");
    EXPECT_EQ(model->title(Row::profile(plain.id)), "host.only");
    EXPECT_EQ(model->title(Row::smbProfile(smb.id)), "nas");
    EXPECT_EQ(model->title(Row::profile(Uuid::random())), "");
    EXPECT_EQ(model->title(Row::smbProfile(Uuid::random())), "");
    EXPECT_EQ(model->title(Row::place(plain.id, Uuid::random())), "");
    EXPECT_EQ(model->title(Row::recent({ServerKind::smb, "h", std::string("u"), 445, std::string("S")})), "u@h/S");
}

TEST_F(WindowModelTest, RecentAddressesHiddenBySavedServersAndKnownHostsMerged) {
    auto nas = addSMB("NAS", "files", "bob");
    auto noUser = addSFTP("Box", "Box.Example", std::nullopt, 2222);
    addSFTP("Empty user", "other", std::string(""));
    RecentServerAddress smbWithShare{ServerKind::smb, "FILES", std::string("bob"), std::nullopt, std::string("Data")};
    RecentServerAddress smbNoShare{ServerKind::smb, "FILES", std::string("bob"), std::nullopt, std::nullopt};
    RecentServerAddress sftpNoUser{ServerKind::sftp, "box.example", std::nullopt, 2222, std::nullopt};
    RecentServerAddress sftpOther{ServerKind::sftp, "other", std::nullopt, std::nullopt, std::nullopt};
    RecentServerAddress smbExample{ServerKind::smb, "example", std::nullopt, 22, std::nullopt};
    RecentServerAddress sftpExample{ServerKind::sftp, "EXAMPLE", std::string("anyone"), 22, std::nullopt};
    catalog->setRecents({smbWithShare, smbNoShare, sftpNoUser, sftpOther, smbExample});
    knownHosts = {{"example", 22}, {"fresh", std::nullopt}};
    load();

    auto recents = [&] {
        std::vector<RecentServerAddress> list;
        for (const auto& row : model->recentRows()) list.push_back(row.as<Row::Recent>()->address);
        return list;
    };
    RecentServerAddress suggestion{ServerKind::sftp, "example", std::nullopt, 22, std::nullopt};
    RecentServerAddress fresh{ServerKind::sftp, "fresh", std::nullopt, std::nullopt, std::nullopt};
    // The share is not among the profile's places; the address without share is hidden by the
    // profile; a user-less profile hides a user-less address; an empty user is not "no user"; an
    // SMB address does not keep a suggestion out.
    EXPECT_EQ(recents(), (std::vector{smbWithShare, sftpOther, smbExample, suggestion, fresh}));

    addPlace(nas.id, "Daten", std::string("data"), "");
    catalog->setRecents({smbWithShare, sftpExample});
    EXPECT_EQ(recents(), (std::vector{sftpExample, fresh})) << "the place's share hides it; the SFTP address keeps the suggestion out";
    (void)noUser;
}

TEST_F(WindowModelTest, PrepareFocusesTheListOnceLoadingFillsIt) {
    model->prepare(commands::PaneSide::right, Focus::list, std::nullopt, true);
    EXPECT_EQ(model->side(), commands::PaneSide::right);
    EXPECT_EQ(model->focusedArea(), Area::address);
    EXPECT_EQ(model->focusRequest(), (ConnectionWindowModel::FocusRequest{Area::address, std::nullopt, 1}));

    connections.hostList.hosts = {{"alpha", std::nullopt}, {"beta", std::nullopt}};
    load();
    EXPECT_EQ(titles(*model, model->aliasRows()), (Texts{"alpha", "beta"}));
    EXPECT_EQ(model->focusRequest(), (ConnectionWindowModel::FocusRequest{Area::list, std::nullopt, 2}));
    load();
    EXPECT_EQ(model->focusRequest().serial, 2) << "the list already has the focus request";

    model->prepare(commands::PaneSide::right, Focus::address, std::nullopt, false);
    model->prepare(commands::PaneSide::right, Focus::address, std::nullopt, false);
    EXPECT_EQ(model->focusRequest(), (ConnectionWindowModel::FocusRequest{Area::address, std::nullopt, 4}))
        << "a repeated request is still new";
}

TEST_F(WindowModelTest, UnreadableConfigurationMessageStaysUntilAFreshPrepare) {
    connections.hostList.unreadableFiles = {"/home/tester/.ssh/conf.d/x", "/other"};
    load();
    const std::string text = "~/.ssh/config ließ sich nicht lesen: /home/tester/.ssh/conf.d/x";
    EXPECT_EQ(model->message(), text);
    connections.hostList.unreadableFiles.clear();
    load();
    EXPECT_EQ(model->message(), text);

    model->setAddress("typed");
    model->prepare(commands::PaneSide::left, Focus::address, std::nullopt, false);
    EXPECT_EQ(model->message(), text);
    EXPECT_EQ(model->address(), "typed");
    model->prepare(commands::PaneSide::left, Focus::address, std::nullopt, true);
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_EQ(model->address(), "");
}

TEST_F(WindowModelTest, SelectionFlowsAndTheUnsavedChangesQuestion) {
    auto box = addSFTP("Box", "box", std::string("me"));
    auto place = addPlace(box.id, "Web", std::nullopt, "/srv/www");
    auto other = addSFTP("Other", "other");

    model->select(Row::profile(box.id));
    EXPECT_EQ(model->draft().host, "box");
    ASSERT_EQ(model->draft().places.size(), 1u);
    EXPECT_FALSE(model->isDirty());

    auto edited = model->draft();
    edited.port = "2222";
    model->setDraft(edited);
    model->select(Row::profile(box.id));
    EXPECT_FALSE(model->question().has_value()) << "the same row asks nothing";

    model->select(Row::place(box.id, place.id()));
    EXPECT_EQ(model->selection(), Row::place(box.id, place.id()));
    EXPECT_EQ(model->draft().port, "2222") << "its own place keeps the form";
    EXPECT_FALSE(model->question().has_value());

    model->select(Row::profile(other.id));
    ASSERT_TRUE(model->question().has_value());
    EXPECT_EQ(model->selection(), Row::place(box.id, place.id()));
    EXPECT_EQ(model->unsavedTitle(), "Änderungen an „Box“ sichern?");

    model->answerUnsaved(ConnectionWindowModel::UnsavedChoice::cancel);
    EXPECT_FALSE(model->question().has_value());
    EXPECT_EQ(model->selection(), Row::place(box.id, place.id()));
    EXPECT_EQ(model->draft().port, "2222");

    model->select(Row::sshAlias("alias"));
    model->answerUnsaved(ConnectionWindowModel::UnsavedChoice::discard);
    EXPECT_EQ(model->selection(), Row::sshAlias("alias"));
    EXPECT_EQ(model->draft().host, "alias");
    EXPECT_EQ(model->draft().name, "alias");
    EXPECT_FALSE(model->isDirty());

    model->requestClose();
    EXPECT_EQ(closes, 1) << "a clean form closes without a question";
}

TEST_F(WindowModelTest, ASaveThatIsRefusedKeepsTheOldRowAndItsChanges) {
    auto box = addSFTP("Box", "box");
    auto other = addSFTP("Other", "other");
    model->select(Row::profile(box.id));
    auto edited = model->draft();
    edited.port = "99999";
    model->setDraft(edited);
    model->select(Row::profile(other.id));
    bool answered = false;
    model->answerUnsaved(ConnectionWindowModel::UnsavedChoice::save, [&] { answered = true; });
    runUntil([&] { return answered; });
    EXPECT_FALSE(model->question().has_value());
    EXPECT_EQ(model->selection(), Row::profile(box.id));
    EXPECT_EQ(model->draft().port, "99999");
    EXPECT_EQ(model->message(), "Der Port muss zwischen 1 und 65535 liegen.");
    EXPECT_TRUE(connections.savedProfiles.empty());

    model->requestClose();
    ASSERT_TRUE(model->question().has_value());
    EXPECT_EQ(closes, 0);
    edited.port = "2222";
    model->setDraft(edited);
    answered = false;
    model->answerUnsaved(ConnectionWindowModel::UnsavedChoice::save, [&] { answered = true; });
    runUntil([&] { return answered; });
    EXPECT_EQ(closes, 1) << "the save went through, so the window closes";
    ASSERT_EQ(connections.savedProfiles.size(), 1u);
    EXPECT_EQ(connections.savedProfiles[0].port, 2222);
}

TEST_F(WindowModelTest, WhileAProfileActionRunsTheSelectionAndConnectingAreFrozen) {
    auto box = addSFTP("Box", "box");
    auto other = addSFTP("Other", "other");
    model->select(Row::profile(box.id));
    auto edited = model->draft();
    edited.name = "Box 2";
    model->setDraft(edited);
    bool saved = false;
    model->save([&] { saved = true; });
    EXPECT_TRUE(model->profileActionRunning());
    model->select(Row::profile(other.id));
    model->setFocusedArea(Area::list);
    model->connect(false);
    EXPECT_EQ(model->selection(), Row::profile(box.id));
    EXPECT_TRUE(connects.empty());
    runUntil([&] { return saved; });
    EXPECT_FALSE(model->profileActionRunning());
    EXPECT_FALSE(model->isDirty());
}

TEST_F(WindowModelTest, EffectiveLineFollowsTheSelectionAndCachesAnswers) {
    auto box = addSFTP("Box", "box");
    auto smb = addSMB("NAS", "nas", "");
    model->select(Row::profile(box.id));
    EXPECT_EQ(model->effectiveLine(), std::nullopt);
    model->select(Row::sshAlias("alias"));
    auto profileRequest = remotefs::ConnectRequest::profile(box.id);
    ASSERT_TRUE(connections.resolves[0]->cancelled) << "the first lookup was cancelled";
    connections.answer(profileRequest, target("late", "box", 22));
    EXPECT_EQ(model->effectiveLine(), std::nullopt) << "a late answer is never shown under another row";

    connections.answer(remotefs::ConnectRequest::sshConfigHost("alias"), std::unexpected(filekitcore::SSHConnectFailure::connectionRefused()));
    EXPECT_EQ(model->effectiveLine(), "Konfiguration nicht ermittelbar (ssh -G).");

    model->select(Row::smbProfile(smb.id));
    EXPECT_EQ(model->effectiveLine(), "Wird verbunden als @nas:445");
    model->select(Row::profile(box.id));
    connections.answer(profileRequest, target("me", "box.example", 2200));
    EXPECT_EQ(model->effectiveLine(), "Wird verbunden als me@box.example:2200");

    auto lookups = connections.resolves.size();
    model->select(Row::sshAlias("alias"));
    EXPECT_EQ(model->effectiveLine(), "Konfiguration nicht ermittelbar (ssh -G).") << "the failure is cached too";
    model->select(Row::profile(box.id));
    EXPECT_EQ(model->effectiveLine(), "Wird verbunden als me@box.example:2200");
    EXPECT_EQ(connections.resolves.size(), lookups) << "cached rows ask nothing";

    model->select(Row::recent({ServerKind::sftp, "r", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(model->effectiveLine(), std::nullopt);
    model->prepare(commands::PaneSide::left, Focus::address, Row::profile(box.id), true);
    EXPECT_EQ(connections.resolves.size(), lookups + 1) << "a fresh prepare empties the cache";
}

TEST_F(WindowModelTest, PrefillFromRecentAddressesAndNetworkServers) {
    model->select(Row::recent({ServerKind::smb, "nas", std::string("bob"), 4455, std::string("Data")}));
    EXPECT_EQ(model->kind(), ServerKind::smb);
    EXPECT_EQ(model->smbDraft().host, "nas");
    EXPECT_EQ(model->smbDraft().port, "4455");
    ASSERT_EQ(model->smbDraft().places.size(), 1u);
    EXPECT_EQ(model->smbDraft().places[0].name, "Data");
    EXPECT_EQ(model->smbDraft().places[0].share, "Data");
    EXPECT_EQ(model->smbDraft().name, "");

    model->select(Row::recent({ServerKind::sftp, "box", std::nullopt, std::nullopt, std::string("ignored")}));
    EXPECT_EQ(model->kind(), ServerKind::sftp);
    EXPECT_EQ(model->draft().host, "box");
    EXPECT_TRUE(model->draft().places.empty());
    model->requestClose();
    EXPECT_FALSE(model->question().has_value()) << "a prefilled form is its own baseline";
    EXPECT_EQ(closes, 1);
}

TEST(ConnectionWindowAddressFunctions, StrippingPassword) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"sftp://me:secret@host:2222/srv", "sftp://me@host:2222/srv"},
        {"  me:secret@host/path \n", "me@host/path"},
        {"host-without-at", ""},
        {"me@host", ""},
        {"sftp://me@host/with:colon", ""},
        {"smb://me:pw@nas/share", "smb://me@nas/share"},
        {"me:pw:more@host", "me@host"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectionWindowModel::strippingPassword(c.input), c.expected) << c.input;
    }
}

TEST(ConnectionWindowAddressFunctions, ExpandingTildeAndFailureTexts) {
    EXPECT_EQ(ConnectionWindowModel::expandingTilde("~", "/home/me/"), "/home/me");
    EXPECT_EQ(ConnectionWindowModel::expandingTilde("~/.ssh/id", "/home/me"), "/home/me/.ssh/id");
    EXPECT_EQ(ConnectionWindowModel::expandingTilde("~other/x", "/home/me"), "~other/x");
    EXPECT_EQ(ConnectionWindowModel::expandingTilde("~", "/"), "/");
    EXPECT_EQ(ConnectionWindowModel::expandingTilde("/abs", "/home/me"), "/abs");

    using A = ConnectionWindowModel::Action;
    EXPECT_EQ(ConnectionWindowModel::userText(filekitcore::AnyError(), A::removingAddressPassword),
              "Das gesicherte Passwort ließ sich nicht entfernen. Die Adresse ließ sich nicht auflösen (ssh -G) oder der "
              "Schlüsselbund hat nicht geantwortet; versuchen Sie es noch einmal.");
    EXPECT_EQ(ConnectionWindowModel::userText(
                  filekitcore::ServerPathMapRules::Issue{0, filekitcore::ServerPathMapRules::Side::zorvik,
                                                         filekitcore::ServerPathMapRules::Reason::duplicate},
                  A::deleting),
              "Ordner auf dem Server: Dieser Ordner in Zorvik steht schon in einer anderen Zeile.");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
