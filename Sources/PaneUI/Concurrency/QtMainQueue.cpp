#include "PaneUI/Concurrency/QtMainQueue.h"

#include <QMetaObject>
#include <QObject>

namespace zorvik::paneui {

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(context_.get(), [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

}  // namespace zorvik::paneui
