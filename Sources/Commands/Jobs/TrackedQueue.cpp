#include "Commands/Jobs/TrackedQueue.h"

#include "FileOps/Engine/Journal.h"
#include "FileOps/Queue/FileOperationQueue.h"

namespace zorvik::commands {

TrackedQueue::~TrackedQueue() = default;

bool TrackedQueue::awaitEnd(fileops::JobID, std::stop_token) { return false; }

namespace {

class ProcessQueue final : public TrackedQueue {
public:
    explicit ProcessQueue(std::shared_ptr<fileops::FileOperationQueue> queue) : queue_(std::move(queue)) {}

    std::optional<filekitcore::JobState> state(fileops::JobID id) const override { return queue_->state(id); }
    std::optional<fileops::JobProgress> progress(fileops::JobID id) const override { return queue_->progress(id); }
    std::vector<filekitcore::JournalEntry> needsAttention(fileops::JobID id) const override {
        return queue_->needsAttention(id);
    }
    std::shared_ptr<const fileops::Journal> journal(fileops::JobID id) const override { return queue_->journal(id); }
    void cancelJob(fileops::JobID id) override { queue_->cancelJob(id); }
    void cancelAll() override { queue_->cancelAll(); }
    bool awaitEnd(fileops::JobID id, std::stop_token stop) override {
        return queue_ && queue_->awaitCompletion(id, std::move(stop)).has_value();
    }

private:
    std::shared_ptr<fileops::FileOperationQueue> queue_;
};

}  // namespace

std::shared_ptr<TrackedQueue> TrackedQueue::over(std::shared_ptr<fileops::FileOperationQueue> queue) {
    return std::make_shared<ProcessQueue>(std::move(queue));
}

}  // namespace zorvik::commands
