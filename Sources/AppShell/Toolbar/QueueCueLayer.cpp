#include "AppShell/Toolbar/QueueCueLayer.h"

#include "AppShell/Toolbar/QueueIndicatorView.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace zorvik::appshell {

namespace Metrics = paneui::ZorvikTheme::Metrics;
using paneui::ThemeRole;

namespace {

constexpr double cueCornerRadius = 6;
constexpr double cueOutlineWidth = 2;

}  // namespace

QueueCueLayer::QueueCueLayer(QObject* parent) : QObject(parent), animation_(new QVariantAnimation(this)) {
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
}

QueueCueLayer::~QueueCueLayer() = default;

void QueueCueLayer::pulse(QWidget& in) {
    ++pulseCount_;
    animation_->setEasingCurve(QEasingCurve::OutQuad);
    animation_->setDuration(static_cast<int>(std::lround(Metrics::jobPulseDuration * 1000)));
    start(in, Cue::pulse);
}

void QueueCueLayer::flash(QWidget& in) {
    ++flashCount_;
    animation_->setEasingCurve(QEasingCurve::Linear);
    animation_->setDuration(static_cast<int>(std::lround(Metrics::jobFlashDuration * 1000)));
    start(in, Cue::flash);
}

void QueueCueLayer::start(QWidget& in, Cue cue) {
    // The running cue ends first: one cue at a time.
    animation_->stop();
    animation_->disconnect(this);
    cue_ = cue;
    QPointer<QWidget> view(&in);
    connect(animation_, &QVariantAnimation::valueChanged, this, [view] {
        if (view) view->update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this, view] {
        cue_ = Cue::none;
        if (view) view->update();
    });
    animation_->start();
    in.update();
}

QueueCueLayer::Cue QueueCueLayer::running() const {
    return animation_->state() == QAbstractAnimation::Running ? cue_ : Cue::none;
}

void QueueCueLayer::paint(QPainter& painter, const QRectF& bounds) const {
    const Cue cue = running();
    if (cue == Cue::none) return;
    const double t = animation_->currentValue().toDouble();
    const IndicatorLook look = IndicatorLook::current();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (cue == Cue::pulse) {
        // Scale 0.8 → 1.25 about the centre, opacity 1 → 0.
        const double scale = 0.8 + 0.45 * t;
        const QPointF centre = bounds.center();
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        painter.setOpacity(1.0 - t);
        painter.setPen(QPen(look.color(ThemeRole::accent), cueOutlineWidth));
        painter.setBrush(Qt::NoBrush);
        const double inset = cueOutlineWidth / 2;
        painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), cueCornerRadius, cueCornerRadius);
    } else {
        // Opacity 0 → 1 → 0 with the peak at 0.4 of the time.
        painter.setOpacity(t < 0.4 ? t / 0.4 : (1.0 - t) / 0.6);
        QPainterPath path;
        path.addRoundedRect(bounds, cueCornerRadius, cueCornerRadius);
        painter.fillPath(path, look.color(ThemeRole::accentTint));
    }
    painter.restore();
}

}  // namespace zorvik::appshell
