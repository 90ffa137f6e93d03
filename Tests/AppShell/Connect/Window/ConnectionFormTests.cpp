// The editing form, the places editor and the share sheet of the connection window, driven
// through real clicks and keys.

#include "AppShell/Connect/Window/ConnectionWindowTesting.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <fstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using testing::ConnectionWindowTest;
using Row = ConnectionWindowModel::Row;
using Area = ConnectionWindowModel::Area;
using Field = ConnectionWindowModel::Field;
using Focus = paneui::ConnectionWindowFocus;
using remotefs::ServerKind;
using Side = filekitcore::ServerPathMapRules::Side;

TEST_F(ConnectionWindowTest, KindPickerAndFieldGroupFollowTheSelection) {
    auto alpha = addSFTP("Alpha", "alpha.example");
    auto nas = addSMB("NAS", "nas", "bob");
    connections.hostList.hosts = {{"jump", std::nullopt}};
    open();
    struct Case {
        const char* label;
        std::optional<Row> row;
        bool kindEnabled;
        bool groupEnabled;
    };
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, true, true},
        {"SFTP profile", Row::profile(alpha.id), false, true},
        {"SMB profile", Row::smbProfile(nas.id), false, true},
        {"alias", Row::sshAlias("jump"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model().select(c.row);
        settle();
        EXPECT_EQ(form().kindPicker()->isEnabled(), c.kindEnabled);
        EXPECT_EQ(form().fieldGroup()->isEnabled(), c.groupEnabled);
        EXPECT_TRUE(form().sidePicker()->isEnabled());
    }
    model().select(Row::smbProfile(nas.id));
    EXPECT_EQ(named<QLineEdit>("zorv.connect.smb.host")->text(), QStringLiteral("nas"));
    EXPECT_FALSE(named<QLineEdit>("zorv.connect.field.host")->isVisible());
}

TEST_F(ConnectionWindowTest, PathMapRowsAreSelectedByFocusAndHighlighted) {
    open();
    QTest::keyClicks(named<QLineEdit>("zorv.connect.field.name"), "Box");
    QTest::keyClicks(named<QLineEdit>("zorv.connect.field.host"), "box.example");
    QTest::keyClicks(named<QLineEdit>("zorv.connect.field.identityFile"), "");
    EXPECT_FALSE(form().removePathMapButton()->isEnabled());
    auto* add = named<QPushButton>("zorv.connection.pathMap.add");
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    ASSERT_EQ(model().draft().pathMap.size(), 3u);
    auto* third = named<QLineEdit>("zorv.connection.pathMap.row.2.server");
    ASSERT_NE(third, nullptr);

    // A focus request into the third row selects it; one out of range only sets the area.
    view().apply({Area::form, Field::pathMapCell(2, Side::server), 99});
    EXPECT_EQ(window().focusWidget(), third);
    EXPECT_EQ(model().selectedPathMapRow(), model().draft().pathMap[2].id);
    EXPECT_TRUE(form().removePathMapButton()->isEnabled());
    EXPECT_TRUE(ConnectionForm::isHighlighted(form().pathMapLine(2)));
    EXPECT_FALSE(ConnectionForm::isHighlighted(form().pathMapLine(0)));
    QTest::keyClicks(third, "/home/me");
    EXPECT_EQ(model().draft().pathMap[2].server, "/home/me");

    view().apply({Area::address, std::nullopt, 100});
    view().apply({Area::form, Field::pathMapCell(7, Side::zorvik), 101});
    EXPECT_EQ(model().focusedArea(), Area::form);
    EXPECT_EQ(model().selectedPathMapRow(), model().draft().pathMap[2].id);

    // The form without a field means the host field.
    view().apply({Area::form, std::nullopt, 102});
    EXPECT_EQ(window().focusWidget(), named<QLineEdit>("zorv.connect.field.host"));

    window().resize(900, 670);
    settle();
    picture(window(), "connect-window-sftp-pathmap");
}

TEST_F(ConnectionWindowTest, ThePasswordToggleFollowsTheKindAndTheIdentityPickerStartsInSSH) {
    pickAnswer = "/home/tester/.ssh/id_work";
    open();
    QTest::mouseClick(form().savesPasswordToggle(), Qt::LeftButton, {}, QPoint(8, form().savesPasswordToggle()->height() / 2));
    EXPECT_TRUE(model().draft().savesPassword);
    QTest::mouseClick(form().smbKindButton(), Qt::LeftButton);
    ASSERT_EQ(model().kind(), ServerKind::smb);
    EXPECT_FALSE(form().savesPasswordToggle()->isChecked());
    QTest::mouseClick(form().savesPasswordToggle(), Qt::LeftButton, {}, QPoint(8, form().savesPasswordToggle()->height() / 2));
    EXPECT_TRUE(model().smbDraft().savesPassword);
    QTest::mouseClick(form().sftpKindButton(), Qt::LeftButton);
    EXPECT_TRUE(form().savesPasswordToggle()->isChecked());

    QTest::mouseClick(named<QPushButton>("zorv.connect.chooseIdentityFile"), Qt::LeftButton);
    ASSERT_EQ(pickedIn, std::vector<std::string>{"/home/tester/.ssh"});
    EXPECT_EQ(named<QLineEdit>("zorv.connect.field.identityFile")->text(), QStringLiteral("~/.ssh/id_work"));
}

TEST_F(ConnectionWindowTest, TheKeyFileDialogOpensWindowModalAndAnswersWithoutAnEventLoopOfItsOwn) {
    usesFileDialog = true;
    const auto key = temp.path() / "id_work";
    std::ofstream(key) << "key";
    open();
    auto* choose = named<QPushButton>("zorv.connect.chooseIdentityFile");
    // Work queued before the click runs only after the click has returned: no loop runs inside it.
    bool ranDuringTheClick = false;
    bool clickReturned = false;
    QTimer::singleShot(0, &window(), [&] { ranDuringTheClick = !clickReturned; });
    QTest::mouseClick(choose, Qt::LeftButton);
    clickReturned = true;
    EXPECT_FALSE(ranDuringTheClick);
    auto* dialog = window().findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->reject();
    settle();
    EXPECT_EQ(named<QLineEdit>("zorv.connect.field.identityFile")->text(), QString());

    QTest::mouseClick(choose, Qt::LeftButton);
    dialog = nullptr;
    for (auto* open : window().findChildren<QFileDialog*>()) {
        if (open->isVisible()) dialog = open;
    }
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(key.string()));
    QMetaObject::invokeMethod(dialog, "accept");
    settle();
    EXPECT_EQ(named<QLineEdit>("zorv.connect.field.identityFile")->text(), QString::fromStdString(key.string()));
}

TEST_F(ConnectionWindowTest, PlacesEditorColumnsButtonsAndShareChooser) {
    open();
    EXPECT_FALSE(form().removePlaceButton()->isEnabled());
    EXPECT_TRUE(form().addPlaceButton()->isEnabled());
    EXPECT_FALSE(form().showSharesButton()->isVisible()) << "SFTP lists no shares";
    QTest::mouseClick(form().addPlaceButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(model().placeDrafts().size(), 1u);
    EXPECT_NE(named<QLineEdit>("zorv.connect.place.0.name"), nullptr);
    EXPECT_EQ(named<QLineEdit>("zorv.connect.place.0.share"), nullptr);
    EXPECT_EQ(named<QLineEdit>("zorv.connect.place.0.path")->placeholderText(), QStringLiteral("/volume1/docker"));

    // An account with a mounted share gets the share list offered, once, after the pause that
    // follows the last key.
    netshares::MountedShare mount;
    mount.user = "bob";
    mount.host = "nas";
    mount.share = "data";
    mounted = {mount};
    QTest::mouseClick(form().smbKindButton(), Qt::LeftButton);
    QTest::keyClicks(named<QLineEdit>("zorv.connect.smb.name"), "NAS");
    QTest::keyClicks(named<QLineEdit>("zorv.connect.smb.user"), "bob");
    for (const char* key : {"n", "a", "s"}) {
        QTest::keyClicks(named<QLineEdit>("zorv.connect.smb.host"), key);
        ASSERT_TRUE(clock.waitForSleeperUntil(clock.now() + ConnectionWindowModel::offerDelay, std::chrono::seconds(10)));
        clock.advance(std::chrono::milliseconds(300));
        settle();
        EXPECT_FALSE(model().shareListOffered());
        EXPECT_TRUE(form().placesHint()->isVisible());
        EXPECT_FALSE(form().showSharesButton()->isEnabled());
    }
    clock.advance(std::chrono::milliseconds(100));
    runUntil([&] { return model().shareListOffered(); });
    EXPECT_FALSE(form().placesHint()->isVisible());
    EXPECT_TRUE(form().showSharesButton()->isEnabled());
    for (int i = 0; i < 3; ++i) QTest::mouseClick(form().addPlaceButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(model().placeDrafts().size(), 3u);
    ASSERT_NE(named<QLineEdit>("zorv.connect.place.2.share"), nullptr);
    EXPECT_EQ(named<QLineEdit>("zorv.connect.place.2.path")->placeholderText(), QStringLiteral("Fotos/2026"));
    view().apply({Area::form, Field::placeCell(0, PlaceDraft::Column::name), 50});
    EXPECT_EQ(window().focusWidget(), named<QLineEdit>("zorv.connect.place.0.name"));
    QTest::keyClicks(named<QLineEdit>("zorv.connect.place.0.name"), "Fotos & <i>Alben</i>");
    QTest::keyClicks(named<QLineEdit>("zorv.connect.place.0.share"), "Photos");
    EXPECT_EQ(model().placeDrafts()[0].name, "Fotos & <i>Alben</i>");
    EXPECT_EQ(model().selectedPlaceID(), model().placeDrafts()[0].id);
    EXPECT_TRUE(form().removePlaceButton()->isEnabled());
    EXPECT_TRUE(ConnectionForm::isHighlighted(form().placeLine(0)));

    // Down moves the selected place; its cells now carry the new position.
    const auto moved = model().placeDrafts()[0].id;
    QTest::mouseClick(form().placeDownButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model().placeDrafts()[1].id, moved);
    EXPECT_EQ(named<QLineEdit>("zorv.connect.place.1.share")->text(), QStringLiteral("Photos"));

    // With share choices every SMB row has a chooser; its entry lands in that row's draft.
    lister->answer = std::vector<std::string>{"Photos", "R&D"};
    QTest::mouseClick(form().showSharesButton(), Qt::LeftButton);
    runUntil([&] { return !model().shareChoices().empty(); });
    ASSERT_FALSE(model().shareChoices().empty());
    {
        auto* chooser = form().shareChooser(2);
        ASSERT_NE(chooser, nullptr);
        const auto actions = chooser->menu()->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions[1]->text(), QStringLiteral("R&&D"));
        actions[1]->trigger();
        EXPECT_EQ(model().placeDrafts()[2].share, "R&D");
    }

    window().resize(900, 670);
    settle();
    picture(window(), "connect-window-smb-places");
    QTest::mouseClick(form().removePlaceButton(), Qt::LeftButton);
    EXPECT_EQ(model().placeDrafts().size(), 2u);
}

TEST_F(ConnectionWindowTest, TheShareSheetConfirmsOnReturnAndEscapeKeepsTheMessage) {
    open();
    QTest::keyClicks(address(), "smb://bob@nas");
    QTest::keyClick(address(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(model().shareAsk().has_value());
    auto* sheet = dynamic_cast<ShareAskSheet*>(view().openSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->hint()->isVisible());
    EXPECT_FALSE(sheet->showSharesButton()->isEnabled());
    EXPECT_FALSE(sheet->shareChooser()->isVisible());
    picture(*sheet, "connect-share-sheet");

    // Confirming without a share is refused with a message; Escape drops the ask and keeps it.
    QTest::keyClick(sheet->shareField(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(model().shareAsk().has_value());
    ASSERT_TRUE(model().message().has_value());
    EXPECT_TRUE(sheet->messageLabel()->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model().shareAsk().has_value());
    EXPECT_TRUE(model().message().has_value());
    EXPECT_EQ(view().openSheet(), nullptr);
    EXPECT_TRUE(window().isVisible());

    // Again, with a share typed: Return in the share field connects.
    model().setFocusedArea(Area::address);
    QTest::keyClick(address(), Qt::Key_Return);
    settle();
    sheet = dynamic_cast<ShareAskSheet*>(view().openSheet());
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->shareField(), "Public");
    QTest::keyClicks(sheet->folderField(), "Docs");
    QTest::keyClick(sheet->shareField(), Qt::Key_Return);
    settle();
    ASSERT_EQ(intents.size(), 1u);
    const auto* smb = std::get_if<ConnectionWindowModel::ServerConnectIntent::SMB>(&intents[0].target);
    ASSERT_NE(smb, nullptr);
    ASSERT_TRUE(smb->place.has_value());
    EXPECT_EQ(smb->place->share(), std::optional<std::string>("Public"));
    EXPECT_FALSE(model().shareAsk().has_value());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
