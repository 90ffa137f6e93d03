#include "PaneUI/Palette/PaletteBlur.h"
#include "PaneUI/Palette/PaletteFillView.h"
#include "PaneUI/Palette/PalettePanelView.h"
#include "PaneUI/Palette/PaletteRimView.h"
#include "PaneUI/Palette/PaletteShadowView.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

// A window under the card that counts the clicks reaching it.
class Host final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

class PaletteSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(600, 420);
        panel = new PalettePanelView(&host);
        panel->setGeometry(card);
        host.show();
        QCoreApplication::processEvents();
    }

    // The host and everything on it over a transparent ground.
    QImage render(bool withShadow = true) {
        panel->shadowView()->setVisible(withShadow);
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        host.render(&image, {}, {}, QWidget::DrawChildren);
        panel->shadowView()->setVisible(true);
        return image;
    }

    Host host;
    PalettePanelView* panel = nullptr;
    const QRect card{100, 60, 300, 150};
};

TEST_F(PaletteSurfaceTest, TintIsTranslucentExceptInHighContrast) {
    const QPoint middle = card.center();
    EXPECT_FALSE(isHighContrastVariant(panel->variant()));
    EXPECT_LT(panel->tintView()->shownFill().alphaF(), 0.99);
    EXPECT_LT(qAlpha(render().pixel(middle)), 255);

    panel->setIncreaseContrastReader([] { return true; });
    EXPECT_TRUE(isHighContrastVariant(panel->variant()));
    EXPECT_EQ(panel->tintView()->shownFill().alpha(), 255);
    EXPECT_EQ(qAlpha(render().pixel(middle)), 255);

    panel->setIncreaseContrastReader([] { return false; });
    EXPECT_LT(qAlpha(render().pixel(middle)), 255);
}

TEST_F(PaletteSurfaceTest, ShadowLiesAroundTheCardAndNeverInside) {
    const QImage with = render(true);
    const QImage without = render(false);
    // Below the card, where the shadow falls, and nothing far away.
    EXPECT_GT(qAlpha(with.pixel(card.center().x(), card.bottom() + 12)), 20);
    EXPECT_EQ(qAlpha(without.pixel(card.center().x(), card.bottom() + 12)), 0);
    EXPECT_EQ(qAlpha(with.pixel(5, 5)), 0);
    // Inside the card not one pixel is darkened.
    for (QPoint p : {card.center(), QPoint(card.center().x(), card.bottom() - 3), QPoint(card.left() + 14, card.top() + 3),
                     QPoint(card.right() - 14, card.bottom() - 2)}) {
        SCOPED_TRACE(p.x() * 1000 + p.y());
        EXPECT_EQ(with.pixel(p), without.pixel(p));
    }
    EXPECT_EQ(panel->shadowView()->geometry(), card.adjusted(-80, -80, 80, 80));
    EXPECT_EQ(panel->shadowView()->shownColor(), ZorvikTheme::paletteShadow().toRgb());
}

TEST_F(PaletteSurfaceTest, RimIsDrawnInTheBorderColourOverTheEdge) {
    EXPECT_EQ(panel->rimView()->shownColor(), ZorvikTheme::cardBorder());
    EXPECT_EQ(panel->rimView()->geometry(), QRect(QPoint(0, 0), card.size()));
    const QImage image = render(false);
    const QRgb edge = image.pixel(card.left(), card.center().y());
    const QRgb inside = image.pixel(card.left() + 6, card.center().y());
    EXPECT_NE(edge, inside);
    panel->rimView()->hide();
    EXPECT_NE(render(false).pixel(card.left(), card.center().y()), edge);
}

TEST_F(PaletteSurfaceTest, ShadowFollowsAResize) {
    const QPoint formerlyBelow(card.center().x(), card.bottom() + 12);
    panel->resize(card.width(), card.height() + 100);
    QCoreApplication::processEvents();
    const QRect grown(card.topLeft(), QSize(card.width(), card.height() + 100));
    EXPECT_EQ(panel->shadowView()->geometry(), grown.adjusted(-80, -80, 80, 80));
    const QImage with = render(true);
    const QImage without = render(false);
    EXPECT_EQ(with.pixel(formerlyBelow), without.pixel(formerlyBelow));
    EXPECT_GT(qAlpha(with.pixel(grown.center().x(), grown.bottom() + 12)), 20);
}

TEST_F(PaletteSurfaceTest, ClicksOnTheCardEndThereAndRimAndShadowLetThemThrough) {
    EXPECT_TRUE(panel->rimView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel->shadowView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, card.center());
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, QPoint(card.left() + 1, card.center().y()));
    EXPECT_EQ(host.presses, 0);
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, QPoint(card.center().x(), card.bottom() + 12));
    EXPECT_EQ(host.presses, 1);
}

TEST_F(PaletteSurfaceTest, ColoursFollowTheApplicationPalette) {
    const QPalette before = QApplication::palette();
    const QColor lightTint = panel->tintView()->shownFill();
    const QColor lightRim = panel->rimView()->shownColor();
    QApplication::setPalette(ZorvikTheme::SystemLook::darkPalette());
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->variant(), SyntaxVariant::dark);
    EXPECT_NE(panel->tintView()->shownFill(), lightTint);
    EXPECT_NE(panel->rimView()->shownColor(), lightRim);
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->variant(), SyntaxVariant::light);
    EXPECT_EQ(panel->tintView()->shownFill(), lightTint);
}

TEST(PaletteFillView, ShowsANewFillOnlyAfterRefresh) {
    PaletteFillView fill([] { return QColor(Qt::red); }, 0);
    fill.resize(20, 20);
    auto pixel = [&](QPoint p) {
        QImage image(fill.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        fill.render(&image, {}, {}, QWidget::DrawChildren);
        return QColor(image.pixel(p));
    };
    EXPECT_EQ(pixel({0, 0}), QColor(Qt::red));  // square corners at radius 0
    fill.setFill([] { return QColor(Qt::blue); });
    EXPECT_EQ(pixel({10, 10}), QColor(Qt::red));
    fill.refresh();
    EXPECT_EQ(pixel({10, 10}), QColor(Qt::blue));

    PaletteFillView rounded([] { return QColor(Qt::red); }, 6);
    rounded.resize(20, 20);
    QImage image(rounded.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rounded.render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(Qt::red));
}

// The desktop blurs nothing under a translucent child: without a backdrop of its own the card let
// the panes' text show through sharp, beside and under the palette's rows.
TEST_F(PaletteSurfaceTest, WhatLiesBehindTheCardShowsBlurred) {
    QImage stripes(host.size() / 4, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, (x / 2) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const auto contrastIn = [&](const QImage& image) {
        int darkest = 255, lightest = 0;
        for (int x = card.left() + 40; x < card.right() - 40; ++x) {
            const int grey = qGray(image.pixel(x, card.center().y()));
            darkest = std::min(darkest, grey);
            lightest = std::max(lightest, grey);
        }
        return lightest - darkest;
    };
    panel->tintView()->setBackdrop(stripes, &host);
    const int sharp = contrastIn(render(false));
    panel->tintView()->setBackdrop(blurredRGB(stripes, 3), &host);
    const int blurred = contrastIn(render(false));
    EXPECT_GT(sharp, 40);  // the tint lets about a fifth of the stripes through
    EXPECT_LT(blurred, sharp / 4) << sharp;
    panel->tintView()->setBackdrop({}, nullptr);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
