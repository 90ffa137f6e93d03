// The theme miniature: which table a size takes, how it scales, and the colours it reads.

#include "AppShell/Settings/Window/ThemeMiniature.h"
#include "PaneUI/Support/Screenshots.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::appshell;
using zorvik::paneui::ThemeContext;
using zorvik::paneui::ThemeID;

namespace miniaturetest {

// Every ink a colour of its own, so a sampled pixel tells which part it belongs to.
ThemeMiniatureColors distinctColors() {
    ThemeMiniatureColors c;
    QColor* fields[] = {&c.chrome,      &c.toolbarInk, &c.tabStrip,     &c.card,      &c.zebra,
                        &c.listHeader,  &c.text,       &c.hidden,       &c.accentEdge, &c.cursorFill,
                        &c.statusLine,  &c.pathField,  &c.functionTile, &c.badgeFill, &c.terminalBackground,
                        &c.terminalText};
    int hue = 0;
    for (QColor* field : fields) {
        hue += 19;
        *field = QColor::fromHsv(hue % 360, 200, 60 + hue % 180);
    }
    c.chrome = QColor(255, 255, 255);
    c.card = QColor(0, 0, 0);
    c.accentEdge = QColor(255, 0, 0);
    c.ansiSample = {QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9)};
    return c;
}

bool close(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
// Neither colour, but between them: a pixel the edge covers in part.
bool between(QColor pixel, QColor a, QColor b) { return !close(pixel, a, 20) && !close(pixel, b, 20); }

}  // namespace miniaturetest

using namespace miniaturetest;

TEST(ThemeMiniatureTest, ATileAtDesignSizeDrawsTheTableAsWritten) {
    const ThemeMiniatureColors c = distinctColors();
    const QImage image = ThemeMiniature::render(c, {152, 104});
    ASSERT_EQ(image.size(), QSize(152, 104));
    const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    // The active left pane: an edge 2 wide centred on x = 3, the card inside it.
    EXPECT_TRUE(close(at(1, 26), c.chrome));
    EXPECT_TRUE(close(at(2, 26), c.accentEdge));
    EXPECT_TRUE(close(at(3, 26), c.accentEdge));
    EXPECT_TRUE(close(at(4, 26), c.card));
    // Its corner is rounded with radius 5: the edge only touches the pane's very corner.
    EXPECT_FALSE(close(at(3, 18), c.accentEdge, 40));
    // The inactive right pane has no edge.
    EXPECT_TRUE(close(at(78, 26), c.card));
    EXPECT_TRUE(close(at(40, 44), c.text));
    // A name bar on the cursor row (row 2 of the active pane), the row itself, the terminal.s first sample line.
    EXPECT_TRUE(close(at(60, 44), c.cursorFill));
    EXPECT_TRUE(close(at(20, 78), c.ansiSample[0]));
    EXPECT_TRUE(close(at(140, 78), c.terminalBackground));
}

TEST(ThemeMiniatureTest, TheTableChangesAt208) {
    const ThemeMiniatureColors c = distinctColors();
    // At this height the tile's panes begin below y 92, the preview's above it.
    EXPECT_TRUE(close(ThemeMiniature::render(c, {207, 560}).pixelColor(50, 92), c.chrome));
    EXPECT_TRUE(close(ThemeMiniature::render(c, {208, 560}).pixelColor(50, 92), c.tabStrip));
}

TEST(ThemeMiniatureTest, HalfThePreviewHalvesEveryMeasure) {
    const ThemeMiniatureColors c = distinctColors();
    const QImage full = ThemeMiniature::render(c, {900, 560});
    const QImage half = ThemeMiniature::render(c, {450, 280}, 2);
    ASSERT_EQ(half.size(), full.size());
    int differing = 0;
    for (int y = 0; y < full.height(); y += 3)
        for (int x = 0; x < full.width(); x += 3)
            if (!close(full.pixelColor(x, y), half.pixelColor(x, y), 16)) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(ThemeMiniatureTest, AFlatTileScalesHeightsAndTheSmallerFactorOnly) {
    const ThemeMiniatureColors c = distinctColors();
    const QImage image = ThemeMiniature::render(c, {152, 52});
    // The pane's edge, now 1 wide at x = 3, covers half of each neighbouring pixel.
    EXPECT_TRUE(between(image.pixelColor(2, 13), c.chrome, c.accentEdge));
    EXPECT_TRUE(between(image.pixelColor(3, 13), c.card, c.accentEdge));
    EXPECT_TRUE(close(image.pixelColor(1, 13), c.chrome));
    // Heights halve: the terminal lies at 37...45, the function keys at 46.5...50.5.
    EXPECT_TRUE(close(image.pixelColor(140, 40), c.terminalBackground));
    EXPECT_TRUE(close(image.pixelColor(10, 48), c.functionTile));
}

TEST(ThemeMiniatureTest, ColoursFollowTheContext) {
    const QColor accent(10, 120, 240);
    const ThemeContext light{ThemeID::nord, false, false, zorvik::paneui::ThemeAccentSource::theme};
    ThemeContext dark = light;
    dark.dark = true;
    EXPECT_EQ(ThemeMiniatureColors(light, accent), ThemeMiniatureColors(light, accent));
    const ThemeMiniatureColors l(light, accent), d(dark, accent);
    EXPECT_NE(l, d);
    EXPECT_NE(l.chrome, d.chrome);
    EXPECT_NE(l.card, d.card);
    // For a person to look at: a tile enlarged, light and dark.
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(ThemeMiniature::render(l, {64, 44}, 6), "theme-tile-nord-light"));
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(ThemeMiniature::render(d, {64, 44}, 6), "theme-tile-nord-dark"));
}

}  // namespace ZORVIK_UNITY_ID
