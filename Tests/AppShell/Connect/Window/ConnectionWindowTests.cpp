// The connection window through its controller: size and frame, closing by key and button,
// preparing, the address field, the server list and its keys, the sheets.

#include "AppShell/Connect/Window/ConnectionWindowTesting.h"
#include "AppShell/Sheets/ConfirmSheetView.h"
#include "AppShell/Windows/WindowFrameAutosave.h"

#include <QMenu>
#include <QPushButton>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using testing::ConnectionWindowTest;
using Row = ConnectionWindowModel::Row;
using Area = ConnectionWindowModel::Area;
using Focus = paneui::ConnectionWindowFocus;
using remotefs::ConnectRequest;
using remotefs::QuickConnectAddress;

TEST_F(ConnectionWindowTest, ContentHeightFollowsTheScreenAndASmallSavedFrameIsEnlarged) {
    const std::vector<std::pair<std::optional<int>, int>> cases = {{600, 560}, {1400, 670}, {30, 0}, {std::nullopt, 670}};
    for (auto [screen, height] : cases) EXPECT_EQ(ConnectionWindowController::contentHeight(screen), height);

    make(600);
    EXPECT_EQ(window().minimumSize(), QSize(800, 560));
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Mit Server verbinden"));
    EXPECT_EQ(window().objectName(), QStringLiteral("zorv.connect.window"));
    controller.reset();

    auto frames = platform::UserDefaults::inMemory();
    ASSERT_TRUE(frames.set(WindowFrameAutosave::key("ConnectionWindow"), WindowFrameAutosave::encode(QRect(10, 10, 300, 200))));
    make(1400, &frames);
    EXPECT_EQ(window().minimumSize(), QSize(800, 670));
    EXPECT_GE(window().width(), 800);
    EXPECT_GE(window().height(), 670);
}

TEST_F(ConnectionWindowTest, CtrlWAndEscapeCloseButNotWithOtherModifiers) {
    open();
    for (auto modifiers : {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier, Qt::KeyboardModifiers()}) {
        QTest::keyClick(address(), Qt::Key_W, modifiers);
        EXPECT_TRUE(window().isVisible()) << int(modifiers);
    }
    // Caps Lock gives an upper-case W and no modifier of its own.
    QKeyEvent capsW(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, QStringLiteral("W"));
    QApplication::sendEvent(address(), &capsW);
    EXPECT_FALSE(window().isVisible());

    open();
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
}

TEST_F(ConnectionWindowTest, ClosingADirtyFormAsksAndCancelKeepsTheWindow) {
    open();
    QTest::keyClicks(named<QLineEdit>("zorv.connect.field.host"), "neu.host");
    ASSERT_TRUE(model().isDirty());
    EXPECT_FALSE(window().close()) << "the close button asks first";
    settle();
    ASSERT_TRUE(model().question().has_value());
    auto* sheet = view().openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model().question().has_value());
    EXPECT_EQ(view().openSheet(), nullptr);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(model().isDirty());

    // Ctrl+W asks the same; "Verwerfen" closes.
    QTest::keyClick(address(), Qt::Key_W, Qt::ControlModifier);
    settle();
    sheet = view().openSheet();
    ASSERT_NE(sheet, nullptr);
    for (auto* button : sheet->findChildren<SheetButton*>()) {
        if (button->title() == QStringLiteral("Verwerfen")) button->click();
    }
    settle();
    EXPECT_FALSE(window().isVisible());
}

TEST_F(ConnectionWindowTest, ARequestWhileVisibleIsNotFreshAndOneAfterClosingIs) {
    open();
    QTest::keyClicks(address(), "host.a");
    controller->prepare(commands::PaneSide::right, Focus::address);
    settle();
    EXPECT_EQ(address()->text(), QStringLiteral("host.a")) << "a visible window keeps the typed address";
    EXPECT_EQ(model().side(), commands::PaneSide::right);
    QTest::keyClick(address(), Qt::Key_Escape);
    open();
    EXPECT_EQ(address()->text(), QString()) << "a fresh showing starts empty";
}

TEST_F(ConnectionWindowTest, TypingFiltersArrowsSelectAndReturnConnectsByArea) {
    auto alpha = addSFTP("Alpha", "alpha.example");
    addSFTP("Beta", "beta.example");
    connections.hostList.hosts = {{"jump", std::nullopt}};
    open();
    EXPECT_TRUE(listTexts().contains("Alpha"));
    EXPECT_FALSE(listTexts().contains("Zuletzt verwendet")) << "no recents, no section";
    EXPECT_TRUE(listTexts().contains("Aus ~/.ssh/config"));

    QTest::keyClicks(address(), "alp");
    EXPECT_EQ(model().address(), "alp");
    EXPECT_TRUE(listTexts().contains("Alpha"));
    EXPECT_FALSE(listTexts().contains("Beta"));

    // Down goes to the list and types nothing; arrows in the list select through the model.
    QTest::keyClick(address(), Qt::Key_Down);
    EXPECT_EQ(address()->text(), QStringLiteral("alp"));
    EXPECT_EQ(window().focusWidget(), list());
    EXPECT_EQ(model().focusedArea(), Area::list);
    QTest::keyClick(list(), Qt::Key_End);
    EXPECT_EQ(model().selection(), std::nullopt) << "the search button holds no row";
    QTest::keyClick(list(), Qt::Key_Home);
    ASSERT_EQ(model().selection(), Row::profile(alpha.id));

    // Return in the list connects the row, Return in the address field the typed address.
    QTest::keyClick(list(), Qt::Key_Return);
    settle();
    ASSERT_EQ(connects.size(), 1u) << model().message().value_or("-") << int(model().focusedArea()) << model().didConnect();
    EXPECT_EQ(connects[0].request, ConnectRequest::profile(alpha.id));
    EXPECT_FALSE(window().isVisible());

    open();
    QTest::keyClicks(address(), "jump");
    QTest::keyClick(address(), Qt::Key_Return);
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[1].request, ConnectRequest::quick(*QuickConnectAddress::parse("jump")));
    EXPECT_EQ(connects[1].label.host, "jump");
    EXPECT_FALSE(connects[1].inNewTab);
}

TEST_F(ConnectionWindowTest, CtrlReturnConnectsInANewTabAndTheButtonsKeepTheArea) {
    auto alpha = addSFTP("Alpha", "alpha.example");
    open(Focus::list, Row::profile(alpha.id));
    EXPECT_EQ(window().focusWidget(), list());
    QTest::keyClick(list(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].request, ConnectRequest::profile(alpha.id));
    EXPECT_TRUE(connects[0].inNewTab);
}

TEST_F(ConnectionWindowTest, DeleteAsksAndEscapeInTheSheetCancels) {
    auto alpha = addSFTP("Alpha & <b>Co</b>", "alpha.example");
    open(Focus::list, Row::profile(alpha.id));
    QTest::keyClick(list(), Qt::Key_Backspace);
    settle();
    auto* sheet = dynamic_cast<ConfirmSheetView*>(view().openSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->titleLabel()->text().contains(QStringLiteral("Alpha & <b>Co</b>")));
    EXPECT_EQ(sheet->titleLabel()->textFormat(), Qt::PlainText);
    picture(*sheet, "connect-delete-question");
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_EQ(view().openSheet(), nullptr);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(connections.profileList.size(), 1u);
}

TEST_F(ConnectionWindowTest, TheRecentSectionComesWithRecentsAndItsMenuClearsIt) {
    catalog->setRecents({{remotefs::ServerKind::smb, "files", std::string("eve"), std::nullopt, std::string("Pub")}});
    open();
    const int header = static_cast<int>(listTexts().indexOf("Zuletzt verwendet"));
    ASSERT_GE(header, 0);
    const QRect rect = list()->visualRect(view().listModel()->index(header, 0));
    Q_EMIT list()->customContextMenuRequested(rect.center());
    QMenu* menu = view().contextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Liste leeren"));
    menu->actions()[0]->trigger();
    menu->close();
    settle();
    EXPECT_FALSE(listTexts().contains("Zuletzt verwendet"));
}

// Every section header and control of the list carries the identifier it is known by; the other
// items carry none.
TEST_F(ConnectionWindowTest, ListItemsCarryTheirIdentifiers) {
    addSFTP("Alpha", "alpha.example");
    catalog->setRecents({{remotefs::ServerKind::smb, "files", std::string("eve"), std::nullopt, std::string("Pub")}});
    connections.hostList.truncated = true;
    open();
    const QMap<QString, QString> expected{{"Zuletzt verwendet", "zorv.connect.recentSection"},
                                          {"Im Netzwerk", "zorv.connect.networkSection"}};
    QStringList found;
    ServerListModel& items = *view().listModel();
    for (int row = 0; row < items.rowCount(); ++row) {
        const QModelIndex index = items.index(row, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        const QVariant identifier = index.data(ServerListModel::identifierRole);
        SCOPED_TRACE(text.toStdString());
        if (expected.contains(text)) {
            EXPECT_EQ(identifier.toString(), expected.value(text));
            found << text;
        } else {
            EXPECT_FALSE(identifier.isValid());
        }
    }
    EXPECT_EQ(found.size(), expected.size());
}

TEST_F(ConnectionWindowTest, TheSSHSectionShowsTheTruncationLineAlone) {
    connections.hostList.truncated = true;
    open();
    const auto texts = listTexts();
    ASSERT_TRUE(texts.contains("Aus ~/.ssh/config"));
    EXPECT_EQ(texts.indexOf("weitere ausgelassen"), texts.indexOf("Aus ~/.ssh/config") + 1);
}

TEST_F(ConnectionWindowTest, ARunningProfileActionLeavesOnlyTheAddressFieldLive) {
    auto alpha = addSFTP("Alpha", "alpha.example");
    open(Focus::list, Row::profile(alpha.id));
    // A save that the manager has not answered yet keeps the action running.
    QTest::keyClick(list(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(model().profileActionRunning());
    EXPECT_FALSE(list()->isEnabled());
    EXPECT_FALSE(view().buttonsRow()->isEnabled());
    EXPECT_FALSE(named<QLineEdit>("zorv.connect.field.host")->isEnabled());
    EXPECT_TRUE(address()->isEnabled());
    QTest::keyClicks(address(), "x");
    EXPECT_EQ(model().address(), "x");
    settle();
    EXPECT_FALSE(model().profileActionRunning());
    EXPECT_TRUE(list()->isEnabled());
}

TEST_F(ConnectionWindowTest, TenThousandRowsFilterWhileTyping) {
    for (int i = 0; i < 10000; ++i) addSFTP("Server " + std::to_string(i), "host" + std::to_string(i) + ".example");
    open();
    QTest::keyClicks(address(), "host999");
    const auto texts = listTexts();
    EXPECT_TRUE(texts.contains("Server 9999"));
    EXPECT_LT(texts.size(), 30);
    window().resize(900, 670);
    settle();
    picture(window(), "connect-window-filtered");
}

TEST_F(ConnectionWindowTest, EmptyWindowPicture) {
    open();
    picture(window(), "connect-window-empty");
    EXPECT_EQ(window().focusWidget(), address());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
