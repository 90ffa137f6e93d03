#include "PaneUI/Themes/ColorMath.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemePalette.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using highlighting::SyntaxRole;
namespace SystemLook = ZorvikTheme::SystemLook;

const QColor systemAccent = rgbColor(0x1F8F5A);

QPalette fixedPalette(bool dark) {
    QPalette p;
    p.setColor(QPalette::WindowText, rgbColor(dark ? 0xF0F0F0 : 0x101010));
    p.setColor(QPalette::Window, rgbColor(dark ? 0x202020 : 0xEEEEEE));
    p.setColor(QPalette::Base, rgbColor(dark ? 0x181818 : 0xFFFFFF));
    p.setColor(QPalette::Button, rgbColor(dark ? 0x303030 : 0xDDDDDD));
    p.setColor(QPalette::AlternateBase, rgbColor(dark ? 0x1C1C1C : 0xF5F5F5));
    p.setColor(QPalette::Highlight, rgbColor(dark ? 0x4477DD : 0x3366CC));
    p.setColor(QPalette::HighlightedText, rgbColor(0xFFFFFE));
    return p;
}

std::uint32_t rgbOf(const QColor& c) { return packedRGB(c); }

QColor role(ThemeRole r, ThemeID theme, ThemeAccentSource source, SyntaxVariant variant) {
    return ZorvikTheme::roleValue(r, {theme, source}, variant, systemAccent, fixedPalette(isDarkVariant(variant)));
}

void expectSameColor(const QColor& actual, const QColor& expected) {
    EXPECT_EQ(actual.toRgb().rgba(), expected.toRgb().rgba())
        << actual.name(QColor::HexArgb).toStdString() << " vs " << expected.name(QColor::HexArgb).toStdString();
}

TEST(ThemeColors, StudioAccentEdgeFollowsSourceAndContrast) {
    using S = ThemeAccentSource;
    EXPECT_EQ(rgbOf(role(ThemeRole::accent, ThemeID::studio, S::theme, SyntaxVariant::light)), 0x7952C7u);
    EXPECT_EQ(rgbOf(role(ThemeRole::accentEdge, ThemeID::studio, S::theme, SyntaxVariant::light)), 0x7952C7u);
    expectSameColor(role(ThemeRole::accentEdge, ThemeID::studio, S::theme, SyntaxVariant::highContrastLight),
                    blended(rgbColor(0x7952C7), 0.4, rgbColor(0x22232A)));
    expectSameColor(role(ThemeRole::accentEdge, ThemeID::studio, S::system, SyntaxVariant::light),
                    blended(systemAccent, 0.1, rgbColor(0x22232A)));
    expectSameColor(role(ThemeRole::accentEdge, ThemeID::studio, S::system, SyntaxVariant::highContrastLight),
                    blended(systemAccent, 0.4, rgbColor(0x22232A)));
    // The tints are the accent at the palette's alphas.
    QColor cursor = role(ThemeRole::rowCursorFill, ThemeID::studio, S::theme, SyntaxVariant::dark);
    EXPECT_EQ(rgbOf(cursor), 0x9269E8u);
    EXPECT_NEAR(cursor.alphaF(), 0.17, 0.005);
}

TEST(ThemeColors, SystemThemeIgnoresTheAccentSource) {
    for (ThemeAccentSource source : allAccentSources) {
        expectSameColor(role(ThemeRole::accent, ThemeID::system, source, SyntaxVariant::light), systemAccent);
    }
    EXPECT_EQ(rgbOf(ZorvikTheme::themeColor(ThemeRole::accent, {ThemeID::nord, true, false, ThemeAccentSource::theme},
                                            systemAccent, fixedPalette(true))),
              0x88C0D0u);
    expectSameColor(ZorvikTheme::themeColor(ThemeRole::accent, {ThemeID::nord, true, false, ThemeAccentSource::system},
                                            systemAccent, fixedPalette(true)),
                    systemAccent);
}

TEST(ThemeColors, HighContrastPaletteBoundaryIsTheTextColour) {
    EXPECT_EQ(rgbOf(role(ThemeRole::boundaryEdge, ThemeID::nord, ThemeAccentSource::theme, SyntaxVariant::dark)),
              0x757D8Cu);
    EXPECT_EQ(rgbOf(role(ThemeRole::boundaryEdge, ThemeID::nord, ThemeAccentSource::theme,
                         SyntaxVariant::highContrastDark)),
              0xECEFF4u);
    // The contrast flag alone makes the plain appearance high contrast.
    EXPECT_EQ(syntaxVariant(true, true), SyntaxVariant::highContrastDark);
    EXPECT_EQ(syntaxVariant(false, true), SyntaxVariant::highContrastLight);
}

TEST(ThemeColors, SyntaxTablesPerTheme) {
    struct Case {
        SyntaxRole role;
        SyntaxVariant variant;
        ThemeID theme;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {SyntaxRole::keyword, SyntaxVariant::dark, ThemeID::nord, 0xFC67A8},
        {SyntaxRole::keyword, SyntaxVariant::highContrastDark, ThemeID::nord, 0xFFA9CE},
        {SyntaxRole::keyword, SyntaxVariant::dark, ThemeID::studio, 0xFC5FA3},
        {SyntaxRole::keyword, SyntaxVariant::dark, ThemeID::system, 0xFC5FA3},
        {SyntaxRole::keyword, SyntaxVariant::dark, ThemeID::graphit, 0xFC5FA3},
        {SyntaxRole::keyword, SyntaxVariant::highContrastDark, ThemeID::graphit, 0xFF91C1},
        {SyntaxRole::keyword, SyntaxVariant::light, ThemeID::nord, 0x9B2393},
        {SyntaxRole::comment, SyntaxVariant::highContrastLight, ThemeID::warm, 0x3F4A55},
        {SyntaxRole::error, SyntaxVariant::highContrastDark, ThemeID::nord, 0xFFADAC},
        {SyntaxRole::plain, SyntaxVariant::dark, ThemeID::nord, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(themeSyntaxRGB(c.role, c.variant, c.theme).packedValue(), c.expected)
            << highlighting::syntaxRoleName(c.role) << " " << syntaxVariantName(c.variant) << " "
            << themeIDName(c.theme);
    }
}

TEST(ThemeColors, PlainSyntaxFollowsTheTextRole) {
    ASSERT_FALSE(SystemLook::isDarkPalette(QApplication::palette()));
    activeThemeSeam().set({ThemeID::studio, ThemeAccentSource::theme});
    EXPECT_EQ(rgbOf(ZorvikTheme::syntax(SyntaxRole::plain)), 0x22232Au);
    EXPECT_EQ(rgbOf(ZorvikTheme::syntax(SyntaxRole::keyword)), 0x9B2393u);
    overrideIncreaseContrast(true);
    EXPECT_EQ(rgbOf(ZorvikTheme::syntax(SyntaxRole::comment)), 0x3F4A55u);
    overrideIncreaseContrast(false);
    activeThemeSeam().set(ThemeSelection::standard());
}

TEST(ThemeColors, TerminalColoursPerTheme) {
    EXPECT_EQ(themeAnsiRGB(2, ThemeID::warm, false).packedValue(), 0x4E7A27u);
    EXPECT_EQ(themeAnsiRGB(2, ThemeID::warm, true).packedValue(), 0xA9C27Au);
    EXPECT_EQ(themeAnsiRGB(2, ThemeID::system, false).packedValue(), 0x007400u);
    EXPECT_EQ(themeAnsiRGB(2, ThemeID::system, true).packedValue(), 0x7EE787u);
    EXPECT_EQ(themeAnsiRGB(15, ThemeID::nord, false).packedValue(), 0xECEFF4u);
    for (bool dark : {false, true}) {
        EXPECT_EQ(rgbOf(ZorvikTheme::themeAnsiColor(0, {ThemeID::nord, dark, false, ThemeAccentSource::theme})),
                  0x3B4252u);
    }
    // Increased contrast plays no part in terminal colours.
    EXPECT_EQ(rgbOf(ZorvikTheme::themeAnsiColor(2, {ThemeID::warm, true, true, ThemeAccentSource::theme})),
              0xA9C27Au);
    EXPECT_EQ(ansiColorName(0), "0.schwarz");
    EXPECT_EQ(ansiColorName(15), "15.hellweiss");
}

// Relative luminance of a colour (sRGB, as contrast is measured).
double luminance(RGB c) {
    const auto linear = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

TEST(ThemeColors, EveryBrightColourIsClearlyBrighterThanItsNormalOne) {
    // Light terminals show bright colours on a light ground: a clear step, yet still legible.
    for (const ThemeID theme : allThemeIDs) {
        for (const bool dark : {false, true}) {
            for (int i = 1; i <= 6; ++i) {
                const double normal = luminance(themeAnsiRGB(i, theme, dark));
                const double bright = luminance(themeAnsiRGB(i + 8, theme, dark));
                EXPECT_GE((bright + 0.05) / (normal + 0.05), dark ? 1.24 : 1.4)
                    << themeIDName(theme) << (dark ? " dark " : " light ") << i;
                if (!dark) {
                    EXPECT_GE(1.05 / (bright + 0.05), 3.0) << themeIDName(theme) << " light " << i + 8;
                }
            }
        }
    }
}

TEST(ThemeColorsDeathTest, TerminalColourIndexOutsideTheSetStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child's words are matched as text, not as a pattern.
    EXPECT_DEATH(themeAnsiRGB(16, ThemeID::studio, false), ::testing::HasSubstr("outside 0...15"));
    EXPECT_DEATH(themeAnsiRGB(-1, ThemeID::system, true), ::testing::HasSubstr("outside 0...15"));
}

TEST(ThemeColors, EveryRoleResolvesInEveryContext) {
    for (const ThemeContext& context : ThemeContext::allCases()) {
        const QPalette desktop = fixedPalette(context.dark);
        const ThemePalette* palette = ThemePalette::of(context.theme);
        for (ThemeRole r : allThemeRoles) {
            QColor c = ZorvikTheme::themeColor(r, context, systemAccent, desktop);
            ASSERT_TRUE(c.isValid()) << themeRoleName(r);
            if (r == ThemeRole::accent) {
                bool themeAccent = palette && context.accentSource == ThemeAccentSource::theme;
                EXPECT_EQ(rgbOf(c), themeAccent ? palette->accent.value(context.dark) : rgbOf(systemAccent))
                    << themeIDName(context.theme);
            }
        }
        // A palette theme's own colours come from its table.
        if (palette) {
            EXPECT_EQ(rgbOf(ZorvikTheme::themeColor(ThemeRole::chromeBackground, context, systemAccent, desktop)),
                      palette->chrome.value(context.dark));
        }
    }
}

TEST(ThemeColors, ContrastRatiosOfKnownPairs) {
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(contrastRatio(rgbColor(0x767676), Qt::white), 4.54, 0.01);  // the lightest grey that reads on white
    EXPECT_NEAR(contrastRatio(Qt::white, rgbColor(0x767676)), contrastRatio(rgbColor(0x767676), Qt::white), 1e-12);
}

// Selected text in a text field stands out from the field and reads on its selection, in every
// theme, appearance and contrast, with the desktop's own accent and with accents that fight it.
TEST(ThemeColors, TextSelectionStandsOutAndReadsInEveryContext) {
    for (const std::uint32_t desktopAccent : {0x1F8F5Au, 0xFFFFFFu, 0x1E2023u, 0xF4F5F7u, 0x2F6FD6u, 0xFFD60Au}) {
        for (const ThemeContext& context : ThemeContext::allCases()) {
            for (const QPalette& desktop : {fixedPalette(context.dark), SystemLook::paletteFor(context.dark, {})}) {
                const QColor accent = ZorvikTheme::themeColor(ThemeRole::accent, context, rgbColor(desktopAccent), desktop);
                const QColor onAccent = ZorvikTheme::themeColor(ThemeRole::onAccent, context, rgbColor(desktopAccent), desktop);
                const QColor field = desktop.color(QPalette::Active, QPalette::Base);
                const auto selection = ZorvikTheme::textSelection(accent, onAccent, field);
                const std::string where = fmt::format("{} {} contrast {} accent {:06x}", themeIDName(context.theme),
                                                      context.dark ? "dark" : "light", context.increaseContrast,
                                                      desktopAccent);
                EXPECT_EQ(selection.background.alpha(), 255) << where;
                EXPECT_GE(contrastRatio(selection.background, field), ZorvikTheme::textSelectionEdgeContrast) << where;
                EXPECT_GE(contrastRatio(selection.text, selection.background), ZorvikTheme::textSelectionTextContrast)
                    << where;
            }
        }
    }
    // An accent that already stands out is used as it is, with its own ink.
    const auto plain = ZorvikTheme::textSelection(rgbColor(0x2F6FD6), Qt::white, Qt::white);
    expectSameColor(plain.background, rgbColor(0x2F6FD6));
    expectSameColor(plain.text, Qt::white);
}

TEST(ThemeColors, FileSymbolTintsAndComposites) {
    EXPECT_EQ(ZorvikTheme::fileSymbolColor(commands::FileSymbol::system), std::nullopt);
    expectSameColor(*ZorvikTheme::fileSymbolColor(commands::FileSymbol::document),
                    ZorvikTheme::color(ThemeRole::fileSymbolNeutral));
    expectSameColor(*ZorvikTheme::fileSymbolColor(commands::FileSymbol::plainText),
                    ZorvikTheme::color(ThemeRole::fileSymbolDocument));
    expectSameColor(*ZorvikTheme::fileSymbolColor(commands::FileSymbol::diskImage),
                    ZorvikTheme::color(ThemeRole::fileSymbolArchive));

    expectSameColor(ZorvikTheme::paneSourceBorderColor(rgbColor(0xFF0000), rgbColor(0x0000FF)),
                    QColor::fromRgbF(0.6f, 0.0f, 0.4f));
    EXPECT_NEAR(ZorvikTheme::rowTintChanged().alphaF(), 0.16, 0.005);
    overrideIncreaseContrast(true);
    EXPECT_NEAR(ZorvikTheme::rowTintChanged().alphaF(), 0.28, 0.005);
    overrideIncreaseContrast(false);
}

TEST(SystemLook, MapsRolesOntoTheDesktopPalette) {
    for (bool dark : {false, true}) {
        const QPalette p = fixedPalette(dark);
        const QColor label = p.color(QPalette::WindowText);
        const QColor accent = p.color(QPalette::Highlight);
        const SyntaxVariant plain = dark ? SyntaxVariant::dark : SyntaxVariant::light;
        const SyntaxVariant contrast = dark ? SyntaxVariant::highContrastDark : SyntaxVariant::highContrastLight;
        auto look = [&](ThemeRole r, SyntaxVariant v = SyntaxVariant::light) {
            return SystemLook::value(r, v == SyntaxVariant::light ? plain : v, accent, p);
        };
        expectSameColor(look(ThemeRole::text), label);
        expectSameColor(look(ThemeRole::hidden), withAlpha(label, 0.55));
        expectSameColor(look(ThemeRole::toolbarInkDisabled), withAlpha(label, 0.26));
        expectSameColor(look(ThemeRole::cardBorder), withAlpha(label, 0.15));
        expectSameColor(look(ThemeRole::toolbarCellHoverFill), withAlpha(label, 0.05));
        expectSameColor(look(ThemeRole::toolbarCellPressedFill), withAlpha(label, 0.08));
        expectSameColor(look(ThemeRole::functionTilePressedBackground), withAlpha(label, 0.12));
        expectSameColor(look(ThemeRole::cardBackground), p.color(QPalette::Base));
        expectSameColor(look(ThemeRole::chromeBackground), p.color(QPalette::Window));
        expectSameColor(look(ThemeRole::headerBackground), p.color(QPalette::Button));
        expectSameColor(look(ThemeRole::rowAlternate), p.color(QPalette::AlternateBase));
        expectSameColor(look(ThemeRole::onAccent), p.color(QPalette::HighlightedText));
        expectSameColor(look(ThemeRole::terminalSelection), withAlpha(accent, 0.4));
        expectSameColor(look(ThemeRole::accentEdge), accent);
        expectSameColor(look(ThemeRole::accentEdge, contrast), blended(accent, 0.25, label));
        expectSameColor(look(ThemeRole::boundaryEdge), SystemLook::hue(SystemLook::Hue::gray, dark));
        expectSameColor(look(ThemeRole::boundaryEdge, contrast), label);
        expectSameColor(look(ThemeRole::marked), dark ? QColor::fromRgbF(1.0f, 0.41f, 0.38f)
                                                      : QColor::fromRgbF(0.78f, 0.11f, 0.13f));
        expectSameColor(look(ThemeRole::tabWriteProtectedEdge), look(ThemeRole::markColor));
        QColor teal = SystemLook::hue(SystemLook::Hue::teal, dark);
        expectSameColor(look(ThemeRole::fileSymbolImage), dark ? teal : blended(teal, 0.25, Qt::black));
        expectSameColor(look(ThemeRole::tabSymbolSelected, contrast),
                        blended(SystemLook::tabFolderSymbolColor(plain, p), 0.25, label));
    }
}

TEST(SystemLook, PreviewOfTheOtherDarknessUsesAPaletteOfThatDarkness) {
    const QPalette light = fixedPalette(false);
    QColor darkText = ZorvikTheme::themeColor(ThemeRole::text, {ThemeID::system, true, false, ThemeAccentSource::theme},
                                              systemAccent, light);
    EXPECT_GT(darkText.lightnessF(), 0.5);
    QColor lightText = ZorvikTheme::themeColor(
        ThemeRole::text, {ThemeID::system, false, false, ThemeAccentSource::theme}, systemAccent, light);
    EXPECT_EQ(rgbOf(lightText), 0x101010u);
}

}  // namespace
}  // namespace zorvik::paneui
