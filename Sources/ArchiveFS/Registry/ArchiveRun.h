#pragma once
// One indexing run of the registry: a job on the indexing pool with a stop source of its own and
// a result that any number of callers wait for. Internal to the registry.

#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace zorvik::archivefs {

struct ArchiveRegistry::Run {
    using Result = std::expected<ArchiveIndexRef, filekitcore::AnyError>;

    filekitcore::TaskContext context = filekitcore::TaskContext::makeRoot();
    std::mutex mutex;
    std::condition_variable_any ended;
    std::optional<Result> result;

    void cancel() const { context.requestStop(); }
    bool isCancelled() const { return context.stopRequested(); }
    void finish(Result r) {
        {
            std::lock_guard lock(mutex);
            result = std::move(r);
        }
        ended.notify_all();
    }
};

}  // namespace zorvik::archivefs
