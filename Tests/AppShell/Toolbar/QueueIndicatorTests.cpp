#include "AppShell/Support/SheetTesting.h"
#include "AppShell/Toolbar/QueueCueLayer.h"
#include "AppShell/Toolbar/QueueIndicatorItemView.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::QueueIndicatorModel;
using paneui::ThemeRole;

QueueIndicatorModel model(std::int64_t active, std::optional<double> fraction, std::int64_t attention) {
    QueueIndicatorModel m;
    m.activeCount = active;
    m.fraction = fraction;
    m.attentionCount = attention;
    return m;
}

QImage render(const QueueIndicatorModel& shown) {
    QueueIndicatorItemView view(shown);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view.render(&image);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pixels of a colour (over white) inside `area`.
int count(const QImage& image, const QColor& colour, const QRect& area) {
    QColor over = colour;
    if (colour.alphaF() < 1) {
        const double a = colour.alphaF();
        over = QColor::fromRgbF(static_cast<float>(colour.redF() * a + (1 - a)),
                                static_cast<float>(colour.greenF() * a + (1 - a)),
                                static_cast<float>(colour.blueF() * a + (1 - a)));
    }
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), over)) ++n;
    return n;
}

// Columns holding at least one pixel of the colour, counted across the whole image.
int columns(const QImage& image, const std::function<bool(QColor)>& matches) {
    int first = image.width(), last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (matches(image.pixelColor(x, y))) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return last < first ? 0 : last - first + 1;
}

QColor role(ThemeRole r) { return IndicatorLook::current().color(r); }

TEST(QueueIndicator, StateTableOnTheRenderedImage) {
    const QRect all(0, 0, 30, 24);
    const QRect leftHalf(0, 0, 13, 24), rightHalf(17, 0, 13, 24);

    // Idle: the tray symbol in the toolbar ink, no ring.
    const QImage idle = render(model(0, 0.5, 0));
    EXPECT_GT(count(idle, role(ThemeRole::toolbarInk), all), 8);
    EXPECT_EQ(count(idle, role(ThemeRole::accent), all), 0);

    // Running without a fraction: the track and the count, no arc; the idle symbol is gone.
    const QImage track = render(model(2, std::nullopt, 0));
    EXPECT_EQ(count(track, role(ThemeRole::accent), all), 0);
    EXPECT_GT(count(track, role(ThemeRole::queueRingTrack), all), 20);

    // Half done: the arc runs from twelve to six o'clock over the right half only.
    const QImage half = render(model(1, 0.5, 0));
    EXPECT_GT(count(half, role(ThemeRole::accent), rightHalf), 10);
    EXPECT_EQ(count(half, role(ThemeRole::accent), leftHalf), 0);

    // No attention, no badge; a badge of 12 is wider than one of 3, in the top-right corner.
    const QColor marked = role(ThemeRole::marked);
    auto badgeColumns = [&](std::int64_t attention) {
        return columns(render(model(1, std::nullopt, attention)), [&](QColor c) { return near(c, marked); });
    };
    EXPECT_EQ(badgeColumns(0), 0);
    EXPECT_GT(badgeColumns(12), badgeColumns(3));
    const QImage badge = render(model(0, std::nullopt, 12));
    EXPECT_GT(count(badge, marked, QRect(18, 0, 12, 8)), 10);
    EXPECT_EQ(count(badge, marked, QRect(0, 12, 30, 12)), 0);
}

TEST(QueueIndicator, LargeCountsAreDigitsWithoutGrouping) {
    // The dark text pixels span the width of "1000", not of "1.000".
    const QImage image = render(model(1000, std::nullopt, 0));
    const int width = columns(image, [](QColor c) { return c.lightness() < 110; });
    const QFontMetrics metrics(paneui::ZorvikTheme::queueCountFont());
    EXPECT_NEAR(width, metrics.tightBoundingRect(QStringLiteral("1000")).width(), 2);
    EXPECT_GT(metrics.tightBoundingRect(QStringLiteral("1.000")).width() - width, 2);
}

TEST(QueueIndicator, RebuildsOncePerAssignmentAndAppearanceChange) {
    QueueIndicatorItemView view(model(0, std::nullopt, 0));
    EXPECT_EQ(view.rootRebuildCountForTesting(), 0);
    EXPECT_EQ(view.sizeHint(), QSize(30, 24));
    EXPECT_TRUE(view.idleSymbolShown());

    view.setModel(model(1, std::nullopt, 0));
    EXPECT_FALSE(view.idleSymbolShown());
    view.setModel(model(1, std::nullopt, 0));  // the same model still rebuilds
    view.setModel(model(0, 0.3, 0));
    EXPECT_TRUE(view.idleSymbolShown());
    view.reapplyAppearance();
    EXPECT_EQ(view.rootRebuildCountForTesting(), 4);

    // In a taller cell the idle symbol stays centred on whole pixels.
    view.resize(30, 31);
    EXPECT_EQ(view.idleSymbolRect(), QRect(7, 8, 15, 15));
}

TEST(QueueIndicator, CuesCountOnePerCueAndVanishWhenDone) {
    QueueIndicatorItemView view(model(1, std::nullopt, 0));
    QueueCueLayer& cue = view.cueLayer();
    EXPECT_EQ(cue.running(), QueueCueLayer::Cue::none);
    cue.pulse(view);
    EXPECT_EQ(cue.running(), QueueCueLayer::Cue::pulse);
    cue.flash(view);  // replaces the pulse
    EXPECT_EQ(cue.running(), QueueCueLayer::Cue::flash);
    EXPECT_EQ(cue.pulseCount(), 1);
    EXPECT_EQ(cue.flashCount(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cue.running() == QueueCueLayer::Cue::none; }, 5000));
}

TEST(QueueIndicator, Screenshots) {
    testing::inBothLooks([](const QString& suffix) {
        const int scale = 4;
        const std::vector<QueueIndicatorModel> shown{model(0, std::nullopt, 0), model(3, 0.3, 2), model(1, 0.5, 0)};
        QImage strip(scale * 30 * 3 + scale * 8 * 2, scale * 24, QImage::Format_ARGB32_Premultiplied);
        strip.fill(paneui::ZorvikTheme::toolbarStripBackground());
        QPainter painter(&strip);
        painter.scale(scale, scale);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            QueueIndicatorItemView view(shown[i]);
            view.render(&painter, QPoint(static_cast<int>(i) * 38, 0), QRegion(), QWidget::DrawChildren);
        }
        painter.end();
        EXPECT_TRUE(paneui::testing::saveScreenshot(strip, QStringLiteral("queue-indicator") + suffix));
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
