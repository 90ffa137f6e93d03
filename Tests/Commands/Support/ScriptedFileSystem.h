#pragma once
// A backend for pane tests whose listings and watch streams the test drives: listings either
// answer at once from the folders given, or wait to be fed batch by batch; every watch stream
// stays open until the test yields changes into it or finishes it.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zorvik::testsupport {

using namespace zorvik::filekitcore;

class ScriptedFileSystem : public FileSystem {
public:
    struct Listing {
        FSPath path;
        ListingOptions options;
        StreamContinuation<ListingEvent> feed;
        RemoteRequestLane lane = RemoteRequestLane::interactive;  // of the listing thread
    };
    struct Watch {
        FSPath path;
        std::optional<std::uint64_t> since;
        StreamContinuation<FSChange> feed;
    };

    void setFolder(const FSPath& folder, std::vector<FileItem> entries) {
        std::lock_guard lock(mutex_);
        folders_[folder.posix()] = std::move(entries);
    }
    // What stat answers for `path` (else ENOENT).
    void setItem(const FSPath& path, FileItem item) {
        std::lock_guard lock(mutex_);
        items_.insert_or_assign(path.posix(), std::move(item));
    }
    void failFolder(const FSPath& folder, std::int32_t err) {
        std::lock_guard lock(mutex_);
        failures_[folder.posix()] = err;
    }
    void setManualListings(bool manual) {
        std::lock_guard lock(mutex_);
        manual_ = manual;
    }
    // Resolving `folder` blocks, as on a dead network mount, until releaseResolutions().
    void hangResolutions(const FSPath& folder) {
        std::lock_guard lock(mutex_);
        hungResolutions_.insert(folder.posix());
    }
    void releaseResolutions() {
        std::lock_guard lock(mutex_);
        hungResolutions_.clear();
        changed_.notify_all();
    }
    std::size_t hungResolutionCount() const {
        std::lock_guard lock(mutex_);
        return hungResolvers_;
    }
    FSResult<FSPath> resolvedPath(const FSPath& path) override {
        std::unique_lock lock(mutex_);
        if (hungResolutions_.contains(path.posix())) {
            ++hungResolvers_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !hungResolutions_.contains(path.posix()); });
            --hungResolvers_;
        }
        return path;
    }
    // Listing `folder` blocks inside list(), deaf to stops as on a dead mount, until released.
    void hangListing(const FSPath& folder) {
        std::lock_guard lock(mutex_);
        hungListings_.insert(folder.posix());
    }
    void releaseListing(const FSPath& folder) {
        std::lock_guard lock(mutex_);
        hungListings_.erase(folder.posix());
        changed_.notify_all();
    }
    void releaseListings() {
        std::lock_guard lock(mutex_);
        hungListings_.clear();
        changed_.notify_all();
    }
    // Waits (bounded) until `n` listers are blocked in list().
    bool waitForHungListers(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return hungListers_ >= n; });
    }
    // Waits (bounded) until the consumer of `n` listings of `folder` has let go of them.
    bool waitForDroppedListings(const FSPath& folder, std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return droppedListings_[folder.posix()] >= n; });
    }
    std::size_t droppedListingCount(const FSPath& folder) const {
        std::lock_guard lock(mutex_);
        const auto found = droppedListings_.find(folder.posix());
        return found == droppedListings_.end() ? 0 : found->second;
    }
    void setIdentityPolicy(VolumeIdentityPolicy policy) {
        std::lock_guard lock(mutex_);
        policy_ = policy;
    }
    // Whether capabilities() answers that names are told apart by their bytes (every path alike).
    void setCaseSensitive(bool value) {
        std::lock_guard lock(mutex_);
        caseSensitive_ = value;
    }

    // Waits (bounded) until `n` listings were asked for, and returns the n-th (1-based).
    Listing listing(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return listings_.size() >= n; });
        if (listings_.size() < n) throw std::runtime_error("listing was not asked for");
        return listings_[n - 1];
    }
    // Waits (bounded) until `n` listings of `folder` were asked for, and returns the n-th
    // (1-based). Listings of different folders may be asked for in any order.
    Listing listing(const FSPath& folder, std::size_t n) {
        std::unique_lock lock(mutex_);
        const Listing* found = nullptr;
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            std::size_t seen = 0;
            for (const auto& l : listings_) {
                if (l.path == folder && ++seen == n) {
                    found = &l;
                    return true;
                }
            }
            return false;
        });
        if (found == nullptr) throw std::runtime_error("listing of " + folder.posix() + " was not asked for");
        return *found;
    }
    std::size_t listingCount(const FSPath& folder) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(listings_.begin(), listings_.end(), [&](const Listing& l) { return l.path == folder; }));
    }
    std::size_t listingCount() const {
        std::lock_guard lock(mutex_);
        return listings_.size();
    }
    Watch watch(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return watches_.size() >= n; });
        if (watches_.size() < n) throw std::runtime_error("watch was not started");
        return watches_[n - 1];
    }
    std::size_t watchCount() const {
        std::lock_guard lock(mutex_);
        return watches_.size();
    }

    std::string scheme() const override { return "scripted"; }
    CommitStrategy commitStrategy() const override { return CommitStrategy::tempThenRename; }
    FSResult<FSCapabilities> capabilities(const FSPath&, const FSPath&) override {
        std::lock_guard lock(mutex_);
        FSCapabilities caps;
        caps.identityPolicy = policy_;
        caps.caseSensitive = caseSensitive_;
        return caps;
    }
    Stream<ListingEvent> list(const FSPath& folder) override { return list(folder, ListingOptions{}); }
    Stream<ListingEvent> list(const FSPath& folder, const ListingOptions& options) override {
        auto [inner, feed] = makeStream<ListingEvent>();
        // The consumer's handle: letting go of it is counted.
        struct Drop {
            ScriptedFileSystem* fs;
            std::string key;
            ~Drop() {
                std::lock_guard lock(fs->mutex_);
                ++fs->droppedListings_[key];
                fs->changed_.notify_all();
            }
        };
        auto source = std::make_shared<Stream<ListingEvent>>(std::move(inner));
        // Made in place: a temporary Drop would count the listing as let go while it is asked for.
        auto drop = std::make_shared<Drop>(this, folder.posix());
        // The pull function goes as soon as the listing ends; the cancel handler only with the
        // handle, so it is the one that holds the count back until the consumer lets go.
        auto stream = makePullStream<ListingEvent>([source](std::stop_token stop) { return source->next(stop); },
                                                   [drop] {});
        std::unique_lock lock(mutex_);
        listings_.push_back({folder, options, feed, currentRequestLane()});
        changed_.notify_all();
        if (hungListings_.contains(folder.posix())) {
            ++hungListers_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !hungListings_.contains(folder.posix()); });
            --hungListers_;
        }
        if (manual_) return stream;
        if (auto f = failures_.find(folder.posix()); f != failures_.end()) {
            feed.finish(PosixError(f->second));
            return stream;
        }
        auto it = folders_.find(folder.posix());
        if (it == folders_.end()) {
            feed.finish(ReadError::posix(ENOENT, folder));
            return stream;
        }
        if (!it->second.empty()) feed.yield(ListingEvent::batch(it->second));
        feed.yield(ListingEvent::end());
        feed.finish();
        return stream;
    }
    FSResult<FileItem> stat(const FSPath& path) override {
        std::lock_guard lock(mutex_);
        if (auto it = items_.find(path.posix()); it != items_.end()) return it->second;
        return std::unexpected(ReadError::posix(ENOENT, path));
    }
    FSResult<std::int64_t> availableCapacity(const FSPath&) override { return 0; }
    BlockStream readContents(const FSPath& file) override { return BlockStream::failed(ReadError::posix(ENOENT, file)); }
    Stream<FSChange> watch(const FSPath& folder) override { return watch(folder, std::nullopt); }
    Stream<FSChange> watch(const FSPath& folder, std::optional<std::uint64_t> since) override {
        auto [stream, feed] = makeStream<FSChange>();
        std::lock_guard lock(mutex_);
        watches_.push_back({folder, since, feed});
        changed_.notify_all();
        return std::move(stream);
    }
    std::optional<std::uint64_t> currentEventID(const FSPath&) override {
        std::lock_guard lock(mutex_);
        return ++eventID_;
    }
    FSResult<CreatedFile> createExclusive(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<void> copyContents(const FSPath&, const FSPath& p, const ProgressCallback&) override {
        return std::unexpected(WriteError::posix(EROFS, p));
    }
    FSResult<void> commit(const FSPath&, const FSPath& p, CommitMode, Durability) override {
        return std::unexpected(WriteError::posix(EROFS, p));
    }
    FSResult<void> removeFile(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<void> makeDirectory(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<void> removeDirectory(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<FSPath> trashItem(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<void> relocate(const FSPath&, const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<FileItem>> folders_;
    std::map<std::string, std::int32_t> failures_;
    std::map<std::string, FileItem> items_;
    bool manual_ = false;
    VolumeIdentityPolicy policy_ = VolumeIdentityPolicy::objectIDAndBirth;
    bool caseSensitive_ = false;
    std::vector<Listing> listings_;
    std::vector<Watch> watches_;
    std::uint64_t eventID_ = 0;
    std::set<std::string> hungResolutions_;
    std::set<std::string> hungListings_;
    std::size_t hungListers_ = 0;
    std::map<std::string, std::size_t> droppedListings_;
    std::size_t hungResolvers_ = 0;
};

}  // namespace zorvik::testsupport
