#include "PaneUI/Widgets/FirstShow.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace zorvik::paneui {

namespace {

// Runs its work on the first show of the widget it watches, then goes.
class FirstShowWatcher final : public QObject {
public:
    FirstShowWatcher(QWidget& widget, std::function<void()> work)
        : QObject(&widget), widget_(&widget), work_(std::move(work)) {
        widget.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Show && work_) {
            widget_->removeEventFilter(this);
            std::exchange(work_, nullptr)();
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> work_;
};

}  // namespace

void onFirstShow(QWidget& widget, std::function<void()> work) {
    if (!work) return;
    if (widget.isVisible()) return work();
    new FirstShowWatcher(widget, std::move(work));
}

}  // namespace zorvik::paneui
