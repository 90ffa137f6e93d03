// Swatches of every role, syntax and terminal colour of each theme in its four variants, for a
// person to look at.

#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ColorMath.h"
#include "PaneUI/Themes/ThemePalette.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

constexpr int rowHeight = 18;
constexpr int columnWidth = 300;
constexpr int headHeight = 28;
constexpr int syntaxRows = 16;

void paintColumn(QPainter& painter, int x, int height, const ThemeContext& context, const QColor& systemAccent) {
    auto role = [&](ThemeRole r) { return ZorvikTheme::themeColor(r, context, systemAccent); };
    painter.fillRect(x, 0, columnWidth, height, role(ThemeRole::chromeBackground));
    painter.setPen(role(ThemeRole::text));
    QFont bold = QApplication::font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(x + 8, 0, columnWidth - 16, headHeight), Qt::AlignVCenter,
                     QString::fromUtf8(syntaxVariantName(context.variant()).data()));
    painter.setFont(QApplication::font());

    int y = headHeight;
    for (ThemeRole r : allThemeRoles) {
        // The swatch on the card colour, so that translucent roles show as they are used.
        QRect swatch(x + 8, y + 2, 44, rowHeight - 4);
        painter.fillRect(swatch, role(ThemeRole::cardBackground));
        painter.fillRect(swatch, role(r));
        painter.setPen(role(ThemeRole::hidden));
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
        painter.setPen(role(ThemeRole::text));
        painter.drawText(QRect(x + 60, y, columnWidth - 64, rowHeight), Qt::AlignVCenter,
                         QString::fromUtf8(themeRoleName(r).data(), static_cast<int>(themeRoleName(r).size())));
        y += rowHeight;
    }

    // Syntax colours as words on the editor's card, then the 16 terminal colours on its background.
    y += 6;
    painter.fillRect(x + 8, y, columnWidth - 16, syntaxRows / 2 * rowHeight + 8, role(ThemeRole::cardBackground));
    for (int i = 0; i < syntaxRows; ++i) {
        auto syntaxRole = highlighting::allSyntaxRoles[static_cast<std::size_t>(i)];
        QColor c = syntaxRole == highlighting::SyntaxRole::plain
                       ? role(ThemeRole::text)
                       : rgbColor(themeSyntaxRGB(syntaxRole, context.variant(), context.theme).packedValue());
        painter.setPen(c);
        int cx = x + 16 + (i % 2) * 140;
        int cy = y + 4 + (i / 2) * rowHeight;
        painter.drawText(QRect(cx, cy, 136, rowHeight), Qt::AlignVCenter,
                         QString::fromUtf8(highlighting::syntaxRoleName(syntaxRole).data()));
    }
    y += syntaxRows / 2 * rowHeight + 14;
    painter.fillRect(x + 8, y, columnWidth - 16, 2 * rowHeight + 8, role(ThemeRole::terminalBackground));
    for (int i = 0; i < 16; ++i) {
        painter.fillRect(x + 14 + (i % 8) * 34, y + 4 + (i / 8) * rowHeight, 30, rowHeight - 4,
                         ZorvikTheme::themeAnsiColor(i, context));
    }
}

TEST(ThemeSwatches, EveryRoleOfEveryThemeInFourVariants) {
    const QColor systemAccent = QApplication::palette().color(QPalette::Highlight);
    const int height = headHeight + static_cast<int>(allThemeRoles.size()) * rowHeight + 6 +
                       syntaxRows / 2 * rowHeight + 14 + 2 * rowHeight + 16;
    for (ThemeID theme : allThemeIDs) {
        QImage image(columnWidth * 4, height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        int column = 0;
        for (SyntaxVariant variant : allSyntaxVariants) {
            ThemeContext context{theme, isDarkVariant(variant), isHighContrastVariant(variant), ThemeAccentSource::theme};
            ASSERT_EQ(context.variant(), variant);
            paintColumn(painter, column++ * columnWidth, height, context, systemAccent);
        }
        painter.end();
        EXPECT_TRUE(testing::saveScreenshot(image, QString("theme-") + QString::fromUtf8(themeIDName(theme).data())));
    }
}

}  // namespace
}  // namespace zorvik::paneui
