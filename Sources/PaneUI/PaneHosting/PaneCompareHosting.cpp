#include "PaneUI/PaneHosting/PaneCompareHosting.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zorvik::paneui {

void CompareDetailController::cancelLoad() {
    if (loadTask_) loadTask_->cancelled = true;
    loadTask_.reset();
}

void CompareDetailController::begin(CompareDetailLoad load) {
    cancelLoad();
    auto task = std::make_shared<LoadTask>();
    loadTask_ = task;
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, task, load = std::move(load)] {
            const auto live = alive.lock();
            if (!live || !*live || task->cancelled) return;
            show(load, [alive, task] {
                const auto live = alive.lock();
                return live && *live && !task->cancelled;
            });
        },
        Qt::QueuedConnection);
}

void CompareDetailController::clear(bool keepingGeneration) {
    if (!keepingGeneration) {
        ++generation_;
        cancelLoad();
    }
    reset();
}

}  // namespace zorvik::paneui
