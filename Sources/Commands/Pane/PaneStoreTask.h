#pragma once
// Internal to the pane store: a cancellable piece of work and the way back to the main thread.

#include "Commands/ArchiveBook.h"
#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Registers a local archive file again on `pool` and, back on the main thread unless the store is
// gone, lands in the folder `inside` of it, or, when that fails, in the folder holding the file
// with the cursor on it (`land(store, location, cursorName)`, only while `stillHere(store)`). A
// file that is not local cannot be registered where it lies. The book keeps the new archive open
// until the landing is done, then sweeps; `finish(store)` runs last, also after a cancellation.
template <class StillHere, class Land, class Finish>
void reopenArchiveFile(filekitcore::WorkerPool& pool, const filekitcore::TaskContext& context,
                       std::shared_ptr<ArchiveRegistry> registry, filekitcore::FSPath file,
                       std::vector<std::string> inside, filekitcore::MainQueue& queue, std::weak_ptr<PaneStore> weak,
                       StillHere stillHere, Land land, Finish finish) {
    using namespace filekitcore;
    pool.submit(context, [registry = std::move(registry), file = std::move(file), inside = std::move(inside), &queue,
                          weak = std::move(weak), stillHere, land, finish] {
        FSResult<ArchiveID> registered = std::unexpected(AnyError(PosixError(ENOTSUP)));
        if (file.isLocal() && registry) registered = registry->registerArchive(file, file.posix(), std::nullopt);
        postToStore(queue, weak, [registered, file, inside, stillHere, land, finish](PaneStore& store) {
            const auto& book = store.archives();
            if (registered) {
                const ArchiveID id = *registered;
                book->beginOpening(id);
                book->noteOrigin(id, file, std::nullopt);
                if (stillHere(store)) land(store, FSLocation(FSPath(FSEndpoint::archive(id), inside, true)), std::nullopt);
                book->endOpening(id);
                book->sweep();
            } else if (!registered.error().isCancellation()) {
                if (stillHere(store)) land(store, FSLocation(file.parent().value_or(file)), file.lastComponent());
                if (book) book->sweep();
            }
            finish(store);
        });
    });
}

}  // namespace pane_detail
}  // namespace zorvik::commands
