#pragma once
// An in-memory folder tree for the walker's tests: items with any ids, flags and names (also
// names a real file system never hands out), listings scripted per folder, and folders whose
// listing hangs, ignoring every stop, until the test releases them — as a dead mount does.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/Writing.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik::search::testing {

class FakeTree final : public filekitcore::FileSystem {
public:
    using FSPath = filekitcore::FSPath;
    using FileItem = filekitcore::FileItem;

    struct Listing {
        std::vector<filekitcore::ListingEvent> events;
        std::optional<filekitcore::AnyError> failure;  // after the events
    };

    static FileItem folder(std::string name, std::uint64_t ino, std::int32_t dev = 1) {
        FileItem item;
        item.id = filekitcore::FileID::inode(dev, ino);
        item.name = std::move(name);
        item.kind = filekitcore::FileKind::directory;
        return item;
    }
    static FileItem file(std::string name, std::uint64_t ino, std::int64_t size = 0) {
        FileItem item;
        item.id = filekitcore::FileID::inode(1, ino);
        item.name = std::move(name);
        item.kind = filekitcore::FileKind::file;
        item.logicalSize = size;
        return item;
    }

    // `path` answers stat with `item`.
    void put(const std::string& path, FileItem item) {
        std::lock_guard lock(mutex_);
        items_[path] = std::move(item);
    }
    // `path` lists `children` in one batch and a summary.
    void folderWith(const std::string& path, std::vector<FileItem> children, std::int64_t skipped = 0) {
        script(path, Listing{{filekitcore::ListingEvent::batch(std::move(children)),
                              filekitcore::ListingEvent::end(filekitcore::ListingSummary({}, skipped))},
                             std::nullopt});
    }
    void script(const std::string& path, Listing listing) {
        std::lock_guard lock(mutex_);
        listings_[path] = std::move(listing);
    }
    // Listings of `path` hang until release(); they do not look at stop requests.
    void hang(const std::string& path) {
        std::lock_guard lock(mutex_);
        hung_.insert(path);
    }
    void resolve(const std::string& path, const std::string& to) {
        std::lock_guard lock(mutex_);
        resolved_[path] = to;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits until `n` listings hang at once, giving up after `timeout` of real time.
    bool waitForHanging(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return hanging_ >= n; });
    }
    // Waits until no listing hangs any longer.
    bool waitForNoneHanging(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return hanging_ == 0; });
    }
    std::vector<filekitcore::RemoteRequestLane> lanesSeen() const {
        std::lock_guard lock(mutex_);
        return lanes_;
    }
    std::vector<std::string> listed() const {
        std::lock_guard lock(mutex_);
        return listed_;
    }

    filekitcore::Stream<filekitcore::ListingEvent> list(const FSPath& folder) override {
        const std::string key = folder.posix();
        std::unique_lock lock(mutex_);
        lanes_.push_back(filekitcore::currentRequestLane());
        listed_.push_back(key);
        if (hung_.contains(key)) {
            ++hanging_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            --hanging_;
            changed_.notify_all();
        }
        auto found = listings_.find(key);
        if (found == listings_.end()) {
            return filekitcore::Stream<filekitcore::ListingEvent>::failed(filekitcore::PosixError(ENOENT));
        }
        auto [stream, continuation] = filekitcore::makeStream<filekitcore::ListingEvent>();
        for (const auto& event : found->second.events) continuation.yield(event);
        if (found->second.failure) {
            continuation.finish(*found->second.failure);
        } else {
            continuation.finish();
        }
        return std::move(stream);
    }
    filekitcore::FSResult<FileItem> stat(const FSPath& path) override {
        std::lock_guard lock(mutex_);
        auto found = items_.find(path.posix());
        if (found == items_.end()) return std::unexpected(filekitcore::AnyError(filekitcore::PosixError(ENOENT)));
        return found->second;
    }
    filekitcore::FSResult<FSPath> resolvedPath(const FSPath& path) override {
        std::lock_guard lock(mutex_);
        auto found = resolved_.find(path.posix());
        if (found == resolved_.end()) return path;
        return FSPath(path.endpoint(), found->second);
    }

    std::string scheme() const override { return "fake"; }
    filekitcore::CommitStrategy commitStrategy() const override { return filekitcore::CommitStrategy::writeInPlace; }
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const FSPath&, const FSPath&) override {
        return refused();
    }
    filekitcore::FSResult<std::int64_t> availableCapacity(const FSPath&) override { return refused(); }
    filekitcore::BlockStream readContents(const FSPath&) override {
        return filekitcore::BlockStream::failed(filekitcore::PosixError(ENOTSUP));
    }
    filekitcore::Stream<filekitcore::FSChange> watch(const FSPath&) override { return {}; }
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const FSPath&) override { return refused(); }
    filekitcore::FSResult<void> copyContents(const FSPath&, const FSPath&, const filekitcore::ProgressCallback&) override {
        return refused();
    }
    filekitcore::FSResult<void> commit(const FSPath&, const FSPath&, filekitcore::CommitMode,
                                       filekitcore::Durability) override {
        return refused();
    }
    filekitcore::FSResult<void> removeFile(const FSPath&) override { return refused(); }
    filekitcore::FSResult<void> makeDirectory(const FSPath&) override { return refused(); }
    filekitcore::FSResult<void> removeDirectory(const FSPath&) override { return refused(); }
    filekitcore::FSResult<FSPath> trashItem(const FSPath&) override { return refused(); }
    filekitcore::FSResult<void> relocate(const FSPath&, const FSPath&) override { return refused(); }

private:
    static std::unexpected<filekitcore::AnyError> refused() {
        return std::unexpected(filekitcore::AnyError(filekitcore::PosixError(ENOTSUP)));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, FileItem> items_;
    std::map<std::string, Listing> listings_;
    std::map<std::string, std::string> resolved_;
    std::set<std::string> hung_;
    bool released_ = false;
    int hanging_ = 0;
    std::vector<filekitcore::RemoteRequestLane> lanes_;
    std::vector<std::string> listed_;
};

}  // namespace zorvik::search::testing
