#include "AppShell/Toolbar/QueueIndicatorItemView.h"

#include "AppShell/Toolbar/QueueCueLayer.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QPainter>

#include <cmath>

namespace zorvik::appshell {

namespace {

const int idleSide = static_cast<int>(paneui::ZorvikTheme::Metrics::toolbarIconSize);

}  // namespace

QueueIndicatorItemView::QueueIndicatorItemView(commands::QueueIndicatorModel model, QWidget* parent)
    : QWidget(parent), view_{model}, cueLayer_(new QueueCueLayer(this)) {
    setAccessibleName(QStringLiteral("Aufträge"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(QueueIndicatorView::frameSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QueueIndicatorItemView::~QueueIndicatorItemView() = default;

void QueueIndicatorItemView::setModel(commands::QueueIndicatorModel model) {
    view_ = QueueIndicatorView{model};
    ++rebuilds_;
    update();
}

void QueueIndicatorItemView::reapplyAppearance() {
    view_ = QueueIndicatorView{view_.model};
    ++rebuilds_;
    update();
}

void QueueIndicatorItemView::setIdleInk(paneui::ThemeRole role) {
    if (idleInk_ == role) return;
    idleInk_ = role;
    update();
}

QRect QueueIndicatorItemView::idleSymbolRect() const {
    return {(width() - idleSide) / 2, (height() - idleSide) / 2, idleSide, idleSide};
}

void QueueIndicatorItemView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const IndicatorLook look = IndicatorLook::current();
    if (idleSymbolShown()) {
        const QRect symbol = idleSymbolRect();
        painter.drawPixmap(symbol.topLeft(), paneui::SymbolImages::tinted("tray", symbol.size(), look.color(idleInk_),
                                                                          devicePixelRatioF()));
    }
    // The drawn view keeps its fixed frame, centred vertically across the full width.
    const QRectF frame(0, std::floor((height() - QueueIndicatorView::frameSize.height()) / 2.0), width(),
                       QueueIndicatorView::frameSize.height());
    view_.paint(painter, frame, look);
    cueLayer_->paint(painter, rect());
}

}  // namespace zorvik::appshell
