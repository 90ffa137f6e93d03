#include "PaneUI/PaneCovers/PaneCardView.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

TEST(PaneCardBorderTest, LineWidthFollowsActiveSourceAndContrast) {
    struct Case {
        bool active, source, contrast;
        double width;
    };
    const Case cases[] = {{false, false, false, 1}, {false, false, true, 2}, {true, false, false, 2},
                          {true, false, true, 3},   {false, true, false, 2}, {true, true, true, 3}};
    for (const Case& c : cases) {
        const auto border = PaneCardBorder::make({200, 300}, 30, std::nullopt, c.active, c.source, c.contrast);
        EXPECT_EQ(border.lineWidth, c.width) << c.active << c.source << c.contrast;
    }
}

TEST(PaneCardBorderTest, TheOpeningIsClampedToTheCard) {
    struct Case {
        std::optional<QRectF> tab;
        std::optional<std::pair<double, double>> opening;
    };
    const Case cases[] = {
        {QRectF(40, 2, 60, 28), std::pair{40.0, 100.0}},
        {QRectF(-10, 2, 60, 28), std::pair{0.5, 50.0}},   // reaches beyond the left edge
        {QRectF(150, 2, 80, 28), std::pair{150.0, 199.5}},  // beyond the right edge
        {QRectF(250, 2, 50, 28), std::nullopt},            // entirely outside
        {QRectF(60, 2, 0, 28), std::nullopt},              // no width
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto border = PaneCardBorder::make({200, 300}, 30, c.tab, false, false, false);
        EXPECT_EQ(border.opening, c.opening);
        EXPECT_FALSE(border.path.isEmpty());
        EXPECT_EQ(border.top, 29.5);  // along the lower edge of the head band
    }
    // Closed without an opening: the path ends where it began; open with one, it does not.
    const auto closed = PaneCardBorder::make({200, 300}, 30, std::nullopt, false, false, false);
    EXPECT_EQ(closed.path.currentPosition(), QPointF(0.5, 29.5));
    const auto open = PaneCardBorder::make({200, 300}, 30, QRectF(40, 2, 60, 28), false, false, false);
    EXPECT_EQ(open.path.currentPosition(), QPointF(100, 29.5));
    EXPECT_EQ(open.path.elementAt(0), QPointF(40, 29.5));
}

TEST(PaneCardBorderTest, CornerRadiusAndTooSmallCards) {
    EXPECT_EQ(PaneCardBorder::make({200, 300}, 30, std::nullopt, false, false, false).radius, 7.5);
    EXPECT_EQ(PaneCardBorder::make({200, 300}, 30, std::nullopt, true, false, true).radius, 6.5);
    // top − bottom below 16 − w: half the height.
    EXPECT_EQ(PaneCardBorder::make({200, 40}, 30, std::nullopt, false, false, false).radius, 5);
    // No wider than the line: no border at all.
    EXPECT_TRUE(PaneCardBorder::make({1, 300}, 30, std::nullopt, false, false, false).path.isEmpty());
    EXPECT_TRUE(PaneCardBorder::make({3, 300}, 30, std::nullopt, true, false, true).path.isEmpty());
    // A head band down to the card's foot leaves no room for corners.
    EXPECT_EQ(PaneCardBorder::make({200, 20}, 400, std::nullopt, false, false, false).radius, 0);
}

TEST(PaneCardViewTest, ProtectedBarsSitInTheHeadBandAndRecolouringOnlyOnChange) {
    auto* content = new QWidget;  // the card takes it
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* head = new QWidget;
    head->setFixedHeight(32);
    layout->addWidget(head);
    layout->addWidget(new QWidget, 1);
    PaneCardView card(content, head, ThemeRole::cardBackground);
    bool contrast = false;
    card.increaseContrastReader = [&] { return contrast; };
    card.resize(300, 200);
    card.show();
    QApplication::processEvents();

    const double bandBottom = PaneCardView::contentInset + 32;
    EXPECT_EQ(card.headBandBottom(), bandBottom);
    card.setProtectedEdgeSpans({{10, 60}, {100, 140}});
    auto rects = card.drawnProtectedEdgeRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], QRectF(10, bandBottom - 2, 50, 2));
    EXPECT_EQ(rects[1], QRectF(100, bandBottom - 2, 40, 2));
    contrast = true;
    EXPECT_EQ(card.drawnProtectedEdgeRects()[0].height(), 3);
    card.setProtectedEdgeSpans({});
    EXPECT_TRUE(card.drawnProtectedEdgeRects().empty());

    const int before = card.recolourCount();
    card.setActive(false);
    EXPECT_EQ(card.recolourCount(), before);
    card.setActive(true);
    EXPECT_EQ(card.recolourCount(), before + 1);
    EXPECT_EQ(card.border().lineWidth, 3);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
