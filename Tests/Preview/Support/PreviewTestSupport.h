#pragma once
// Test support of the preview engine: a small content-type table, a file system that serves any
// endpoint from local files and counts what it reads, and temporary folders.

#include "FileKitCore/FileSystem.h"
#include "Preview/ContentTypes.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorvik::preview::testsupport {

// Types are MIME-like strings; the named types are "@name" tokens above them.
class FakeTypes final : public ContentTypes {
public:
    FakeTypes();
    std::map<std::string, std::string> extensions;                  // extension -> type
    std::map<std::string, std::vector<std::string>> parents;          // type -> types above it
    std::map<std::string, std::string> identifiers;                   // identifier -> type

    std::optional<std::string> typeOfExtension(std::string_view extension) const override;
    std::optional<std::string> named(Named named) const override;
    std::optional<std::string> type(std::string_view identifier) const override;
    bool conforms(const std::string& type, const std::string& to) const override;
    std::optional<std::string> description(const std::string& type) const override;
};

// Serves every path, whatever its endpoint, from the local file with the same components, and
// counts the bytes its content streams deliver.
class MappedFileSystem final : public filekitcore::FileSystem {
public:
    MappedFileSystem();
    ~MappedFileSystem() override;

    std::atomic<std::int64_t> bytesRead{0};
    std::atomic<int> contentReads{0};
    std::atomic<int> listings{0};
    std::atomic<int> stats{0};
    std::atomic<int> kindQuestions{0};
    // Replaces the listing of every folder when set.
    std::function<filekitcore::Stream<filekitcore::ListingEvent>(const filekitcore::FSPath&)> listOverride;
    // Called after each chunk a content stream delivers.
    std::function<void()> afterChunk;

    static filekitcore::FSPath local(const filekitcore::FSPath& path);

    std::string scheme() const override;
    filekitcore::CommitStrategy commitStrategy() const override;
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const filekitcore::FSPath& from,
                                                                    const filekitcore::FSPath& to) override;
    filekitcore::Stream<filekitcore::ListingEvent> list(const filekitcore::FSPath& folder) override;
    filekitcore::FSResult<filekitcore::FileItem> stat(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::FileKind> resolvedKind(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::FSPath> resolvedPath(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<std::int64_t> availableCapacity(const filekitcore::FSPath& path) override;
    filekitcore::BlockStream readContents(const filekitcore::FSPath& file) override;
    filekitcore::Stream<filekitcore::FSChange> watch(const filekitcore::FSPath& folder) override;
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<void> copyContents(const filekitcore::FSPath& from, const filekitcore::FSPath& toTemp,
                                             const filekitcore::ProgressCallback& progress) override;
    filekitcore::FSResult<void> commit(const filekitcore::FSPath& temp, const filekitcore::FSPath& to,
                                       filekitcore::CommitMode mode, filekitcore::Durability durability) override;
    filekitcore::FSResult<void> removeFile(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<void> makeDirectory(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<void> removeDirectory(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::FSPath> trashItem(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<void> relocate(const filekitcore::FSPath& from, const filekitcore::FSPath& to) override;

private:
    std::shared_ptr<filekitcore::FileSystem> local_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name, std::string_view contents) const;

private:
    std::filesystem::path path_;
};

}  // namespace zorvik::preview::testsupport
