#include "PaneUI/Editor/EditorLineNumberView.h"

#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zorvik::paneui {

EditorLineNumberView::EditorLineNumberView(EditorTextView* text)
    : QWidget(text), text_(text), numberFont_(ZorvikTheme::monoFont()) {
    setObjectName(QStringLiteral("editor.lineNumbers"));
    setAccessibleName(paneUIString(commands::LocalizationValue("Zeilennummern")));
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateThickness();
}

int EditorLineNumberView::thicknessFor(int digits) const {
    return static_cast<int>(std::ceil(digits * QFontMetricsF(numberFont_).horizontalAdvance(QLatin1Char('8')))) + 14;
}

void EditorLineNumberView::updateThickness() {
    const std::int64_t lines = text_->lineIndex().lineCount();
    const int digits = std::max(3, static_cast<int>(std::to_string(lines).size()));
    if (digits == digitCount_) return;
    digitCount_ = digits;
    const int width = thicknessFor(digits);
    resize(width, height());
    setFixedWidth(width);
    if (onWidthChange) onWidthChange();
}

void EditorLineNumberView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), ZorvikTheme::color(ThemeRole::cardBackground));
    painter.setFont(numberFont_);
    painter.setPen(ZorvikTheme::color(ThemeRole::hidden));
    const QFontMetricsF metrics(numberFont_);
    // The viewport's origin in this widget's coordinates.
    const int dy = text_->viewport()->mapTo(text_, QPoint(0, 0)).y() - pos().y();
    for (const auto& line : text_->visibleLines()) {
        const QString number = QString::number(line.number);
        const qreal x = width() - metrics.horizontalAdvance(number) - 8;
        painter.drawText(QPointF(x, line.firstBaseline + dy), number);
    }
}

}  // namespace zorvik::paneui
