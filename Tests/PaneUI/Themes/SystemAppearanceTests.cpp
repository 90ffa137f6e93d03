#include "PaneUI/Themes/SystemAppearance.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ZorvikStyle.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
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
