#include "FileKitCore/FileSystem.h"

#include <fmt/format.h>

namespace zorvik::filekitcore {

std::string CreatedFileLeftBehind::describe() const {
    return fmt::format("created file left behind: {}", underlying.describe());
}

Stream<ListingEvent> FileSystem::list(const FSPath& folder, const ListingOptions&) { return list(folder); }

FSResult<FileKind> FileSystem::resolvedKind(const FSPath& path) {
    auto item = stat(path);
    if (!item) return std::unexpected(item.error());
    return item->kind;
}

FSResult<FSPath> FileSystem::resolvedPath(const FSPath& path) { return path; }

FSResult<VolumeCapacity> FileSystem::volumeCapacity(const FSPath& path) {
    auto available = availableCapacity(path);
    if (!available) return std::unexpected(available.error());
    return VolumeCapacity{*available, std::nullopt};
}

Stream<FSChange> FileSystem::watch(const FSPath& folder, std::optional<std::uint64_t>) { return watch(folder); }
Stream<FSChange> FileSystem::armedWatch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID,
                                        std::shared_ptr<WatchArming::Ticket>) {
    return watch(folder, sinceEventID);
}

std::optional<std::uint64_t> FileSystem::currentEventID(const FSPath&) { return std::nullopt; }

FSResult<CloneOutcome> FileSystem::cloneContents(const FSPath&, const FSPath&) { return CloneOutcome::unsupported; }

FSResult<CreatedFile> FileSystem::createExclusiveWithNotice(const FSPath& path,
                                                            const std::function<void(const EntryIdentity&)>& notice) {
    auto created = createExclusive(path);
    if (created && created->identity && notice) notice(*created->identity);
    return created;
}

FSResult<void> FileSystem::writeContents(BlockStream, const FSPath& toTemp, std::int64_t, const TransferAttributes&,
                                         const ProgressCallback&) {
    return std::unexpected(WriteError::posix(ENOTSUP, toTemp));
}

FSResult<void> FileSystem::copyIntoNew(const FSPath&, const FSPath& to, const ProgressCallback&,
                                       const std::function<FSResult<void>()>&) {
    return std::unexpected(WriteError::posix(ENOTSUP, to));
}

FSResult<FSPath> FileSystem::swapKeepingDisplaced(const FSPath&, const FSPath& over) {
    return std::unexpected(WriteError::posix(ENOTSUP, over));
}

FSResult<void> FileSystem::exchange(const FSPath&, const FSPath& b) {
    return std::unexpected(WriteError::posix(ENOTSUP, b));
}

FSResult<FileOwnership> FileSystem::ownership(const FSPath& path) {
    return std::unexpected(ReadError::posix(ENOTSUP, path));
}

FSResult<FileOwnership> FileSystem::adoptMetadata(const FSPath&, const FSPath& onto) {
    return std::unexpected(WriteError::posix(ENOTSUP, onto));
}

FSResult<void> FileSystem::setModificationTime(const FSPath& path, const FileTimestamp&) {
    return std::unexpected(WriteError::posix(ENOTSUP, path));
}

FSResult<void> FileSystem::flushTemp(const FSPath&, Durability) { return {}; }

FSResult<std::vector<std::uint8_t>> FileSystem::readLink(const FSPath& path) {
    return std::unexpected(ReadError::posix(ENOTSUP, path));
}

}  // namespace zorvik::filekitcore
