#include "FileOps/Planning/PartedExamination.h"

#include "FileKitCore/Concurrency/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>

namespace zorvik::fileops {

using filekitcore::FileItem;
using filekitcore::FSPath;

struct PartedExamination::State {
    State(filekitcore::EntryBatches& b, FSPath f, std::vector<std::string> n, std::size_t p)
        : batches(b), folder(std::move(f)), names(std::move(n)), parts(p), items(names.size()) {}

    // Examines parts until none is left unclaimed. A helper that starts after the caller has
    // taken every part touches nothing but the counter.
    void work() {
        for (;;) {
            const std::size_t part = next.fetch_add(1, std::memory_order_relaxed);
            if (part >= parts) return;
            const std::size_t first = names.size() * part / parts;
            const std::size_t end = names.size() * (part + 1) / parts;
            std::vector<std::string> own(std::make_move_iterator(names.begin() + first),
                                         std::make_move_iterator(names.begin() + end));
            if (auto found = batches.statEntries(folder, own))
                std::move(found->begin(), found->end(), items.begin() + first);
            std::lock_guard lock(mutex);
            if (++done == parts) finished.notify_all();
        }
    }

    filekitcore::EntryBatches& batches;
    const FSPath folder;
    std::vector<std::string> names;
    const std::size_t parts;
    std::vector<std::optional<FileItem>> items;  // each part writes its own range
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;  // guarded by mutex
};

PartedExamination::PartedExamination(filekitcore::EntryBatches& batches, FSPath folder, std::vector<std::string> names) {
    const std::size_t parts = std::clamp<std::size_t>(names.size() / kNamesPerPart, 1, kMostParts);
    shared_ = std::make_shared<State>(batches, std::move(folder), std::move(names), parts);
    for (std::size_t helper = 0; helper < parts; ++helper)
        filekitcore::WorkerPool::general().submit([shared = shared_] { shared->work(); });
}

std::vector<std::optional<FileItem>> PartedExamination::finish() {
    auto shared = std::move(shared_);
    shared->work();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->parts; });
    return std::move(shared->items);
}

}  // namespace zorvik::fileops
