#include "PaneUI/Themes/ThemeFonts.h"
#include "Support/BuildPaths.h"
#include "Platform/TempFolder.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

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
    Theme::setTerminalFont(std::nullopt, Theme::terminalDefaultFontSize);
}

TEST(TerminalFont, DrawerHeightHasAFloor) {
    Theme::setTerminalFont(QString("DejaVu Sans Mono"), 13);
    EXPECT_EQ(Theme::terminalDrawerMinHeight(), 168);
    Theme::setTerminalFont(QString("DejaVu Sans Mono"), 40);
    EXPECT_GT(Theme::terminalDrawerMinHeight(), 168);
    Theme::setTerminalFont(std::nullopt, Theme::terminalDefaultFontSize);
}

// List rows and headers follow the line height of the font in use and keep the air of the metrics
// table round it (7 for a row, 5 for a header); a row never gets lower than an icon needs.
TEST(ThemeFonts, ListRowsAndHeadersFollowTheFontsLineHeight) {
    struct Case {
        double points;
        int line, row, header;
    };
    const Case cases[] = {
        {6, 10, 20, 15},   // the icon's floor
        {8, 13, 20, 18},   // still the floor
        {9, 14, 21, 19},
        {10, 16, 23, 21},  // the desktop's usual size
        {12, 19, 26, 24},
        {18, 28, 35, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(c.points);
        EXPECT_EQ(Theme::lineHeight(font), c.line);
        EXPECT_EQ(Theme::listRowHeight(font), c.row);
        EXPECT_EQ(Theme::listHeaderHeight(font), c.header);
    }
    // The tests' desktop font (10 pt): well below the heights drawn for the other face's font.
    EXPECT_EQ(Theme::listRowHeight(), 23);
    EXPECT_EQ(Theme::listHeaderHeight(), 21);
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

// A font configuration whose "monospace" is a proportional family, as a desktop with a common
// font set can have it: the theme's monospaced text still gets a fixed-pitch family.
TEST(ThemeFonts, MonoFontIsFixedPitchWhereTheDesktopsMonospaceIsNot) {
    platform::testing::TempFolder temp;
    const std::filesystem::path fonts = temp.path() / "fonts";
    std::filesystem::create_directories(fonts);
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSansMono.ttf"}) {
        std::filesystem::copy_file(std::filesystem::path("/usr/share/fonts/truetype/dejavu") / file, fonts / file);
    }
    const std::filesystem::path config = temp.path() / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                          << "  <dir>" << fonts.string() << "</dir>\n"
                          << "  <cachedir>" << (temp.path() / "cache").string() << "</cachedir>\n"
                          << "  <alias binding=\"strong\"><family>monospace</family>"
                          << "<prefer><family>DejaVu Sans</family></prefer></alias>\n"
                          << "</fontconfig>\n";
    const std::string command = "FONTCONFIG_FILE='" + config.string() + "' '" + ZORVIK_MONO_FONT_PROBE + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ASSERT_EQ(::pclose(pipe), 0) << output;
    // The configuration does what it is meant to: the desktop's fixed font is proportional.
    EXPECT_NE(output.find("desktop DejaVu Sans 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("mono DejaVu Sans Mono 1\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace zorvik::paneui
