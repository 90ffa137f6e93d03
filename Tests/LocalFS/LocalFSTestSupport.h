#pragma once
// Helpers of the local backend's tests: real folders on disk and drained streams.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/FileSystem.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::localfs::testing {

using platform::testing::TempFolder;

inline filekitcore::FSPath pathOf(const std::filesystem::path& p) { return filekitcore::FSPath::local(p.string()); }

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// `count` empty files named f00000, f00001, … in `folder`.
inline void makeFiles(const std::filesystem::path& folder, int count) {
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%05d", i);
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

struct DrainedListing {
    std::vector<std::size_t> batchSizes;
    std::vector<filekitcore::FileItem> items;
    std::optional<filekitcore::ListingSummary> end;
    int endCount = 0;
    std::optional<filekitcore::AnyError> error;
};

inline DrainedListing drain(filekitcore::Stream<filekitcore::ListingEvent> stream) {
    DrainedListing out;
    for (;;) {
        auto next = stream.next();
        if (!next) {
            out.error = next.error();
            break;
        }
        if (!next->has_value()) break;
        if (auto* items = (*next)->items()) {
            out.batchSizes.push_back(items->size());
            out.items.insert(out.items.end(), items->begin(), items->end());
        } else {
            out.end = *(*next)->summary();
            ++out.endCount;
        }
    }
    return out;
}

struct DrainedBlocks {
    std::vector<std::size_t> sizes;
    std::optional<filekitcore::AnyError> error;
};

inline DrainedBlocks drain(filekitcore::BlockStream stream, std::stop_token stop = {}) {
    DrainedBlocks out;
    for (;;) {
        auto next = stream.next(stop);
        if (!next) {
            out.error = next.error();
            break;
        }
        if (!next->has_value()) break;
        out.sizes.push_back((*next)->size());
    }
    return out;
}

// Waits (bounded by real time) for a condition that another thread makes true.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// A volume model over the system's mounts that counts every mount-table lookup in `lookups`.
inline std::shared_ptr<volumetopology::VolumeTopologyCache> countingTopology(std::atomic<int>& lookups) {
    return std::make_shared<volumetopology::VolumeTopologyCache>(
        volumetopology::VolumeTopologyCache::observedMountResolver([&lookups](const filekitcore::FSPath&) { ++lookups; }));
}

}  // namespace zorvik::localfs::testing
