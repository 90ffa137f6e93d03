#include "PaneUI/Widgets/ElidingLabel.h"

#include "PaneUI/Themes/ZorvikTheme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <vector>

namespace zorvik::paneui {

ElidingLabel::ElidingLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    setSizePolicy(mode == Qt::ElideNone ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidingLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    applyCap();
    updateGeometry();
    update();
}

void ElidingLabel::setRole(ThemeRole role) {
    role_ = role;
    update();
}

void ElidingLabel::setElidesWholeWords(bool wholeWords) {
    if (wholeWords_ == wholeWords) return;
    wholeWords_ = wholeWords;
    update();
}

void ElidingLabel::setCappedToText(bool capped) {
    cappedToText_ = capped;
    if (capped) applyCap();
    else setMaximumWidth(QWIDGETSIZE_MAX);
}

void ElidingLabel::applyCap() {
    if (cappedToText_) setMaximumWidth(text_.isEmpty() ? QWIDGETSIZE_MAX : sizeHint().width());
}

void ElidingLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A font inherited later (the label placed into another parent, a new desktop font) changes
    // the width of the text.
    if (event->type() == QEvent::FontChange) {
        applyCap();
        updateGeometry();
    }
}

QString ElidingLabel::shownText() const {
    if (mode_ == Qt::ElideNone) return text_;
    // Measured as the size hint measures it: a label as wide as its hint shows the whole text.
    if (QFontMetricsF(font()).horizontalAdvance(text_) <= width() + 1e-6) return text_;
    if (wholeWords_) return elidedAtWords(text_, QFontMetricsF(font()), width());
    return fontMetrics().elidedText(text_, mode_, width());
}

namespace {

// A word that is a count or an amount: digits with their separators, maybe inside brackets.
bool isNumber(QStringView word) {
    bool digit = false;
    for (QChar c : word) {
        if (c.isDigit()) {
            digit = true;
        } else if (!QStringView(u".,'()[]+-\u00A0\u202F").contains(c)) {
            return false;
        }
    }
    return digit;
}

bool isTrailingSeparator(QChar c) { return c.isSpace() || QStringView(u",;:(\u00B7-\u2013\u2014").contains(c); }

}  // namespace

QString ElidingLabel::elidedAtWords(const QString& text, const QFontMetricsF& metrics, double width) {
    const auto fits = [&](const QString& candidate) { return metrics.horizontalAdvance(candidate) <= width + 1e-6; };
    if (fits(text)) return text;
    const QString ellipsis(QChar(0x2026));
    // The ends of the words after which the text may be cut, longest first.
    std::vector<qsizetype> ends;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i] == QLatin1Char(' ');
        if (!space && start < 0) start = i;
        if (space && start >= 0) {
            if (!isNumber(QStringView(text).mid(start, i - start))) ends.push_back(i);
            start = -1;
        }
    }
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        qsizetype cut = *end;
        while (cut > 0 && isTrailingSeparator(text[cut - 1])) --cut;
        if (cut == 0) continue;
        const QString candidate = text.left(cut) + ellipsis;
        if (fits(candidate)) return candidate;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QSize ElidingLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidingLabel::minimumSizeHint() const {
    if (mode_ == Qt::ElideNone) return sizeHint();
    return {0, sizeHint().height()};
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(ZorvikTheme::color(role_));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

}  // namespace zorvik::paneui
