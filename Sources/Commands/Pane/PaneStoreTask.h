#pragma once
// Internal to the pane store: a cancellable piece of work and the way back to the main thread.

#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <memory>
#include <utility>

namespace zorvik::commands {

struct PaneStore::Task {
    filekitcore::TaskContext context = filekitcore::TaskContext::makeRoot();

    void cancel() const { context.requestStop(); }
    bool isCancelled() const { return context.stopRequested(); }
};

namespace pane_detail {

// Runs `fn` on the main thread with the store, unless the store is gone by then.
template <class F>
void postToStore(filekitcore::MainQueue& queue, std::weak_ptr<PaneStore> weak, F fn) {
    queue.post([weak = std::move(weak), fn = std::move(fn)]() mutable {
        if (auto store = weak.lock()) fn(*store);
    });
}

}  // namespace pane_detail
}  // namespace zorvik::commands
