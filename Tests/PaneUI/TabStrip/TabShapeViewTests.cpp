#include "PaneUI/TabStrip/TabShapeView.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using Outline = TabShapeView::Outline;

std::vector<QPointF> points(const QPainterPath& path) {
    std::vector<QPointF> list;
    for (int i = 0; i < path.elementCount(); ++i) list.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return list;
}

bool contains(const std::vector<QPointF>& list, QPointF point) {
    for (const QPointF& p : list) {
        if (std::abs(p.x() - point.x()) < 1e-6 && std::abs(p.y() - point.y()) < 1e-6) return true;
    }
    return false;
}

TEST(TabShape, WorkedExampleOfAnAccentTab) {
    TabShapeView shape;
    shape.increaseContrastReader = [] { return false; };
    shape.setOutline(Outline::accent);
    shape.show();
    shape.resize(120, 28);
    EXPECT_EQ(shape.currentLineWidth(), 2);
    const auto outline = points(shape.strokePath());
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline.front(), QPointF(0, 1));
    EXPECT_EQ(outline.back(), QPointF(120, 1));
    // Flares end at the side lines, the sides run up to the arcs under the top at y = 27.
    EXPECT_TRUE(contains(outline, {4, 5}));
    EXPECT_TRUE(contains(outline, {116, 5}));
    EXPECT_TRUE(contains(outline, {4, 21}));
    EXPECT_TRUE(contains(outline, {10, 27}));
    EXPECT_TRUE(contains(outline, {110, 27}));
    EXPECT_NEAR(shape.strokePath().boundingRect().top(), 1, 1e-6);
    EXPECT_NEAR(shape.strokePath().boundingRect().bottom(), 27, 1e-6);
    // The fill closes along the bottom edge of the bounds.
    const auto fill = points(shape.fillPath());
    EXPECT_TRUE(contains(fill, {120, 0}));
    EXPECT_TRUE(contains(fill, {0, 0}));
}

TEST(TabShape, DegenerateSizesClampToZero) {
    // Zero width, zero height: no flare and no corner; straight segments along the bounds.
    for (const QRectF rect : {QRectF(0, 0, 0, 20), QRectF(0, 0, 30, 0)}) {
        const auto outline = points(TabShapeView::outlinePath(rect, 6, 4));
        EXPECT_TRUE(contains(outline, {rect.left(), rect.bottom()}));
        for (const QPointF& p : outline) EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
    // A width of 8 leaves no room for a corner: square top corners at the side lines.
    const auto narrow = points(TabShapeView::outlinePath(QRectF(0, 0, 8, 20), 6, 4));
    EXPECT_TRUE(contains(narrow, {4, 20}));
    // A width of 16: flare 4, corner radius 4 (the arc ends 4 right of the side line).
    const auto sixteen = TabShapeView::outlinePath(QRectF(0, 0, 16, 40), 6, 4);
    EXPECT_TRUE(contains(points(sixteen), {4, 36}));
    EXPECT_TRUE(contains(points(sixteen), {8, 40}));

    // Lower than the line width: an outline rectangle of height 0; narrower than 8: a strip of width 0.
    TabShapeView shape;
    shape.increaseContrastReader = [] { return false; };
    shape.setOutline(Outline::accent);
    shape.setShowsWriteProtectedEdge(true);
    shape.show();
    shape.resize(6, 1);
    EXPECT_NEAR(shape.strokePath().boundingRect().height(), 0, 1e-6);
    EXPECT_EQ(shape.protectedEdgeRect().width(), 0);
}

TEST(TabShape, ContrastWidensLinesAndStripOnlyWhereItShould) {
    bool contrast = false;
    TabShapeView shape;
    shape.increaseContrastReader = [&] { return contrast; };
    shape.show();
    shape.resize(100, 28);
    shape.setShowsWriteProtectedEdge(true);
    const std::pair<Outline, std::pair<double, double>> widths[] = {
        {Outline::hairline, {1, 1}}, {Outline::neutral, {1, 2}}, {Outline::accent, {2, 3}}};
    for (const auto& [outline, expected] : widths) {
        contrast = false;
        shape.setOutline(outline);
        shape.reapplyContrast();
        EXPECT_EQ(shape.currentLineWidth(), expected.first);
        EXPECT_EQ(shape.protectedEdgeRect(), QRectF(4, 0, 92, 2));
        contrast = true;
        shape.reapplyContrast();
        EXPECT_EQ(shape.currentLineWidth(), expected.second);
        EXPECT_EQ(shape.protectedEdgeRect(), QRectF(4, 0, 92, 3));
    }
}

TEST(TabShape, SettingTheCurrentValueChangesNothing) {
    TabShapeView shape;
    shape.show();
    shape.resize(80, 28);
    const int colors = shape.colorApplications();
    const int paths = shape.pathBuilds();
    shape.setSelected(false);
    shape.setOutline(Outline::hairline);
    shape.setShowsWriteProtectedEdge(false);
    EXPECT_EQ(shape.colorApplications(), colors);
    EXPECT_EQ(shape.pathBuilds(), paths);
    shape.setSelected(true);
    EXPECT_EQ(shape.colorApplications(), colors + 1);
    EXPECT_EQ(shape.pathBuilds(), paths + 1);
    EXPECT_TRUE(shape.testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
