#include "PaneUI/PaneCovers/PaneCardView.h"

#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::paneui {

double PaneCardBorder::lineWidthFor(bool active, bool source, bool increaseContrast) {
    return (active || source ? 2.0 : 1.0) + (increaseContrast ? 1.0 : 0.0);
}

PaneCardBorder PaneCardBorder::make(const QSizeF& bounds, double bandBottom, const std::optional<QRectF>& selectedTab,
                                    bool active, bool source, bool increaseContrast) {
    PaneCardBorder b;
    b.lineWidth = lineWidthFor(active, source, increaseContrast);
    const double h = b.lineWidth / 2;
    b.left = h;
    b.right = bounds.width() - h;
    b.bottom = bounds.height() - h;
    // The top edge runs along the lower edge of the head band, never above the card.
    b.top = std::max(h, std::min(bandBottom, bounds.height()) - h);
    if (b.right <= b.left || b.top > b.bottom) return b;
    b.radius = std::max(0.0, std::min({(b.bottom - b.top) / 2, (b.right - b.left) / 2, PaneCardView::cornerRadius - h}));
    if (selectedTab) {
        const double start = std::max(selectedTab->left(), b.left);
        const double end = std::min(selectedTab->right(), b.right);
        if (end > start) b.opening = std::pair{start, end};
    }
    const double r = b.radius;
    QPainterPath& p = b.path;
    p.moveTo(b.opening ? b.opening->first : b.left, b.top);
    if (b.opening) p.lineTo(b.left, b.top);
    p.lineTo(b.left, b.bottom - r);
    p.arcTo(QRectF(b.left, b.bottom - 2 * r, 2 * r, 2 * r), 180, 90);
    p.lineTo(b.right - r, b.bottom);
    p.arcTo(QRectF(b.right - 2 * r, b.bottom - 2 * r, 2 * r, 2 * r), 270, 90);
    p.lineTo(b.right, b.top);
    if (b.opening) {
        p.lineTo(b.opening->second, b.top);
    } else {
        p.closeSubpath();
    }
    return b;
}

// Draws the border and the bars over the content.
class PaneCardView::Overlay final : public QWidget {
public:
    explicit Overlay(PaneCardView& card) : QWidget(&card), card_(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PaneCardBorder border = card_.border();
        if (!border.path.isEmpty()) {
            QPen pen(card_.isActive_   ? ZorvikTheme::color(ThemeRole::accentEdge)
                     : card_.isSource_ ? ZorvikTheme::paneSourceBorder()
                                       : ZorvikTheme::color(ThemeRole::boundaryEdge));
            pen.setWidthF(border.lineWidth);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(border.path);
        }
        painter.setPen(Qt::NoPen);
        const QColor bar = ZorvikTheme::color(ThemeRole::tabWriteProtectedEdge);
        for (const QRectF& rect : card_.drawnProtectedEdgeRects()) painter.fillRect(rect, bar);
    }

private:
    PaneCardView& card_;
};

PaneCardView::PaneCardView(QWidget* content, QWidget* headBottom, ThemeRole surface, QWidget* parent)
    : QWidget(parent), content_(content), surface_(surface), overlay_(nullptr) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(contentInset, contentInset, contentInset, contentInset);
    layout->setSpacing(0);
    layout->addWidget(content_);
    overlay_ = new Overlay(*this);
    overlay_->raise();
    setHeadBottom(headBottom);
    recolour();
    QPointer<PaneCardView> weak(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (weak) weak->update();
    });
}

PaneCardView::~PaneCardView() = default;

bool PaneCardView::increaseContrast() const {
    return increaseContrastReader ? increaseContrastReader() : paneui::increaseContrast();
}

void PaneCardView::recolour() {
    ++recolourCount_;
    update();
    overlay_->update();
}

void PaneCardView::setActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    recolour();
}

void PaneCardView::setSource(bool source) {
    if (source == isSource_) return;
    isSource_ = source;
    recolour();
}

void PaneCardView::setSelectedTabFrame(std::optional<QRectF> frame) {
    if (frame == selectedTabFrame_) return;
    selectedTabFrame_ = frame;
    overlay_->update();
}

void PaneCardView::setProtectedEdgeSpans(std::vector<std::pair<double, double>> spans) {
    if (spans == protectedEdgeSpans_) return;
    protectedEdgeSpans_ = std::move(spans);
    overlay_->update();
}

void PaneCardView::setHeadBottom(QWidget* headBottom) {
    if (headBottom_) headBottom_->removeEventFilter(this);
    headBottom_ = headBottom;
    if (headBottom_) headBottom_->installEventFilter(this);
    update();
    overlay_->update();
}

double PaneCardView::headBandBottom() const {
    if (!headBottom_ || !headBottom_->isVisible()) return contentInset;
    return headBottom_->mapTo(this, QPoint(0, headBottom_->height())).y();
}

ThemeRole PaneCardView::borderRole() const {
    return isActive_ ? ThemeRole::accentEdge : ThemeRole::boundaryEdge;
}

PaneCardBorder PaneCardView::border() const {
    return PaneCardBorder::make(QSizeF(size()), headBandBottom(), selectedTabFrame_, isActive_, isSource_,
                                increaseContrast());
}

std::vector<QRectF> PaneCardView::drawnProtectedEdgeRects() const {
    const double thickness = increaseContrast() ? 3 : 2;
    const double bandBottom = headBandBottom();
    std::vector<QRectF> rects;
    rects.reserve(protectedEdgeSpans_.size());
    for (const auto& [lower, upper] : protectedEdgeSpans_) {
        rects.emplace_back(lower, bandBottom - thickness, upper - lower, thickness);
    }
    return rects;
}

void PaneCardView::reapplyContrast() { recolour(); }

void PaneCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(surface);
    painter.fillRect(rect(), ZorvikTheme::color(surface_));
    painter.fillRect(QRectF(0, 0, width(), headBandBottom()), ZorvikTheme::color(ThemeRole::tabStripBackground));
}

void PaneCardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
    overlay_->raise();
}

void PaneCardView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) recolour();
}

bool PaneCardView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == headBottom_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        update();
        overlay_->update();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zorvik::paneui
