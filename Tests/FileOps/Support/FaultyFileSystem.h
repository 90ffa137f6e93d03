#pragma once
// A backend that passes every call to another one, except where a test makes one call fail: the
// n-th exclusive creation, the free-space query, or the removal of one path.

#include "FileKitCore/FileSystem.h"

#include <functional>
#include <optional>

namespace zorvik::testsupport {

using namespace zorvik::filekitcore;

class FaultyFileSystem : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

    // Called before each exclusive creation with its 1-based number; an error fails that call.
    std::function<std::optional<AnyError>(int number, const FSPath&)> createFault;
    std::optional<AnyError> capacityFault;
    std::function<std::optional<AnyError>(const FSPath&)> removeFault;
    int creates = 0;

    std::string scheme() const override { return inner_.scheme(); }
    CommitStrategy commitStrategy() const override { return inner_.commitStrategy(); }
    FSResult<FSCapabilities> capabilities(const FSPath& from, const FSPath& to) override {
        return inner_.capabilities(from, to);
    }
    Stream<ListingEvent> list(const FSPath& folder) override { return inner_.list(folder); }
    FSResult<FileItem> stat(const FSPath& path) override { return inner_.stat(path); }
    FSResult<std::int64_t> availableCapacity(const FSPath& path) override {
        if (capacityFault) return std::unexpected(*capacityFault);
        return inner_.availableCapacity(path);
    }
    BlockStream readContents(const FSPath& file) override { return inner_.readContents(file); }
    Stream<FSChange> watch(const FSPath& folder) override { return inner_.watch(folder); }
    FSResult<CreatedFile> createExclusive(const FSPath& path) override {
        ++creates;
        if (createFault)
            if (auto error = createFault(creates, path)) return std::unexpected(*error);
        return inner_.createExclusive(path);
    }
    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) override {
        return inner_.copyContents(from, toTemp, progress);
    }
    FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) override {
        return inner_.commit(temp, to, mode, durability);
    }
    FSResult<void> removeFile(const FSPath& path) override {
        if (removeFault)
            if (auto error = removeFault(path)) return std::unexpected(*error);
        return inner_.removeFile(path);
    }
    FSResult<void> makeDirectory(const FSPath& path) override { return inner_.makeDirectory(path); }
    FSResult<void> removeDirectory(const FSPath& path) override { return inner_.removeDirectory(path); }
    FSResult<FSPath> trashItem(const FSPath& path) override { return inner_.trashItem(path); }
    FSResult<void> relocate(const FSPath& from, const FSPath& to) override { return inner_.relocate(from, to); }

private:
    FileSystem& inner_;
};

}  // namespace zorvik::testsupport
