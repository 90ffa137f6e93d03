#include "PaneUI/Themes/SystemAppearance.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ZorvikStyle.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QStyle>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

namespace SystemLook = ZorvikTheme::SystemLook;

TEST(SystemAppearance, DesktopAskingForDarkSwitchesALightApplication) {
    ASSERT_FALSE(SystemLook::isDarkPalette(QApplication::palette()));
    filekitcore::ManualMainQueue queue;
    SystemAppearance appearance(queue);
    appearance.start();
    int announced = 0;
    auto subscription = ZorvikTheme::observeSystemColors([&] { ++announced; });
    queue.drain();
    announced = 0;

    appearance.applyColorScheme(1);
    EXPECT_TRUE(appearance.switchedToDark());
    EXPECT_TRUE(SystemLook::isDarkPalette(QApplication::palette()));
    auto* style = dynamic_cast<ZorvikStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QString("fusion"));
    EXPECT_TRUE(currentAppearance().dark);
    EXPECT_GT(ZorvikTheme::color(ThemeRole::text).lightnessF(), 0.5);
    EXPECT_EQ(announced, 0);  // announced through the main queue, not at once
    queue.drain();
    EXPECT_EQ(announced, 1);

    appearance.applyColorScheme(2);
    EXPECT_FALSE(appearance.switchedToDark());
    EXPECT_FALSE(SystemLook::isDarkPalette(QApplication::palette()));
    EXPECT_FALSE(currentAppearance().dark);
    queue.drain();
    EXPECT_EQ(announced, 2);

    subscription.cancel();
    appearance.applyColorScheme(0);
    queue.drain();
    EXPECT_EQ(announced, 2);
}

// The extension button's symbol is read when first drawn: it is the base style's, also when the
// style it was asked of has been replaced meanwhile.
TEST(ZorvikStyleIcons, TheExtensionSymbolIsTheBaseStylesWhenFirstDrawn) {
    ZorvikStyle::install(QStringLiteral("Windows"));
    const QIcon asked = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    const auto picture = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16), 1.0).toImage(); };
    auto* ours = dynamic_cast<ZorvikStyle*>(QApplication::style());
    ASSERT_NE(ours, nullptr);
    const QImage expected = picture(ours->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    ASSERT_FALSE(expected.isNull());
    const QIcon early = QApplication::style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    EXPECT_EQ(picture(asked), expected);

    // A switch deletes the style the second icon was asked of, before it was ever drawn.
    ZorvikStyle::install(QStringLiteral("Fusion"));
    auto* now = dynamic_cast<ZorvikStyle*>(QApplication::style());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(picture(early), picture(now->baseStyle()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton)));
    EXPECT_FALSE(picture(early).isNull());
}

TEST(SystemAppearance, NoPreferenceLeavesItToThePalette) {
    filekitcore::ManualMainQueue queue;
    SystemAppearance appearance(queue);
    appearance.start();
    appearance.applyColorScheme(std::nullopt);
    EXPECT_FALSE(currentAppearance().dark);

    int announced = 0;
    auto subscription = ZorvikTheme::observeSystemColors([&] { ++announced; });
    QApplication::setPalette(SystemLook::darkPalette());  // a desktop that is dark by its palette
    EXPECT_TRUE(currentAppearance().dark);
    EXPECT_FALSE(appearance.switchedToDark());
    queue.drain();
    EXPECT_EQ(announced, 1);
    QApplication::setPalette(SystemLook::lightPalette());
}

TEST(SystemAppearance, ContrastSettingReadsWithoutTheDesktop) {
    // The tests run on GSettings' memory backend: the setting is at its default, off.
    readSystemIncreaseContrast();
    EXPECT_FALSE(increaseContrast());
}

}  // namespace
}  // namespace zorvik::paneui
