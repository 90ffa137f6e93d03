#include "PaneUI/Widgets/ListIconView.h"

#include <QImage>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

// The box of the pixels the symbol drew.
QRect inkBox(ListIconView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(ListIconView, SymbolIsCentredAndOnlyScaledDown) {
    ListIconView view;
    view.setSymbol("folder.fill", 16);
    view.setTint(Qt::black);
    EXPECT_EQ(view.sizeHint(), QSize(16, 16));
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));

    view.resize(16, 16);
    const QRect natural = inkBox(view);
    ASSERT_FALSE(natural.isEmpty());

    // A larger frame keeps the size and centres it.
    view.resize(56, 36);
    const QRect wide = inkBox(view);
    EXPECT_EQ(wide.size(), natural.size());
    EXPECT_EQ(wide.topLeft(), natural.topLeft() + QPoint(20, 10));

    // A smaller one scales it down, keeping the proportions.
    view.resize(8, 24);
    const QRect small = inkBox(view);
    EXPECT_LE(small.width(), 8);
    EXPECT_NEAR(small.width(), natural.width() / 2.0, 1.0);
    EXPECT_NEAR(small.height(), natural.height() / 2.0, 1.0);
    EXPECT_NEAR(small.center().y(), 12, 1.0);

    view.setSymbol("no.such.symbol", 16);
    EXPECT_TRUE(inkBox(view).isEmpty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
