#pragma once
// Shows where an accepted job went: it is announced to assistive technologies ("Kopieren
// gestartet" …), and a chip flies from the rows the job came from to the job queue indicator,
// which answers with a pulse. With reduced motion the indicator flashes instead of a flight; over
// a window that is not shown it only pulses. A transfer refused because it already runs gives the
// cue alone. At most one flight is under way: a new one ends the previous at once, and the
// previous flight's completion then does nothing. Every missing piece (no window, no geometry, a
// vanished indicator) ends quietly. Main thread only.
//
// The chip is an overlay child of the window's content, raised above it and transparent for the
// mouse. The steps that animate, read the desktop or reach assistive technologies are stored
// operations; the defaults are the application's behaviour and tests replace them.

#include "Commands/Jobs/TrackedActivity.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace zorvik::appshell {

class FlightChipView;
class QueueIndicatorItemView;

class JobLaunchFlight final : public QObject {
public:
    // Where a flight starts and ends, in the coordinates of `window`: the widget the chip flies
    // over (the main window's content).
    struct Geometry {
        QWidget* window = nullptr;
        QRect origin;  // the rows the job came from
        QRect target;  // the queue indicator's cell
    };

    explicit JobLaunchFlight(QueueIndicatorItemView* indicator, QObject* parent = nullptr);
    ~JobLaunchFlight() override;

    // Whether a flight may be shown over the window; by default whether it is visible.
    std::function<bool(QWidget* window)> canFly;
    // Puts the chip over the window; by default as a raised child of it.
    std::function<void(FlightChipView& chip, QWidget& window)> attach;
    // Takes the chip away at once; by default hides it, unparents it and deletes it later.
    std::function<void(FlightChipView& chip)> detach;
    // Whether the desktop asks for less motion, read at each call.
    std::function<bool()> reduceMotion;
    // The window announcements are posted on; by default none.
    std::function<QWidget*()> window;
    // Posts an announcement; by default (see defaultAnnounce) through the indicator's
    // accessibility.
    std::function<void(const QString& text)> announce;
    // Where the flight for a job starts and ends; by default none.
    std::function<std::optional<Geometry>(const commands::JobAccepted&)> geometry;
    // Moves the chip to the target within `seconds`, then calls `completion` once, in a later turn
    // of the event loop; by default an eased animation that also fades the chip to 0.55.
    std::function<void(FlightChipView& chip, const QRect& target, double seconds, std::function<void()> completion)>
        animate;

    void accepted(const commands::JobAccepted& job);
    void duplicateRefused();

    static QString announcement(commands::JobAcceptedKind kind);

    // The chip of the flight under way; null when none runs.
    FlightChipView* overlayForTesting() const;
    QueueIndicatorItemView* indicator() const;

private:
    void fly(const commands::JobAccepted& job, const Geometry& geometry);
    void endFlight();
    void pulse();
    void flash();
    void defaultAnnounce(const QString& text);

    QPointer<QueueIndicatorItemView> indicator_;
    QPointer<FlightChipView> chip_;
};

}  // namespace zorvik::appshell
