#include "AppShell/Toolbar/JobLaunchFlight.h"

#include "AppShell/Toolbar/FlightChipView.h"
#include "AppShell/Toolbar/QueueCueLayer.h"
#include "AppShell/Toolbar/QueueIndicatorItemView.h"
#include "PaneUI/Themes/DesktopSettings.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

#include <cmath>

namespace zorvik::appshell {

using commands::JobAccepted;
using commands::JobAcceptedKind;
namespace Metrics = paneui::ZorvikTheme::Metrics;

namespace {

constexpr double flightOpacity = 0.55;

void defaultAnimate(FlightChipView& chip, const QRect& target, double seconds, std::function<void()> completion) {
    const int duration = static_cast<int>(std::lround(seconds * 1000));
    auto* effect = new QGraphicsOpacityEffect(&chip);
    effect->setOpacity(1.0);
    chip.setGraphicsEffect(effect);

    // The group belongs to the chip: a chip taken away early takes its animation along, and the
    // completion never runs for it.
    auto* group = new QParallelAnimationGroup(&chip);
    auto* move = new QPropertyAnimation(&chip, "geometry", group);
    move->setDuration(duration);
    move->setEndValue(target);
    move->setEasingCurve(QEasingCurve::InOutQuad);
    auto* fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setDuration(duration);
    fade->setEndValue(flightOpacity);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    group->addAnimation(move);
    group->addAnimation(fade);
    QObject::connect(group, &QAbstractAnimation::finished, group, [group, completion = std::move(completion)] {
        // A later turn of the event loop, so the completion may take the chip away.
        QMetaObject::invokeMethod(group->parent(), completion, Qt::QueuedConnection);
    });
    group->start();
}

}  // namespace

JobLaunchFlight::JobLaunchFlight(QueueIndicatorItemView* indicator, QObject* parent)
    : QObject(parent), indicator_(indicator) {
    canFly = [](QWidget* window) { return window != nullptr && window->isVisible(); };
    attach = [](FlightChipView& chip, QWidget& window) {
        chip.setParent(&window);
        chip.raise();
        chip.show();
    };
    detach = [](FlightChipView& chip) {
        chip.hide();
        chip.setParent(nullptr);
        chip.deleteLater();
    };
    reduceMotion = [] { return paneui::DesktopSettings::reducesMotion(); };
    window = [] { return nullptr; };
    announce = [flight = QPointer<JobLaunchFlight>(this)](const QString& text) {
        if (flight) flight->defaultAnnounce(text);
    };
    geometry = [](const JobAccepted&) { return std::nullopt; };
    animate = defaultAnimate;
}

JobLaunchFlight::~JobLaunchFlight() {
    if (chip_) delete chip_.data();
}

QueueIndicatorItemView* JobLaunchFlight::indicator() const { return indicator_.data(); }

QString JobLaunchFlight::announcement(JobAcceptedKind kind) {
    switch (kind) {
    case JobAcceptedKind::copy: return QStringLiteral("Kopieren gestartet");
    case JobAcceptedKind::move: return QStringLiteral("Verschieben gestartet");
    case JobAcceptedKind::trash: return QStringLiteral("In den Papierkorb gestartet");
    case JobAcceptedKind::delete_: return QStringLiteral("Löschen gestartet");
    case JobAcceptedKind::sync: return QStringLiteral("Abgleichen gestartet");
    }
    return {};
}

void JobLaunchFlight::accepted(const JobAccepted& job) {
    if (announce) announce(announcement(job.kind));
    const std::optional<Geometry> where = geometry ? geometry(job) : std::nullopt;
    if (!where) return;
    if (reduceMotion && reduceMotion()) return flash();
    if (canFly && canFly(where->window) && where->window) return fly(job, *where);
    pulse();
}

void JobLaunchFlight::duplicateRefused() {
    if (reduceMotion && reduceMotion()) return flash();
    pulse();
}

void JobLaunchFlight::fly(const JobAccepted& job, const Geometry& where) {
    endFlight();
    const int side = static_cast<int>(Metrics::jobFlightChipSize);
    const QPointF from = QRectF(where.origin).center();
    const QRect frame(where.origin.left() + 4, static_cast<int>(std::lround(from.y())) - side / 2, side, side);
    auto* chip = new FlightChipView(job.originIsFolder, job.count, frame);
    if (attach) attach(*chip, *where.window);
    chip_ = chip;

    const QPointF to = QRectF(where.target).center();
    const QRect target(static_cast<int>(std::lround(to.x())) - 7, static_cast<int>(std::lround(to.y())) - 7, 14, 14);
    auto completion = [flight = QPointer<JobLaunchFlight>(this), own = QPointer<FlightChipView>(chip)] {
        if (!flight || !own || flight->chip_ != own) return;  // gone, or overtaken by a newer flight
        flight->endFlight();
        flight->pulse();
    };
    if (animate) animate(*chip, target, Metrics::jobFlightDuration, std::move(completion));
}

void JobLaunchFlight::endFlight() {
    FlightChipView* chip = chip_.data();
    chip_.clear();
    if (chip && detach) detach(*chip);
}

void JobLaunchFlight::pulse() {
    if (indicator_) indicator_->cueLayer().pulse(*indicator_);
}

void JobLaunchFlight::flash() {
    if (indicator_) indicator_->cueLayer().flash(*indicator_);
}

void JobLaunchFlight::defaultAnnounce(const QString& text) {
    QWidget* shown = window ? window() : nullptr;
    if (!shown || !shown->isVisible()) return;
    // Screen readers read an alert on the indicator, whose description carries the text; without
    // an indicator the window carries it.
    QWidget* speaker = indicator_ ? static_cast<QWidget*>(indicator_.data()) : shown;
    speaker->setAccessibleDescription(text);
    QAccessibleEvent alert(speaker, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

FlightChipView* JobLaunchFlight::overlayForTesting() const { return chip_.data(); }

}  // namespace zorvik::appshell
