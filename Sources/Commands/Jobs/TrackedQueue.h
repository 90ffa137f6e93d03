#pragma once
// What a job tracker asks of the file-operation queue: short, lock-guarded queries that never
// touch the disk, and cancellation. `over` answers them from the process's queue.

#include "FileKitCore/Operations/EntryState.h"
#include "FileKitCore/Operations/JournalEntry.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Queue/JobProgress.h"

#include <memory>
#include <optional>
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
    virtual std::optional<fileops::Journal> journal(fileops::JobID id) const = 0;
    virtual void cancelJob(fileops::JobID id) = 0;
    virtual void cancelAll() = 0;

    static std::shared_ptr<TrackedQueue> over(std::shared_ptr<fileops::FileOperationQueue> queue);
};

}  // namespace zorvik::commands
