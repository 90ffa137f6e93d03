#pragma once
// The operations of the file system interface as one list of member declarations, for the
// classes that implement all of them themselves.

#include "FileKitCore/FileSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Declares, in a class that implements the whole interface itself, every operation but readLink
// (whose default some keep) as the interface states it; usable in any namespace of the
// application. Written as a member declaration: `ZORVIK_FILE_SYSTEM_OPERATIONS;`.
#define ZORVIK_FILE_SYSTEM_OPERATIONS                                                                                   \
    std::string scheme() const override;                                                                                \
    filekitcore::CommitStrategy commitStrategy() const override;                                                        \
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const filekitcore::FSPath& from,                    \
                                                                    const filekitcore::FSPath& to) override;            \
    filekitcore::Stream<filekitcore::ListingEvent> list(const filekitcore::FSPath& folder) override;                    \
    filekitcore::Stream<filekitcore::ListingEvent> list(const filekitcore::FSPath& folder,                              \
                                                        const filekitcore::ListingOptions& options) override;           \
    filekitcore::FSResult<filekitcore::FileItem> stat(const filekitcore::FSPath& path) override;                        \
    filekitcore::FSResult<filekitcore::FileKind> resolvedKind(const filekitcore::FSPath& path) override;                \
    filekitcore::FSResult<filekitcore::FSPath> resolvedPath(const filekitcore::FSPath& path) override;                  \
    filekitcore::FSResult<std::int64_t> availableCapacity(const filekitcore::FSPath& path) override;                    \
    filekitcore::FSResult<filekitcore::VolumeCapacity> volumeCapacity(const filekitcore::FSPath& path) override;        \
    filekitcore::BlockStream readContents(const filekitcore::FSPath& file) override;                                    \
    filekitcore::Stream<filekitcore::FSChange> watch(const filekitcore::FSPath& folder) override;                       \
    filekitcore::Stream<filekitcore::FSChange> watch(const filekitcore::FSPath& folder,                                 \
                                                     std::optional<std::uint64_t> sinceEventID) override;               \
    std::optional<std::uint64_t> currentEventID(const filekitcore::FSPath& path) override;                              \
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const filekitcore::FSPath& path) override;          \
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusiveWithNotice(                                          \
        const filekitcore::FSPath& path,                                                                                \
        const std::function<void(const filekitcore::EntryIdentity&)>& notice) override;                                 \
    filekitcore::FSResult<void> copyContents(const filekitcore::FSPath& from, const filekitcore::FSPath& toTemp,        \
                                             const filekitcore::ProgressCallback& progress) override;                   \
    filekitcore::FSResult<filekitcore::CloneOutcome> cloneContents(const filekitcore::FSPath& from,                     \
                                                                   const filekitcore::FSPath& to) override;             \
    filekitcore::FSResult<void> writeContents(filekitcore::BlockStream source, const filekitcore::FSPath& toTemp,       \
                                              std::int64_t expectedBytes,                                               \
                                              const filekitcore::TransferAttributes& attributes,                        \
                                              const filekitcore::ProgressCallback& progress) override;                  \
    using filekitcore::FileSystem::commit;                                                                              \
    filekitcore::FSResult<void> commit(const filekitcore::FSPath& temp, const filekitcore::FSPath& to,                  \
                                       filekitcore::CommitMode mode, filekitcore::Durability durability) override;      \
    filekitcore::FSResult<filekitcore::FSPath> swapKeepingDisplaced(const filekitcore::FSPath& temp,                    \
                                                                    const filekitcore::FSPath& over) override;          \
    filekitcore::FSResult<void> removeFile(const filekitcore::FSPath& path) override;                                   \
    filekitcore::FSResult<void> makeDirectory(const filekitcore::FSPath& path) override;                                \
    filekitcore::FSResult<void> removeDirectory(const filekitcore::FSPath& path) override;                              \
    filekitcore::FSResult<filekitcore::FSPath> trashItem(const filekitcore::FSPath& path) override;                     \
    filekitcore::FSResult<void> relocate(const filekitcore::FSPath& from, const filekitcore::FSPath& to) override;      \
    filekitcore::FSResult<filekitcore::FileOwnership> ownership(const filekitcore::FSPath& path) override;              \
    filekitcore::FSResult<filekitcore::FileOwnership> adoptMetadata(const filekitcore::FSPath& from,                    \
                                                                    const filekitcore::FSPath& onto) override;          \
    filekitcore::FSResult<void> setModificationTime(const filekitcore::FSPath& path,                                    \
                                                    const filekitcore::FileTimestamp& modified) override;               \
    filekitcore::FSResult<void> flushTemp(const filekitcore::FSPath& temp, filekitcore::Durability durability) override
