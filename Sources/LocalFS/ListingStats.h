#pragma once
// Diagnostic counters of the local backend, written by listing and watching. Every read and
// every update takes the lock. The application runs without them.

#include "LocalFS/Watching/WatcherKind.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace zorvik::localfs {

class ListingStats {
public:
    std::int64_t entriesRead() const { return read(&ListingStats::count_); }
    std::int64_t entriesSkipped() const { return read(&ListingStats::skips_); }
    std::int64_t endsEmitted() const { return read(&ListingStats::ends_); }
    std::int64_t listingsStarted() const { return read(&ListingStats::starts_); }
    std::int64_t listingsFinished() const { return read(&ListingStats::finishes_); }
    std::int64_t headReads() const { return read(&ListingStats::heads_); }
    std::optional<WatcherKind> lastWatcherKind() const {
        std::lock_guard guard(lock_);
        return lastWatcherKind_;
    }
    std::optional<std::int32_t> singleFolderFD() const {
        std::lock_guard guard(lock_);
        return singleFolderFD_;
    }

    void addEntryRead() { add(&ListingStats::count_); }
    void addSkip() { add(&ListingStats::skips_); }
    void addEnd() { add(&ListingStats::ends_); }
    void addStart() { add(&ListingStats::starts_); }
    void addFinish() { add(&ListingStats::finishes_); }
    void addHeadRead() { add(&ListingStats::heads_); }
    void recordWatcherKind(WatcherKind kind) {
        std::lock_guard guard(lock_);
        lastWatcherKind_ = kind;
    }
    void recordSingleFolderFD(std::int32_t fd) {
        std::lock_guard guard(lock_);
        singleFolderFD_ = fd;
    }

private:
    std::int64_t read(std::int64_t ListingStats::*field) const {
        std::lock_guard guard(lock_);
        return this->*field;
    }
    void add(std::int64_t ListingStats::*field) {
        std::lock_guard guard(lock_);
        ++(this->*field);
    }

    mutable std::mutex lock_;
    std::int64_t count_ = 0;
    std::int64_t skips_ = 0;
    std::int64_t ends_ = 0;
    std::int64_t starts_ = 0;
    std::int64_t finishes_ = 0;
    std::int64_t heads_ = 0;
    std::optional<WatcherKind> lastWatcherKind_;
    std::optional<std::int32_t> singleFolderFD_;
};

}  // namespace zorvik::localfs
