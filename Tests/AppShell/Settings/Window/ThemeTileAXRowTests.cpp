// The accessibility layer over the theme tiles: its buttons, their answers, the focus requests,
// and that the mouse passes through it.

#include "AppShell/Settings/Window/ThemeTileAXRow.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::appshell;
using zorvik::paneui::ThemeID;

namespace axrowtest {

std::vector<ThemeTileAXEntry> entries(ThemeID chosen) {
    std::vector<ThemeTileAXEntry> list;
    for (ThemeID id : {ThemeID::system, ThemeID::studio, ThemeID::nord, ThemeID::warm, ThemeID::graphit})
        list.push_back({id, QString::fromUtf8(zorvik::paneui::themeIDName(id)), id == chosen});
    return list;
}

// Records the focus events the row sends, by the object they name.
class AXRowTest : public ::testing::Test {
public:
    void SetUp() override {
        saved = ThemeTileAXRow::eventSink();
        ThemeTileAXRow::eventSink() = [this](QAccessibleEvent& event) {
            if (event.type() == QAccessible::Focus) focused.push_back(event.object()->objectName().toStdString());
        };
    }
    void TearDown() override { ThemeTileAXRow::eventSink() = saved; }

    ThemeTileAXRow::EventSink saved;
    std::vector<std::string> focused;
    std::vector<ThemeID> pressed;
    std::function<void(ThemeID)> onPress = [this](ThemeID id) { pressed.push_back(id); };
};

// A drawn tile below the layer, counting the clicks it gets.
class ClickCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

}  // namespace axrowtest

using namespace axrowtest;

TEST_F(AXRowTest, ButtonsAreKeptWhileTheThemesKeepTheirOrder) {
    ThemeTileAXRow row(QStringLiteral("Theme"), entries(ThemeID::studio), {}, onPress);
    const auto before = row.buttons();
    ASSERT_EQ(before.size(), 5u);
    std::vector<QPointer<ThemeTileAXButtonView>> watched(before.begin(), before.end());
    row.update(QStringLiteral("Theme"), entries(ThemeID::nord), {}, onPress);
    EXPECT_EQ(row.buttons(), before);

    QAccessibleInterface* nord = QAccessible::queryAccessibleInterface(row.buttons()[2]);
    ASSERT_NE(nord, nullptr);
    EXPECT_EQ(nord->role(), QAccessible::RadioButton);
    EXPECT_EQ(nord->text(QAccessible::Name), QStringLiteral("nord"));
    EXPECT_TRUE(nord->state().checked);
    EXPECT_EQ(nord->valueInterface()->currentValue().toInt(), 1);
    EXPECT_EQ(row.buttons()[2]->objectName(), QStringLiteral("zorv.settings.appearance.theme.nord"));
    QAccessibleInterface* studio = QAccessible::queryAccessibleInterface(row.buttons()[1]);
    EXPECT_FALSE(studio->state().checked);
    EXPECT_EQ(studio->valueInterface()->currentValue().toInt(), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->role(), QAccessible::Grouping);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name), QStringLiteral("Theme"));

    auto reordered = entries(ThemeID::nord);
    std::swap(reordered[0], reordered[1]);
    row.update(QStringLiteral("Theme"), reordered, {}, onPress);
    ASSERT_EQ(row.buttons().size(), 5u);
    // The old buttons are gone.
    for (const auto& button : watched) EXPECT_TRUE(button.isNull());
    EXPECT_EQ(row.buttons()[0]->entry().theme, ThemeID::studio);
    reordered.pop_back();
    row.update(QStringLiteral("Theme"), reordered, {}, onPress);
    EXPECT_EQ(row.buttons().size(), 4u);
}

TEST_F(AXRowTest, EachFocusRequestIsActedOnOnce) {
    // A request older than the row is taken as handled.
    ThemeTileAXRow row(QStringLiteral("Theme"), entries(ThemeID::studio), {ThemeID::studio, 3}, onPress);
    row.update(QStringLiteral("Theme"), entries(ThemeID::studio), {ThemeID::studio, 3}, onPress);
    EXPECT_TRUE(focused.empty());
    row.update(QStringLiteral("Theme"), entries(ThemeID::studio), {ThemeID::warm, 4}, onPress);
    EXPECT_EQ(focused, std::vector<std::string>{"zorv.settings.appearance.theme.warm"});
    // The same serial again posts nothing, whatever theme it names.
    row.update(QStringLiteral("Theme"), entries(ThemeID::studio), {ThemeID::nord, 4}, onPress);
    EXPECT_EQ(focused.size(), 1u);
    // No theme, or one that is not listed: recorded as handled, nothing posted.
    row.update(QStringLiteral("Theme"), entries(ThemeID::studio), {std::nullopt, 5}, onPress);
    EXPECT_EQ(row.handledSerial(), 5);
    EXPECT_EQ(focused.size(), 1u);
}

TEST_F(AXRowTest, ButtonsShareTheWidthAndPressesReachThePageWhileClicksReachTheTile) {
    QWidget window;
    window.resize(500, 80);
    auto* tile = new ClickCounter(&window);
    tile->setGeometry(0, 0, 500, 80);
    auto* row = new ThemeTileAXRow(QStringLiteral("Theme"), entries(ThemeID::system), {}, onPress, &window);
    row->setGeometry(0, 0, 500, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (std::size_t i = 0; i < row->buttons().size(); ++i)
        EXPECT_EQ(row->buttons()[i]->geometry(), QRect(static_cast<int>(i) * 100, 0, 100, 80)) << i;

    QAccessibleInterface* warm = QAccessible::queryAccessibleInterface(row->buttons()[3]);
    ASSERT_NE(warm->actionInterface(), nullptr);
    warm->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, std::vector<ThemeID>{ThemeID::warm});

    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(350, 40));
    EXPECT_EQ(tile->clicks, 1);
    EXPECT_EQ(pressed.size(), 1u);
}

}  // namespace ZORVIK_UNITY_ID
