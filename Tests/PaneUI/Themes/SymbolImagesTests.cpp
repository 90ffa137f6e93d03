#include "PaneUI/Themes/SymbolImages.h"

#include "PaneUI/Support/Screenshots.h"

#include <QColor>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

// The share of pixels of a symbol drawn in the tint.
double inkShare(const QImage& image, const QColor& tint) {
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            ++ink;
            // Edge pixels lose precision to premultiplied alpha; solid ones are the tint itself.
            if (c.alpha() > 128) {
                EXPECT_LE(std::abs(c.red() - tint.red()) + std::abs(c.green() - tint.green()) +
                              std::abs(c.blue() - tint.blue()),
                          6);
            }
        }
    }
    return static_cast<double>(ink) / (image.width() * image.height());
}

TEST(SymbolImages, EveryNameYieldsATintedImage) {
    const QColor tint(0x20, 0x80, 0xC0);
    for (std::string_view name : SymbolImages::names()) {
        SCOPED_TRACE(std::string(name));
        EXPECT_FALSE(SymbolImages::icon(name).isNull());
        QPixmap pixmap = SymbolImages::tinted(name, QSize(16, 16), tint);
        ASSERT_FALSE(pixmap.isNull());
        double share = inkShare(pixmap.toImage().convertToFormat(QImage::Format_ARGB32), tint);
        EXPECT_GT(share, 0.03);
        EXPECT_LT(share, 0.95);
    }
}

TEST(SymbolImages, OwnDrawingsStandInForEveryName) {
    for (std::string_view name : SymbolImages::names()) {
        QString art = QStringLiteral(":/zorvik/symbols/") + QString::fromUtf8(name.data(), name.size()) + ".svg";
        ASSERT_TRUE(QFile::exists(art)) << name;
        QImage image = QIcon(art).pixmap(32, 32).toImage();
        EXPECT_FALSE(image.isNull()) << name;
    }
}

TEST(SymbolImages, UnknownNamesHaveNoImage) {
    EXPECT_TRUE(SymbolImages::icon("no.such.symbol").isNull());
    EXPECT_TRUE(SymbolImages::tinted("no.such.symbol", QSize(16, 16), Qt::black).isNull());
    EXPECT_TRUE(SymbolImages::themeNames("").isEmpty());
    EXPECT_TRUE(SymbolImages::themeNames("folder.fill").first().endsWith("-symbolic"));
}

TEST(SymbolImages, SheetForTheEye) {
    const auto& names = SymbolImages::names();
    const int cell = 64;
    QImage sheet(cell * static_cast<int>(names.size()), cell * 2, QImage::Format_ARGB32);
    sheet.fill(QColor(0xFA, 0xFA, 0xFC));
    QPainter painter(&sheet);
    painter.fillRect(0, cell, sheet.width(), cell, QColor(0x12, 0x15, 0x17));
    for (std::size_t i = 0; i < names.size(); ++i) {
        int x = static_cast<int>(i) * cell + 8;
        // Upper row: the icon theme's image; lower row: our own drawing.
        painter.drawPixmap(x, 8, SymbolImages::tinted(names[i], QSize(48, 48), QColor(0x79, 0x52, 0xC7)));
        QString art = QStringLiteral(":/zorvik/symbols/") + QString::fromUtf8(names[i].data(), names[i].size()) + ".svg";
        QPixmap own = QIcon(art).pixmap(48, 48);
        QPainter tint(&own);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(own.rect(), QColor(0xE4, 0xEA, 0xF3));
        tint.end();
        painter.drawPixmap(x, cell + 8, own);
    }
    painter.end();
    EXPECT_TRUE(testing::saveScreenshot(sheet, "symbols"));
}

}  // namespace
}  // namespace zorvik::paneui
