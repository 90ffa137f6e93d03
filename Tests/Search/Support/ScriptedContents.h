#pragma once
// A file system whose only working operation is reading contents, fed by the test step by step:
// each pull of the content stream waits for the test's next step (a chunk, the end, a failure)
// and counts itself, so a test knows when the scanner has taken a chunk and asks for the next.

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/Writing.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace zorvik::search::testing {

class ScriptedContents final : public filekitcore::FileSystem {
public:
    struct Step {
        std::optional<filekitcore::Block> chunk;  // none: the end
        bool fails = false;
    };

    void give(std::string bytes) { push(Step{filekitcore::Block(bytes.begin(), bytes.end()), false}); }
    void end() { push(Step{std::nullopt, false}); }
    void fail() { push(Step{std::nullopt, true}); }

    // Waits until the stream has been pulled `n` times in all, giving up after `timeout` of real time.
    bool waitForPulls(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pulls_ >= n; });
    }
    int opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

    filekitcore::BlockStream readContents(const filekitcore::FSPath& file) override {
        {
            std::lock_guard lock(mutex_);
            ++opened_;
        }
        return filekitcore::makePullStream<filekitcore::Block>(
            [this, file](std::stop_token stop) -> filekitcore::StreamNext<filekitcore::Block> {
                std::unique_lock lock(mutex_);
                ++pulls_;
                changed_.notify_all();
                if (!changed_.wait(lock, stop, [&] { return !steps_.empty(); })) return std::nullopt;
                Step step = std::move(steps_.front());
                steps_.pop_front();
                if (step.fails) return std::unexpected(filekitcore::AnyError(filekitcore::ReadError::posix(EIO, file)));
                return std::move(step.chunk);
            });
    }

    std::string scheme() const override { return "scripted"; }
    filekitcore::CommitStrategy commitStrategy() const override { return filekitcore::CommitStrategy::writeInPlace; }
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const filekitcore::FSPath&,
                                                                    const filekitcore::FSPath&) override {
        return refused();
    }
    filekitcore::Stream<filekitcore::ListingEvent> list(const filekitcore::FSPath&) override {
        return filekitcore::Stream<filekitcore::ListingEvent>::failed(filekitcore::PosixError(ENOTSUP));
    }
    filekitcore::FSResult<filekitcore::FileItem> stat(const filekitcore::FSPath&) override { return refused(); }
    filekitcore::FSResult<std::int64_t> availableCapacity(const filekitcore::FSPath&) override { return refused(); }
    filekitcore::Stream<filekitcore::FSChange> watch(const filekitcore::FSPath&) override { return {}; }
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const filekitcore::FSPath&) override {
        return refused();
    }
    filekitcore::FSResult<void> copyContents(const filekitcore::FSPath&, const filekitcore::FSPath&,
                                             const filekitcore::ProgressCallback&) override {
        return refused();
    }
    filekitcore::FSResult<void> commit(const filekitcore::FSPath&, const filekitcore::FSPath&, filekitcore::CommitMode,
                                       filekitcore::Durability) override {
        return refused();
    }
    filekitcore::FSResult<void> removeFile(const filekitcore::FSPath&) override { return refused(); }
    filekitcore::FSResult<void> makeDirectory(const filekitcore::FSPath&) override { return refused(); }
    filekitcore::FSResult<void> removeDirectory(const filekitcore::FSPath&) override { return refused(); }
    filekitcore::FSResult<filekitcore::FSPath> trashItem(const filekitcore::FSPath&) override { return refused(); }
    filekitcore::FSResult<void> relocate(const filekitcore::FSPath&, const filekitcore::FSPath&) override {
        return refused();
    }

private:
    static std::unexpected<filekitcore::AnyError> refused() {
        return std::unexpected(filekitcore::AnyError(filekitcore::PosixError(ENOTSUP)));
    }
    void push(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Step> steps_;
    int pulls_ = 0;
    int opened_ = 0;
};

}  // namespace zorvik::search::testing
