#include "PaneUI/FileTable/FileTableFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "PaneUI/FileTable/PaneCellDelegate.h"
#include "PaneUI/FileTable/RowCellContent.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

// `top` drawn over `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

class PaneTableDrawingTest : public testing::FileTableFixture {
protected:
    void realisticFolder() {
        folder("Bilder");
        folder("Dokumente");
        folder(".config");
        touch(".bashrc", 3'100);
        touch("Bericht 2024.pdf", 482'113);
        touch("Urlaub am Meer.jpg", 2'734'002);
        touch("notizen.txt", 912);
        touch("archiv.tar.gz", 18'204'551);
        touch("build.sh", 311);
        touch("<b>fett<b>.txt", 1);
        touch("Tabelle Q3 Umsatz und Planung für das nächste Geschäftsjahr.ods", 52'000);
    }
    QImage rendered() {
        QApplication::processEvents();
        return view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QColor sample(const QImage& image, int row, int x = 8) {
        const QRect rect = view().rowRect(row);
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(rect.center().y() * ratio));
    }
};

TEST_F(PaneTableDrawingTest, StripesAndCursor) {
    for (int i = 0; i < 6; ++i) touch("f" + std::to_string(i));
    openTable();
    store->setCursor(table->renderedRows()[2].id);
    table->syncSelection(false);
    QImage image = rendered();
    const QColor card = ZorvikTheme::cardBackground();
    EXPECT_TRUE(near(sample(image, 0), card));
    EXPECT_TRUE(near(sample(image, 1), over(ZorvikTheme::rowAlternate(), card)));
    EXPECT_TRUE(near(sample(image, 2), over(ZorvikTheme::color(ThemeRole::rowCursorFill), card)));
    EXPECT_TRUE(near(sample(image, 3), over(ZorvikTheme::rowAlternate(), card)));
    // The outline in the accent edge colour, one point in from the stripe's edge.
    const QRect cursor = view().rowRect(2);
    EXPECT_TRUE(near(image.pixelColor(static_cast<int>(cursor.center().x() * image.devicePixelRatio()),
                                      static_cast<int>((cursor.top() + 1) * image.devicePixelRatio())),
                     over(ZorvikTheme::color(ThemeRole::accentEdge), card)));
    // Below the last row nothing is striped.
    const int below = view().rowRect(static_cast<int>(table->renderedRows().size()) - 1).bottom() + 20;
    EXPECT_TRUE(near(image.pixelColor(8, static_cast<int>(below * image.devicePixelRatio())), card));

    table->setPaneActive(false);
    image = rendered();
    EXPECT_TRUE(near(sample(image, 2), over(ZorvikTheme::color(ThemeRole::rowCursorFillInactive), card)));
    EXPECT_DOUBLE_EQ(PaneTableView::cursorCornerRadius(2), 4);
    EXPECT_DOUBLE_EQ(PaneTableView::cursorCornerRadius(1), 4.5);
}

TEST_F(PaneTableDrawingTest, ScreenshotsLightDarkAndHighContrast) {
    realisticFolder();
    openTable(720, 400);
    store->setShowsHiddenEntries(true);
    settle();
    table->reload();
    store->setMarked({*idNamed("Dokumente").itemID(), *idNamed("notizen.txt").itemID()});
    store->setCursor(idNamed("archiv.tar.gz"));
    commands::CommandEffect::Tint tint;
    tint.folder = filekitcore::FSPath::local(root().string());
    tint.new_.insert(*idNamed("build.sh").itemID());
    tint.command = "chmod +x build.sh";
    store->setCommandTint(tint);
    table->reload();
    table->fitColumnsToClip(false);
    EXPECT_EQ(table->model().data(table->model().index(rowNamed("<b>fett<b>.txt"), 1), Qt::DisplayRole),
              QStringLiteral("<b>fett<b>.txt"));

    struct Look {
        const char* name;
        bool dark, contrast;
    };
    for (const Look look : {Look{"FileTable-light", false, false}, Look{"FileTable-dark", true, false},
                            Look{"FileTable-high-contrast", false, true}}) {
        setDesktopPrefersDark(look.dark);
        overrideIncreaseContrast(look.contrast);
        window.update();
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(window, look.name));
    }
    table->setPaneActive(false);
    setDesktopPrefersDark(false);
    overrideIncreaseContrast(false);
    QApplication::processEvents();
    EXPECT_TRUE(testing::saveScreenshot(window, "FileTable-inactive"));
    setDesktopPrefersDark(std::nullopt);
}

TEST_F(PaneTableDrawingTest, LinksShowWhatTheyLeadToAndBrokenLinksTheirOwnIcon) {
    folder("Bilder");
    touch("notizen.txt", 912);
    const auto link = [&](const char* target, const char* name) {
        ASSERT_EQ(::symlink(target, (root() / name).c_str()), 0) << name;
    };
    link("Bilder", "Bilder-Verweis");
    link("notizen.txt", "notizen-verweis.txt");
    link("fehlt.txt", "kaputt.txt");
    link("schleife.txt", "schleife.txt");
    openTable(720, 240);

    // The link to a folder is listed with the folders.
    std::vector<std::string> order;
    for (const auto& row : table->renderedRows()) order.push_back(row.fullName);
    EXPECT_EQ(order, (std::vector<std::string>{"..", "Bilder", "Bilder-Verweis", "kaputt.txt", "notizen-verweis.txt",
                                               "notizen.txt", "schleife.txt"}));

    const auto image = [&](const char* name) {
        return table->icon(table->renderedRows()[static_cast<std::size_t>(rowNamed(name))]).toImage();
    };
    // A link shows the icon of its target with the emblem; a broken link and a loop share another one.
    EXPECT_NE(image("Bilder-Verweis"), image("Bilder"));
    EXPECT_NE(image("notizen-verweis.txt"), image("notizen.txt"));
    EXPECT_NE(image("Bilder-Verweis"), image("notizen-verweis.txt"));
    EXPECT_EQ(image("kaputt.txt"), image("schleife.txt"));
    EXPECT_NE(image("kaputt.txt"), image("notizen-verweis.txt"));
    // Nothing is blank: every icon has opaque pixels in its lower right quarter, where the emblem sits.
    for (const char* name : {"Bilder-Verweis", "notizen-verweis.txt", "kaputt.txt"}) {
        const QImage icon = image(name);
        int opaque = 0;
        for (int y = icon.height() / 2; y < icon.height(); ++y) {
            for (int x = icon.width() / 2; x < icon.width(); ++x) opaque += icon.pixelColor(x, y).alpha() > 200;
        }
        EXPECT_GT(opaque, 10) << name;
    }

    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        window.update();
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(window, dark ? "FileTable-links-dark" : "FileTable-links-light"));
    }
    setDesktopPrefersDark(std::nullopt);
}

// A cell's text looks as QPainter::drawText of the elided text draws it, whatever the way.
TEST(PaneCellTextTest, SamePixelsAsDrawText) {
    const std::vector<QString> texts{
        QStringLiteral("entry-000123.txt"), QStringLiteral("Bericht 2024.pdf"), QStringLiteral("12,3 KB"),
        QStringLiteral("18.12.26, 07:42"), QStringLiteral("Größe ÄÖÜ ß"), QStringLiteral("日本語のファイル.txt"),
        QStringLiteral("مرحبا.txt"), QStringLiteral("e\u0301te\u0301 😀.png"), QStringLiteral("<b>x</b>"),
        QStringLiteral("a&b.txt"), QStringLiteral("zwei\nZeilen"), QStringLiteral(" vorn und hinten "),
        QStringLiteral("tab\there"), QStringLiteral("--"),
        QStringLiteral("Tabelle Q3 Umsatz und Planung für das nächste Geschäftsjahr.ods")};
    for (const QFont& font : {ZorvikTheme::bodyFont(), ZorvikTheme::bodyBoldFont()}) {
        for (const QString& text : texts) {
            for (int width : {40, 90, 160, 400}) {
                for (bool right : {false, true}) {
                    const QRect rect(3, 2, width, 29);
                    auto draw = [&](bool direct) {
                        QImage image(420, 34, QImage::Format_ARGB32_Premultiplied);
                        image.fill(Qt::white);
                        QPainter painter(&image);
                        painter.setFont(font);
                        painter.setPen(Qt::black);
                        const Qt::TextElideMode elide = right ? Qt::ElideRight : Qt::ElideMiddle;
                        if (direct) {
                            painter.drawText(rect, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter |
                                                       Qt::TextSingleLine,
                                             QFontMetrics(painter.font()).elidedText(text, elide, rect.width()));
                        } else {
                            PaneCellDelegate::drawCellText(painter, rect, text, elide, right);
                        }
                        return image;
                    };
                    EXPECT_TRUE(draw(true) == draw(false))
                        << text.toStdString() << " width " << width << (right ? " right" : " left") << " bold "
                        << font.bold();
                }
            }
        }
    }
}

// A kind too long for its column loses whole words from its end; a name is cut as before.
TEST(PaneCellTextTest, AKindGivesWayByWholeWords) {
    commands::RowSnapshot row;
    row.setKind("Einfaches Textdokument");
    const CellContent kind = RowCells::content(row, PaneColumn::kind);
    const QFontMetricsF metrics(ZorvikTheme::bodyFont());
    // The cell keeps 2 on either side of its text.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("Einfaches Textdok…")))) + 4;
    const auto paint = [&](const CellContent& cell) {
        QImage image(width + 10, 29, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        PaneCellDelegate::paintContent(painter, QRect(0, 0, width, 29), cell, QPixmap());
        return image;
    };
    CellContent expected = kind;
    expected.text = QStringLiteral("Einfaches…");
    expected.wholeWords = false;
    EXPECT_TRUE(paint(kind) == paint(expected));
    CellContent cut = kind;
    cut.text = metrics.elidedText(kind.text, Qt::ElideRight, width - 4);
    cut.wholeWords = false;
    EXPECT_FALSE(paint(kind) == paint(cut)) << cut.text.toStdString();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
