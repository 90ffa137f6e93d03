#pragma once
// The one FileSystem the application holds: forwards every request to the backend of the
// path's endpoint (local, an SFTP connection, or the archive backend). Requests naming two
// paths on different endpoints are refused (moves, commits, swaps, metadata adoption),
// answered without a backend (cloning, capabilities) or copied by streaming.

#include "FileKitCore/EntryBatches.h"
#include "FileKitCore/FileSystem.h"

#include <memory>

namespace zorvik::filekitcore {

class RoutingFileSystem final : public FileSystem, public FlatEntryListing, public EntryBatches, public DirectReading,
                                public DirectListing {
public:
    RoutingFileSystem(std::shared_ptr<FileSystem> local, std::shared_ptr<RemoteBackendRegistry> remotes,
                      std::shared_ptr<FileSystem> archive = nullptr);

    std::string scheme() const override { return "routing"; }
    CommitStrategy commitStrategy() const override { return local_->commitStrategy(); }
    FSResult<FSCapabilities> capabilities(const FSPath& from, const FSPath& to) override;
    Stream<ListingEvent> list(const FSPath& folder) override;
    Stream<ListingEvent> list(const FSPath& folder, const ListingOptions& options) override;
    FSResult<FileItem> stat(const FSPath& path) override;
    FSResult<FileKind> resolvedKind(const FSPath& path) override;
    FSResult<FSPath> resolvedPath(const FSPath& path) override;
    FSResult<std::int64_t> availableCapacity(const FSPath& path) override;
    FSResult<VolumeCapacity> volumeCapacity(const FSPath& path) override;
    BlockStream readContents(const FSPath& file) override;
    Stream<FSChange> watch(const FSPath& folder) override;
    Stream<FSChange> watch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID) override;
    Stream<FSChange> armedWatch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID,
                                std::shared_ptr<WatchArming::Ticket> ticket) override;
    std::optional<std::uint64_t> currentEventID(const FSPath& path) override;
    FSResult<CreatedFile> createExclusive(const FSPath& path) override;
    FSResult<CreatedFile> createExclusiveWithNotice(const FSPath& path,
                                                    const std::function<void(const EntryIdentity&)>& notice) override;
    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) override;
    FSResult<CloneOutcome> cloneContents(const FSPath& from, const FSPath& to) override;
    FSResult<void> copyIntoNew(const FSPath& from, const FSPath& to, const ProgressCallback& progress,
                               const std::function<FSResult<void>()>& ready) override;
    FSResult<void> writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                 const TransferAttributes& attributes, const ProgressCallback& progress) override;
    FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) override;
    using FileSystem::commit;
    FSResult<FSPath> swapKeepingDisplaced(const FSPath& temp, const FSPath& over) override;
    FSResult<void> removeFile(const FSPath& path) override;
    FSResult<void> makeDirectory(const FSPath& path) override;
    FSResult<void> removeDirectory(const FSPath& path) override;
    FSResult<FSPath> trashItem(const FSPath& path) override;
    FSResult<void> relocate(const FSPath& from, const FSPath& to) override;
    FSResult<void> exchange(const FSPath& a, const FSPath& b) override;
    FSResult<FileOwnership> ownership(const FSPath& path) override;
    FSResult<FileOwnership> adoptMetadata(const FSPath& from, const FSPath& onto) override;
    FSResult<void> setModificationTime(const FSPath& path, const FileTimestamp& modified) override;
    FSResult<void> flushTemp(const FSPath& temp, Durability durability) override;
    FSResult<std::vector<std::uint8_t>> readLink(const FSPath& path) override;

    FSResult<std::vector<FlatEntry>> allEntries(const FSPath& folder) override;

    // Passed to the path's backend where it reads directly; none elsewhere.
    std::optional<FSResult<void>> readDirectly(const FSPath& file, const Take& take) override;
    std::optional<FSResult<void>> readDirectlyFrom(const FSPath& file, std::uint64_t offset, const Take& take) override;
    std::optional<FSResult<std::unique_ptr<DirectListing::Folder>>> openDirectly(const FSPath& folder) override;

    // Batches go to a backend that has them; removals by a check also work entry by entry.
    std::optional<std::vector<std::optional<FileItem>>> statEntries(const FSPath& folder,
                                                                    const std::vector<std::string>& names) override;
    bool removeFileIf(const FSPath& path, const std::function<bool(const FileItem&)>& stillWanted) override;
    bool namesAreExact(const FSPath& folder) override;

private:
    // The backend of the path's endpoint, or none (not connected, no archive backend).
    std::shared_ptr<FileSystem> backend(const FSPath& path) const;
    FSResult<std::shared_ptr<FileSystem>> reader(const FSPath& path) const;
    FSResult<std::shared_ptr<FileSystem>> writer(const FSPath& path) const;
    FSResult<void> streamAcrossEndpoints(FileSystem& source, FileSystem& destination, const FSPath& from,
                                         const FSPath& toTemp, const ProgressCallback& progress);

    std::shared_ptr<FileSystem> local_;
    std::shared_ptr<RemoteBackendRegistry> remotes_;
    std::shared_ptr<FileSystem> archive_;
};

}  // namespace zorvik::filekitcore
