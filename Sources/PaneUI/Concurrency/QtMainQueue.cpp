#include "PaneUI/Concurrency/QtMainQueue.h"

#include <QMetaObject>
#include <QObject>

namespace zorvik::paneui {

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // Dropping the queued functions can release the last owner of an object whose workers still
    // post here while it goes; those posts are dropped as well.
    context_.reset();
}

void QtMainQueue::post(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    if (closed_) {
        lock.unlock();
        return;  // `fn` goes with this frame, outside the lock
    }
    QMetaObject::invokeMethod(context_.get(), [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

}  // namespace zorvik::paneui
