#include "PaneUI/Palette/PaletteShadowView.h"

#include "PaneUI/Palette/PaletteBlur.h"
#include "PaneUI/Palette/PaletteSurfaceMetrics.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvik::paneui {

namespace {

namespace M = PaletteSurfaceMetrics;

// Three box passes come close to a Gaussian; the blur radius is about two standard deviations.
int boxHalfWidth() {
    const double sigma = M::shadowBlurRadius / 2;
    const double width = std::sqrt(4 * sigma * sigma + 1);
    return std::max(1, static_cast<int>(std::lround((width - 1) / 2)));
}

QRectF cardInShadow(const QSize& card) {
    return QRectF(M::shadowMargin, M::shadowMargin, card.width(), card.height());
}

}  // namespace

PaletteShadowView::PaletteShadowView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void PaletteShadowView::placeAround(const QRect& card) {
    card_ = card;
    setGeometry(card.adjusted(-M::shadowMargin, -M::shadowMargin, M::shadowMargin, M::shadowMargin));
    if (maskSize_ != card.size()) {
        maskSize_ = card.size();
        mask_ = {};
        shadow_ = {};
    }
    update();
}

void PaletteShadowView::refresh() {
    const QColor color = ZorvikTheme::paletteShadow().toRgb();
    if (color != color_) {
        color_ = color;
        shadow_ = {};
    }
    update();
}

void PaletteShadowView::rebuildImage() {
    if (maskSize_.isEmpty()) return;
    if (mask_.isNull()) {
        const QSize size = maskSize_ + QSize(2 * M::shadowMargin, 2 * M::shadowMargin);
        QImage caster(size, QImage::Format_Alpha8);
        caster.fill(0);
        {
            QPainter painter(&caster);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawRoundedRect(cardInShadow(maskSize_).translated(0, M::shadowOffsetY), M::cornerRadius,
                                    M::cornerRadius);
        }
        const int w = size.width();
        const int h = size.height();
        std::vector<int> values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            const uchar* line = caster.constScanLine(y);
            for (int x = 0; x < w; ++x) values[static_cast<std::size_t>(y * w + x)] = line[x];
        }
        const int r = boxHalfWidth();
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(values, w, h, r, true);
            boxBlur(values, w, h, r, false);
        }
        mask_ = QImage(size, QImage::Format_Alpha8);
        for (int y = 0; y < h; ++y) {
            uchar* line = mask_.scanLine(y);
            for (int x = 0; x < w; ++x) line[x] = static_cast<uchar>(values[static_cast<std::size_t>(y * w + x)]);
        }
    }
    shadow_ = QImage(mask_.size(), QImage::Format_ARGB32_Premultiplied);
    shadow_.fill(Qt::transparent);
    QPainter painter(&shadow_);
    painter.drawImage(0, 0, mask_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shadow_.rect(), color_);
}

void PaletteShadowView::paintEvent(QPaintEvent*) {
    if (maskSize_.isEmpty()) return;
    if (shadow_.isNull()) rebuildImage();
    QPainter painter(this);
    // The ring between the grown bounds and the rounded card: the card itself stays untouched.
    QPainterPath cut;
    cut.setFillRule(Qt::OddEvenFill);
    cut.addRect(QRectF(rect()));
    cut.addRoundedRect(cardInShadow(maskSize_), M::cornerRadius, M::cornerRadius);
    painter.setClipPath(cut);
    painter.drawImage(0, 0, shadow_);
}

void PaletteShadowView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
}

}  // namespace zorvik::paneui
