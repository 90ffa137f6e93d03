#pragma once
// What a job tracker asks of the file-operation queue: short, lock-guarded queries that never
// touch the disk, cancellation, and a wait for a job's end on a thread of the tracker's. `over`
// answers them from the process's queue.

#include "FileKitCore/Operations/EntryState.h"
#include "FileKitCore/Operations/JournalEntry.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Queue/JobProgress.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace zorvik::fileops {
class FileOperationQueue;
struct Journal;
}  // namespace zorvik::fileops

namespace zorvik::commands {

class TrackedQueue {
public:
    virtual ~TrackedQueue();

    // None for a job the queue does not know.
    virtual std::optional<filekitcore::JobState> state(fileops::JobID id) const = 0;
    virtual std::optional<fileops::JobProgress> progress(fileops::JobID id) const = 0;
    virtual std::vector<filekitcore::JournalEntry> needsAttention(fileops::JobID id) const = 0;
    // Null for a job the queue does not know; an ended job's journal is shared, never copied.
    virtual std::shared_ptr<const fileops::Journal> journal(fileops::JobID id) const = 0;
    virtual void cancelJob(fileops::JobID id) = 0;
    virtual void cancelAll() = 0;
    // Blocks until the queue has published the job's end: true then; false at once for a queue
    // that only answers the queries above (the default) or an unknown id, and when `stop` is
    // requested first.
    virtual bool awaitEnd(fileops::JobID id, std::stop_token stop);

    static std::shared_ptr<TrackedQueue> over(std::shared_ptr<fileops::FileOperationQueue> queue);
};

}  // namespace zorvik::commands
