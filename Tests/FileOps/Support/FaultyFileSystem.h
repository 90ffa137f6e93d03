#pragma once
// A backend that passes every call to another one, except where a test makes one call fail: the
// n-th exclusive creation, the free-space query, the removal of one path, or any call by name.

#include "FileKitCore/FileSystem.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::testsupport {

using namespace zorvik::filekitcore;

class FaultyFileSystem : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

    // Called before each exclusive creation with its 1-based number; an error fails that call.
    std::function<std::optional<AnyError>(int number, const FSPath&)> createFault;
    std::optional<AnyError> capacityFault;
    // Answered by availableCapacity() instead of the inner backend's.
    std::optional<std::int64_t> capacityOverride;
    std::function<std::optional<AnyError>(const FSPath&)> removeFault;
    // Called before every other forwarded call with the call's name ("stat", "copyContents",
    // "cloneContents", "writeContents", "commit", "swapKeepingDisplaced", "relocate", "exchange",
    // "removeDirectory", "makeDirectory", "setModificationTime", "trashItem") and its first path; an
    // error fails the call. May act on the disk first.
    std::function<std::optional<AnyError>(std::string_view call, const FSPath&)> fault;
    // Takes the place of the inner backend's trash.
    std::function<FSResult<FSPath>(const FSPath&)> trashOverride;
    // Answered by capabilities() instead of the inner backend's.
    std::optional<FSCapabilities> capabilitiesOverride;
    // Planners of two jobs may probe at once.
    std::atomic<int> creates = 0;

    // How often each call was made.
    int calls(std::string_view call) const {
        std::lock_guard lock(countLock_);
        auto it = counts_.find(std::string(call));
        return it == counts_.end() ? 0 : it->second;
    }

    std::string scheme() const override { return inner_.scheme(); }
    CommitStrategy commitStrategy() const override { return inner_.commitStrategy(); }
    FSResult<FSCapabilities> capabilities(const FSPath& from, const FSPath& to) override {
        if (auto error = check("capabilities", from)) return std::unexpected(*error);
        if (capabilitiesOverride) return *capabilitiesOverride;
        return inner_.capabilities(from, to);
    }
    Stream<ListingEvent> list(const FSPath& folder) override { return inner_.list(folder); }
    FSResult<FileItem> stat(const FSPath& path) override {
        if (auto error = check("stat", path)) return std::unexpected(*error);
        return inner_.stat(path);
    }
    FSResult<std::int64_t> availableCapacity(const FSPath& path) override {
        if (capacityFault) return std::unexpected(*capacityFault);
        if (capacityOverride) return *capacityOverride;
        return inner_.availableCapacity(path);
    }
    BlockStream readContents(const FSPath& file) override { return inner_.readContents(file); }
    Stream<FSChange> watch(const FSPath& folder) override { return inner_.watch(folder); }
    FSResult<CreatedFile> createExclusive(const FSPath& path) override {
        const int count = ++creates;
        if (createFault)
            if (auto error = createFault(count, path)) return std::unexpected(*error);
        return inner_.createExclusive(path);
    }
    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) override {
        if (auto error = check("copyContents", from)) return std::unexpected(*error);
        return inner_.copyContents(from, toTemp, progress);
    }
    FSResult<CloneOutcome> cloneContents(const FSPath& from, const FSPath& to) override {
        if (auto error = check("cloneContents", from)) return std::unexpected(*error);
        return inner_.cloneContents(from, to);
    }
    FSResult<void> writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                 const TransferAttributes& attributes, const ProgressCallback& progress) override {
        if (auto error = check("writeContents", toTemp)) return std::unexpected(*error);
        return inner_.writeContents(std::move(source), toTemp, expectedBytes, attributes, progress);
    }
    FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) override {
        if (auto error = check("commit", temp)) return std::unexpected(*error);
        return inner_.commit(temp, to, mode, durability);
    }
    FSResult<FSPath> swapKeepingDisplaced(const FSPath& temp, const FSPath& over) override {
        if (auto error = check("swapKeepingDisplaced", temp)) return std::unexpected(*error);
        return inner_.swapKeepingDisplaced(temp, over);
    }
    FSResult<void> removeFile(const FSPath& path) override {
        count("removeFile");
        if (removeFault)
            if (auto error = removeFault(path)) return std::unexpected(*error);
        return inner_.removeFile(path);
    }
    FSResult<void> makeDirectory(const FSPath& path) override {
        if (auto error = check("makeDirectory", path)) return std::unexpected(*error);
        return inner_.makeDirectory(path);
    }
    FSResult<void> setModificationTime(const FSPath& path, const FileTimestamp& modified) override {
        if (auto error = check("setModificationTime", path)) return std::unexpected(*error);
        return inner_.setModificationTime(path, modified);
    }
    FSResult<void> removeDirectory(const FSPath& path) override {
        if (auto error = check("removeDirectory", path)) return std::unexpected(*error);
        return inner_.removeDirectory(path);
    }
    FSResult<FSPath> trashItem(const FSPath& path) override {
        if (auto error = check("trashItem", path)) return std::unexpected(*error);
        if (trashOverride) return trashOverride(path);
        return inner_.trashItem(path);
    }
    FSResult<void> relocate(const FSPath& from, const FSPath& to) override {
        if (auto error = check("relocate", from)) return std::unexpected(*error);
        return inner_.relocate(from, to);
    }
    FSResult<void> exchange(const FSPath& a, const FSPath& b) override {
        if (auto error = check("exchange", a)) return std::unexpected(*error);
        return inner_.exchange(a, b);
    }

private:
    void count(std::string_view call) {
        std::lock_guard lock(countLock_);
        ++counts_[std::string(call)];
    }
    std::optional<AnyError> check(std::string_view call, const FSPath& path) {
        count(call);
        return fault ? fault(call, path) : std::nullopt;
    }

    FileSystem& inner_;
    mutable std::mutex countLock_;
    std::map<std::string, int> counts_;
};

}  // namespace zorvik::testsupport
