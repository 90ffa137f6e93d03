#include "AppShell/Toolbar/QueuePopoverController.h"

#include "AppShell/Toolbar/QueuePopoverView.h"
#include "Commands/Jobs/JobTracker.h"
#include "PaneUI/Keys/KeyTranslator.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::appshell {

using commands::Key;
using commands::KeyChord;
using commands::KeyKind;

class QueuePopoverController::Frame final : public QFrame {
public:
    explicit Frame(QueuePopoverController& owner) : QFrame(nullptr, Qt::Popup), owner_(owner) {
        setObjectName(QStringLiteral("zorv.queue.popover"));
        setFrameShape(QFrame::StyledPanel);
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (owner_.handleKey(*event, window()) == KeyOutcome::swallow) return event->accept();
        // Every other key takes its normal path; a popup's own Escape handling is not wanted here.
        event->ignore();
    }
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        owner_.popoverDidClose();
    }

private:
    QueuePopoverController& owner_;
};

QueuePopoverController::QueuePopoverController(std::shared_ptr<commands::JobTracker> jobs, QueuePopoverActions actions,
                                               filekitcore::ClockDuration reopenGuard, filekitcore::Clock& clock,
                                               QObject* parent)
    : QObject(parent), reopenGuard_(reopenGuard), clock_(clock), frame_(std::make_unique<Frame>(*this)) {
    auto* layout = new QVBoxLayout(frame_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QueuePopoverView(std::move(jobs), std::move(actions), frame_.get());
    layout->addWidget(view_);
    frame_->resize(frame_->sizeHint().expandedTo(contentSize));
}

QueuePopoverController::~QueuePopoverController() {
    // The popup's last hide must not reach a controller that is going away.
    Frame* frame = frame_.release();
    frame->hide();
    delete frame;
}

QWidget& QueuePopoverController::popover() const { return *frame_; }

bool QueuePopoverController::isShown() const { return frame_->isVisible(); }

void QueuePopoverController::close() { frame_->close(); }

void QueuePopoverController::toggle(QWidget* relativeTo) {
    if (relativeTo) toggle(relativeTo->rect(), relativeTo);
}

void QueuePopoverController::toggle(const QRect& rect, QWidget* view) {
    if (isShown()) return close();
    if (lastClose_ && clock_.now() - *lastClose_ < reopenGuard_) return;
    if (!view) return;
    anchorWindow_ = view->window();

    // Below the rectangle, centred on it, kept on the screen.
    const QSize size = frame_->size();
    QPoint topLeft = view->mapToGlobal(QPoint(rect.center().x() - size.width() / 2, rect.bottom() + 1));
    if (QScreen* screen = view->screen()) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    frame_->move(topLeft);
    frame_->show();
}

void QueuePopoverController::popoverDidClose() {
    if (!frame_) return;
    lastClose_ = clock_.now();
}

QueuePopoverController::KeyOutcome QueuePopoverController::handleKey(const QKeyEvent& event, const QWidget* window) {
    const std::optional<KeyChord> chord = paneui::KeyTranslator::chord(event);
    if (!chord) return KeyOutcome::pass;
    const bool foreign = window == nullptr ||
                         (window != hostWindow_.data() && window != anchorWindow_.data() && window != frame_.get());
    if (*chord == KeyChord(Key::named(KeyKind::escape)) && isShown() && !foreign) {
        close();
        return KeyOutcome::swallow;
    }
    return KeyOutcome::pass;
}

}  // namespace zorvik::appshell
