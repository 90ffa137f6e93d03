#include "PaneUI/Themes/ThemeFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

namespace Theme = ZorvikTheme;

TEST(TerminalFont, AutomaticFamilyIsTheFirstNerdFontMonoThatIsNoSymbolFont) {
    EXPECT_EQ(Theme::terminalFontFamily({"Symbols Nerd Font Mono", "Hack Nerd Font Mono", "DejaVu Sans"}),
              QString("Hack Nerd Font Mono"));
    EXPECT_EQ(Theme::terminalFontFamily({"Symbols Nerd Font Mono"}), std::nullopt);
    EXPECT_EQ(Theme::terminalFontFamily({"Iosevka Nerd Font Mono", "Fira Code Nerd Font Mono", "Hack Nerd Font"}),
              QString("Fira Code Nerd Font Mono"));
    EXPECT_EQ(Theme::terminalFontFamily({}), std::nullopt);
}

TEST(TerminalFont, RefusesProportionalAndMissingFamilies) {
    const QString fixed = QFontInfo(Theme::terminalFont(std::nullopt, 13)).family();
    EXPECT_EQ(QFontInfo(Theme::terminalFont(QString("DejaVu Sans Mono"), 13)).family(), QString("DejaVu Sans Mono"));
    EXPECT_EQ(QFontInfo(Theme::terminalFont(QString("DejaVu Serif"), 13)).family(), fixed);
    EXPECT_EQ(QFontInfo(Theme::terminalFont(QString("No Such Family 4711"), 13)).family(), fixed);

    QStringList offered = Theme::installedMonospaceFontFamilies();
    EXPECT_TRUE(offered.contains("DejaVu Sans Mono"));
    EXPECT_FALSE(offered.contains("DejaVu Serif"));
    EXPECT_FALSE(offered.contains("DejaVu Sans"));
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end()));
}

TEST(TerminalFont, CacheChangesOnlyWithFamilyOrSize) {
    EXPECT_FALSE(Theme::setTerminalFont(QString(""), 13));  // the start holds automatic at 13
    EXPECT_TRUE(Theme::setTerminalFont(std::nullopt, 14));
    EXPECT_FALSE(Theme::setTerminalFont(std::nullopt, 14));
    EXPECT_TRUE(Theme::setTerminalFont(QString("DejaVu Sans Mono"), 14));
    EXPECT_EQ(QFontInfo(Theme::currentTerminalFont()).family(), QString("DejaVu Sans Mono"));
    EXPECT_EQ(Theme::currentTerminalFont().pixelSize(), 14);
}

TEST(TerminalFont, DrawerHeightHasAFloor) {
    Theme::setTerminalFont(QString("DejaVu Sans Mono"), 13);
    EXPECT_EQ(Theme::terminalDrawerMinHeight(), 168);
    Theme::setTerminalFont(QString("DejaVu Sans Mono"), 40);
    EXPECT_GT(Theme::terminalDrawerMinHeight(), 168);
}

TEST(ThemeFonts, SystemSizesScaleTheDesktopFont) {
    const double base = QApplication::font().pointSizeF();
    EXPECT_DOUBLE_EQ(Theme::bodyFont().pointSizeF(), base);
    EXPECT_DOUBLE_EQ(Theme::captionFont().pointSizeF(), base * 10.5 / 12);
    EXPECT_TRUE(Theme::badgeFont().bold());
    EXPECT_DOUBLE_EQ(Theme::toolbarSheetFont().pointSizeF(), base * 13 / 12);
    EXPECT_TRUE(QFontInfo(Theme::monoFont()).fixedPitch());
    EXPECT_EQ(Theme::statusTransientDuration(), std::chrono::seconds(6));
}

}  // namespace
}  // namespace zorvik::paneui
