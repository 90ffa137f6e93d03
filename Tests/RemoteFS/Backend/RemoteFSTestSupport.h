#pragma once
// Draining the backend's streams in tests: whole listings, whole files and watch events.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Block.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Listing.h"
#include "RemoteFS/SFTP/SFTPValues.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::filekitcore {
// Failures print as their description and number.
inline void PrintTo(const AnyError& error, std::ostream* out) {
    *out << error.describe() << " (errno " << error.errnoOrEIO() << ")";
}
}  // namespace zorvik::filekitcore

namespace zorvik::remotefs::test {

// Everything a listing stream gave: its batches, its summary (none without an end event) and its failure.
struct Listed {
    std::vector<std::vector<filekitcore::FileItem>> batches;
    std::optional<filekitcore::ListingSummary> summary;
    std::optional<filekitcore::AnyError> failure;

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& batch : batches)
            for (const auto& item : batch) result.push_back(item.name);
        return result;
    }
    const filekitcore::FileItem* item(const std::string& name) const {
        for (const auto& batch : batches)
            for (const auto& item : batch)
                if (item.name == name) return &item;
        return nullptr;
    }
    std::optional<std::int32_t> errnoValue() const {
        return failure ? failure->errnoValue() : std::optional<std::int32_t>();
    }
};

inline Listed drain(filekitcore::Stream<filekitcore::ListingEvent> stream) {
    Listed listed;
    while (true) {
        auto event = stream.next();
        if (!event) {
            listed.failure = event.error();
            break;
        }
        if (!*event) break;
        if (const auto* items = (*event)->items()) listed.batches.push_back(*items);
        if (const auto* summary = (*event)->summary()) listed.summary = *summary;
    }
    return listed;
}

// The whole contents and how many chunks carried them, or the failure.
struct Read {
    std::vector<std::uint8_t> bytes;
    std::size_t chunks = 0;
    std::optional<filekitcore::AnyError> failure;
};

inline Read drain(filekitcore::Stream<filekitcore::Block> stream) {
    Read read;
    while (true) {
        auto chunk = stream.next();
        if (!chunk) {
            read.failure = chunk.error();
            break;
        }
        if (!*chunk) break;
        read.bytes.insert(read.bytes.end(), (*chunk)->begin(), (*chunk)->end());
        ++read.chunks;
    }
    return read;
}

// Pulls a watch stream on a thread of its own; dropping the collector stops the consumer.
class EventCollector {
public:
    explicit EventCollector(filekitcore::Stream<filekitcore::FSChange> stream)
        : thread_([this, stream = std::move(stream)](std::stop_token stop) mutable {
              while (true) {
                  auto event = stream.next(stop);
                  if (!event || !*event) break;
                  std::lock_guard guard(lock_);
                  events_.push_back(**event);
                  changed_.notify_all();
              }
          }) {}

    std::size_t count() {
        std::lock_guard guard(lock_);
        return events_.size();
    }
    // Waits (10 s at most) until `n` events have come.
    bool waitFor(std::size_t n) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return events_.size() >= n; });
    }
    std::vector<filekitcore::FSChange> events() {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<filekitcore::FSChange> events_;
    std::jthread thread_;
};

// A finished stream of the given blocks.
inline filekitcore::Stream<filekitcore::Block> streamOf(std::vector<filekitcore::Block> blocks) {
    auto [stream, continuation] = filekitcore::makeStream<filekitcore::Block>();
    for (auto& block : blocks) continuation.yield(std::move(block));
    continuation.finish();
    return std::move(stream);
}

inline SFTPAttributes fileAttributes(std::uint64_t size, std::uint32_t mtime = 1000) {
    SFTPAttributes a;
    a.size = size;
    a.permissions = S_IFREG | 0644;
    a.mtime = mtime;
    a.atime = mtime;
    return a;
}

inline SFTPAttributes folderAttributes() {
    SFTPAttributes a;
    a.size = 4096;
    a.permissions = S_IFDIR | 0755;
    a.mtime = 1000;
    a.atime = 1000;
    return a;
}

inline SFTPAttributes linkAttributes() {
    SFTPAttributes a;
    a.size = 3;
    a.permissions = S_IFLNK | 0777;
    a.mtime = 1000;
    a.atime = 1000;
    return a;
}

}  // namespace zorvik::remotefs::test
