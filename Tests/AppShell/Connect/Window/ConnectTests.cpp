// Connecting from the connection window: what Return or the connect buttons hand to the server
// sessions, by focused area and row.

#include "AppShell/Connect/Window/WindowTesting.h"

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using testing::WindowModelTest;
using Row = ConnectionWindowModel::Row;
using Area = ConnectionWindowModel::Area;
using Intent = ConnectionWindowModel::ServerConnectIntent;
using filekitcore::RemoteLabel;
using filekitcore::Uuid;
using remotefs::ConnectRequest;
using remotefs::QuickConnectAddress;
using remotefs::RecentServerAddress;
using remotefs::ServerKind;
using Focus = paneui::ConnectionWindowFocus;

TEST_F(WindowModelTest, EachAreaAndRowKindHandsOverTheRightRequest) {
    auto box = addSFTP("Box", "box", std::string("me"));
    auto web = addPlace(box.id, "Web", std::nullopt, "/srv/www");
    auto nas = addSMB("NAS", "nas", "bob");
    auto bare = addSMB("Bare", "bare", "ann", 1445);
    auto data = addPlace(nas.id, "Daten", std::string("Data"), "x");
    netshares::BrowsedService sftpService{"Build Box", "_sftp-ssh._tcp", "local."};
    RecentServerAddress recentSMB{ServerKind::smb, "files", std::string("eve"), std::nullopt, std::string("Pub")};
    RecentServerAddress recentSFTP{ServerKind::sftp, "old", std::string("me"), 2200, std::nullopt};
    catalog->setRecents({recentSMB, recentSFTP});
    connections.hostList.hosts = {{"jump", std::nullopt}};
    load();
    model->startNetworkSearch();
    browser->onChange({sftpService});

    struct Case {
        const char* label;
        Area area;
        std::function<void()> arrange;
        std::optional<ConnectRequest> request;  // an SFTP handover
        std::optional<Intent> intent;           // a server handover
        bool asksForShare = false;
    };
    auto sideLeft = commands::PaneSide::left;
    auto quick = [](const char* text) { return ConnectRequest::quick(*QuickConnectAddress::parse(text)); };
    const std::vector<Case> cases = {
        {"typed SFTP address", Area::address, [&] { model->setAddress("me@typed.host"); }, quick("me@typed.host"), {}},
        {"typed SMB address with share", Area::address, [&] { model->setAddress("smb://bob@nas2/Share/sub"); }, {}, Intent{}},
        {"typed SMB address without share", Area::address, [&] { model->setAddress("smb://bob@nas2"); }, {}, {}, true},
        {"profile row", Area::list, [&] { model->select(Row::profile(box.id)); }, ConnectRequest::profile(box.id), {}},
        {"alias row", Area::list, [&] { model->select(Row::sshAlias("jump")); }, ConnectRequest::sshConfigHost("jump"), {}},
        {"SFTP place row", Area::list, [&] { model->select(Row::place(box.id, web.id())); }, {},
         Intent{Intent::SFTPPlace{box.id, web}, RemoteLabel{"me", "box", 22}, Row::place(box.id, web.id()), sideLeft, false}},
        {"SMB profile row with places", Area::list, [&] { model->select(Row::smbProfile(nas.id)); }, {},
         Intent{Intent::SMB{nas, data}, RemoteLabel{"bob", "nas", 445}, Row::smbProfile(nas.id), sideLeft, false}},
        {"SMB profile row without places", Area::list, [&] { model->select(Row::smbProfile(bare.id)); }, {}, {}, true},
        {"recent SFTP row", Area::list, [&] { model->select(Row::recent(recentSFTP)); },
         ConnectRequest::quick(*QuickConnectAddress::make(std::string("me"), "old", 2200)), {}},
        {"recent SMB row", Area::list, [&] { model->select(Row::recent(recentSMB)); }, {}, Intent{}},
        {"network SFTP row", Area::list, [&] { model->select(Row::browsed(sftpService)); },
         ConnectRequest::quick(*QuickConnectAddress::make(std::nullopt, "Build-Box.local", std::nullopt)), {}},
        {"unchanged alias form", Area::form, [&] { model->select(Row::sshAlias("jump")); }, ConnectRequest::sshConfigHost("jump"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model->prepare(commands::PaneSide::left, Focus::address, std::nullopt, false);
        model->select(std::nullopt);
        connects.clear();
        intents.clear();
        closes = 0;
        c.arrange();
        model->setFocusedArea(c.area);
        model->connect(false);
        if (c.request) {
            ASSERT_EQ(connects.size(), 1u);
            EXPECT_EQ(connects[0].request, *c.request);
            EXPECT_TRUE(intents.empty());
        } else if (c.intent) {
            EXPECT_TRUE(connects.empty());
            ASSERT_EQ(intents.size(), 1u);
            if (c.intent->label.host.empty()) {  // built from an address: only the account counts
                auto* smb = std::get_if<Intent::SMB>(&intents[0].target);
                ASSERT_NE(smb, nullptr);
                EXPECT_EQ(intents[0].label.port, 445);
                ASSERT_TRUE(smb->place.has_value());
                EXPECT_EQ(smb->place->name(), smb->place->share().value_or("?"));
            } else {
                EXPECT_EQ(intents[0], *c.intent);
            }
        }
        if (c.asksForShare) {
            EXPECT_TRUE(connects.empty() && intents.empty());
            ASSERT_TRUE(model->shareAsk().has_value());
            EXPECT_FALSE(model->didConnect());
            EXPECT_EQ(closes, 0);
            model->setShareAsk(std::nullopt);
        } else {
            EXPECT_TRUE(model->didConnect());
            EXPECT_EQ(closes, 1);
            EXPECT_FALSE(model->isBrowsing()) << "a handover stops browsing";
            model->startNetworkSearch();
            browser->onChange({sftpService});
        }
    }
}

TEST_F(WindowModelTest, TheHandoverLatchAndTheLabelsDefaultPorts) {
    model->setAddress("smb://bob@nas/Data");
    model->connect(true);
    ASSERT_EQ(intents.size(), 1u);
    EXPECT_EQ(intents[0].label, (RemoteLabel{"bob", "nas", 445}));
    EXPECT_TRUE(intents[0].inNewTab);
    model->setAddress("me@box");
    model->connect(false);
    EXPECT_TRUE(connects.empty()) << "a second connect after a handover does nothing";

    model->prepare(commands::PaneSide::right, Focus::address, std::nullopt, false);
    model->connect(false);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].label, (RemoteLabel{"me", "box", 22}));
    EXPECT_EQ(connects[0].side, commands::PaneSide::right);

    model->onConnect = nullptr;
    model->prepare(commands::PaneSide::right, Focus::address, std::nullopt, false);
    model->connect(false);
    EXPECT_TRUE(model->didConnect()) << "an unset callback still counts as a handover";
    EXPECT_EQ(closes, 3);
}

TEST_F(WindowModelTest, ATypedPasswordIsRefusedAndStrippedInTheSameStep) {
    model->setAddress("sftp://me:hunter2@box/srv");
    auto serial = model->focusRequest().serial;
    model->connect(false);
    EXPECT_EQ(model->message(), "Passwörter gehören nicht in die Adresse. Zorvik fragt beim Verbinden danach.");
    EXPECT_EQ(model->address(), "sftp://me@box/srv");
    EXPECT_EQ(model->focusRequest(), (ConnectionWindowModel::FocusRequest{Area::address, std::nullopt, serial + 1}));
    EXPECT_TRUE(connects.empty());

    model->setAddress(std::string(2049, 'a'));
    model->connect(false);
    EXPECT_EQ(model->message(), "Die Adresse ist zu lang (höchstens 2.048 Byte).");
    model->setAddress("-oProxyCommand=evil");
    model->connect(false);
    EXPECT_EQ(model->message(), "Der Rechnername ist ungültig.");
    model->setAddress("box\x01");
    model->connect(false);
    EXPECT_TRUE(model->message().has_value());
    EXPECT_TRUE(connects.empty());
}

TEST_F(WindowModelTest, FormConnectsAndShowsFieldErrors) {
    auto box = addSFTP("Box", "box");
    model->select(Row::profile(box.id));
    model->setFocusedArea(Area::form);
    auto edited = model->draft();
    edited.port = "2222";
    model->setDraft(edited);
    model->connect(false);
    ASSERT_EQ(connects.size(), 1u);
    auto* unsaved = std::get_if<ConnectRequest::Unsaved>(&connects[0].request.value);
    ASSERT_NE(unsaved, nullptr) << "an edited form connects as an unsaved profile";
    EXPECT_EQ(unsaved->profile.port, 2222);
    EXPECT_EQ(connects[0].row, std::nullopt);

    model->prepare(commands::PaneSide::left, Focus::address, std::nullopt, false);
    model->setFocusedArea(Area::list);
    edited.user = "a@b";
    model->setDraft(edited);
    model->setFocusedArea(Area::form);
    model->connect(false);
    EXPECT_EQ(model->message(), "Der Benutzername ist ungültig.");
    EXPECT_EQ(model->focusRequest().field, ConnectionWindowModel::Field::of(ConnectionWindowModel::Field::Kind::user));

    // A network SMB server needs a user first.
    model->startNetworkSearch();
    netshares::BrowsedService smbService{"Disk Station", "_smb._tcp", "local."};
    browser->onChange({smbService});
    model->answerUnsaved(ConnectionWindowModel::UnsavedChoice::cancel);
    model->setDraft(model->baseline());
    model->select(Row::browsed(smbService));
    EXPECT_EQ(model->smbDraft().host, "Disk-Station.local");
    model->setFocusedArea(Area::list);
    model->connect(false);
    EXPECT_EQ(model->message(), "Ein SMB-Server braucht einen Benutzer.");
    EXPECT_EQ(model->focusedArea(), Area::form);
    EXPECT_EQ(model->focusRequest().field, ConnectionWindowModel::Field::of(ConnectionWindowModel::Field::Kind::user));

    browser->onChange({});
    EXPECT_EQ(model->selection(), std::nullopt) << "the browsed row went away";

    // A hostile announcement: controls and an option in disguise never reach ssh.
    netshares::BrowsedService hostile{"-oProxyCommand=touch\x01x", "_sftp-ssh._tcp", "local."};
    std::vector<netshares::BrowsedService> flood(1000, netshares::BrowsedService{"srv", "_smb._tcp", "local."});
    flood.push_back(hostile);
    browser->onChange(flood);
    EXPECT_EQ(model->networkRows().size(), 1001u);
    connects.clear();
    model->select(Row::browsed(hostile));
    EXPECT_EQ(model->draft().host, hostile.suggestedHost());
    model->setFocusedArea(Area::list);
    model->connect(false);
    EXPECT_TRUE(connects.empty());
    EXPECT_FALSE(model->didConnect());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
