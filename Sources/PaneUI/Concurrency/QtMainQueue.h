#pragma once
// The main queue over the Qt event loop: posted functions run on the thread that made the queue
// (the GUI thread), in posting order, as queued calls.

#include "FileKitCore/Concurrency/MainQueue.h"

#include <memory>
#include <mutex>

class QObject;

namespace zorvik::paneui {

class QtMainQueue final : public filekitcore::MainQueue {
public:
    // Make it on the GUI thread, after the application object.
    QtMainQueue();
    ~QtMainQueue() override;

    // Thread-safe. Functions still queued when the queue goes away are dropped, and so are those
    // posted while it goes.
    void post(std::function<void()> fn) override;

private:
    std::mutex mutex_;
    bool closed_ = false;
    std::unique_ptr<QObject> context_;
};

}  // namespace zorvik::paneui
