#pragma once
// The job queue popover: a popup of 380 × 320 below the toolbar's "jobs" cell (or wherever it is
// toggled from), closed again by a toggle, by Escape or by a click outside it. A toggle that comes
// less than the reopen guard after a close is ignored, so the click on the cell that closed the
// popup does not open it again at once. Main thread only.
//
// The popup takes the keyboard while it is shown; Escape reaches it and goes through handleKey,
// which closes the popup for a plain Escape from the host, the anchor or the popup window and lets
// every other key and window pass.

#include "AppShell/Toolbar/QueuePopoverActions.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <chrono>
#include <memory>
#include <optional>

class QKeyEvent;
class QWidget;

namespace zorvik::commands {
class JobTracker;
}

namespace zorvik::appshell {

class QueuePopoverView;

class QueuePopoverController final : public QObject {
public:
    static constexpr filekitcore::ClockDuration defaultReopenGuard = std::chrono::milliseconds(250);
    static constexpr QSize contentSize{380, 320};

    // `clock` times the reopen guard and must outlive the controller.
    QueuePopoverController(std::shared_ptr<commands::JobTracker> jobs, QueuePopoverActions actions,
                           filekitcore::ClockDuration reopenGuard, filekitcore::Clock& clock,
                           QObject* parent = nullptr);
    ~QueuePopoverController() override;

    // Toggles below the view's whole rectangle.
    void toggle(QWidget* relativeTo);
    // Toggles below `rect`, given in the view's coordinates.
    void toggle(const QRect& rect, QWidget* view);
    bool isShown() const;
    void close();

    enum class KeyOutcome : std::uint8_t { pass, swallow };
    // `window` is the window the key event belongs to; none for an event without one.
    KeyOutcome handleKey(const QKeyEvent& event, const QWidget* window);

    // The window of the toolbar's host; the toolbar sets it before each toggle.
    void setHostWindow(QWidget* window) { hostWindow_ = window; }
    QWidget* hostWindow() const { return hostWindow_.data(); }
    // The window of the view the popup was last shown from.
    QWidget* anchorWindow() const { return anchorWindow_.data(); }
    std::optional<filekitcore::ClockInstant> lastClose() const { return lastClose_; }

    QWidget& popover() const;
    QueuePopoverView& view() const { return *view_; }

    // Told by the popup.
    void popoverDidClose();

private:
    class Frame;

    filekitcore::ClockDuration reopenGuard_;
    filekitcore::Clock& clock_;
    std::optional<filekitcore::ClockInstant> lastClose_;
    QPointer<QWidget> anchorWindow_;
    QPointer<QWidget> hostWindow_;
    std::unique_ptr<Frame> frame_;
    QueuePopoverView* view_ = nullptr;  // owned by the frame
};

}  // namespace zorvik::appshell
