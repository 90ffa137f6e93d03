// Stand-ins for operations that are not built yet: each answers ENOTSUP naming its path.
// Whoever builds one defines it in their own file and deletes its stand-in here.

#include "LocalFS/LocalFS.h"

#include <cerrno>

namespace zorvik::localfs {

using namespace filekitcore;

// --- Watching ---------------------------------------------------------------------------------

Stream<FSChange> LocalFS::watch(const FSPath&) { return Stream<FSChange>::finished(); }

Stream<FSChange> LocalFS::watch(const FSPath& folder, std::optional<std::uint64_t>) { return watch(folder); }

std::optional<std::uint64_t> LocalFS::currentEventID(const FSPath&) { return std::nullopt; }

// --- Writing ----------------------------------------------------------------------------------

int LocalFS::metadataViaXattrs(int, int, std::uint32_t) { return ENOTSUP; }

FSResult<void> LocalFS::removeFile(const FSPath& path) { return std::unexpected(WriteError::posix(ENOTSUP, path)); }

FSResult<void> LocalFS::makeDirectory(const FSPath& path) { return std::unexpected(WriteError::posix(ENOTSUP, path)); }

FSResult<void> LocalFS::removeDirectory(const FSPath& path) {
    return std::unexpected(WriteError::posix(ENOTSUP, path));
}

FSResult<FSPath> LocalFS::trashItem(const FSPath& path) { return std::unexpected(WriteError::posix(ENOTSUP, path)); }

FSResult<void> LocalFS::relocate(const FSPath& from, const FSPath&) {
    return std::unexpected(WriteError::posix(ENOTSUP, from));
}

FSResult<void> LocalFS::copyContents(const FSPath&, const FSPath& toTemp, const ProgressCallback&) {
    return std::unexpected(WriteError::posix(ENOTSUP, toTemp));
}

FSResult<void> LocalFS::writeContents(BlockStream, const FSPath& toTemp, std::int64_t, const TransferAttributes&,
                                      const ProgressCallback&) {
    return std::unexpected(WriteError::posix(ENOTSUP, toTemp));
}

FSResult<void> LocalFS::commit(const FSPath&, const FSPath& to, CommitMode, Durability) {
    return std::unexpected(WriteError::posix(ENOTSUP, to));
}

FSResult<FSPath> LocalFS::swapKeepingDisplaced(const FSPath&, const FSPath& over) {
    return std::unexpected(WriteError::posix(ENOTSUP, over));
}

FSResult<FileOwnership> LocalFS::ownership(const FSPath& path) {
    return std::unexpected(ReadError::posix(ENOTSUP, path));
}

FSResult<FileOwnership> LocalFS::adoptMetadata(const FSPath&, const FSPath& onto) {
    return std::unexpected(WriteError::posix(ENOTSUP, onto));
}

FSResult<void> LocalFS::flushTemp(const FSPath& temp, Durability) {
    return std::unexpected(WriteError::posix(ENOTSUP, temp));
}

FSResult<CloneOutcome> LocalFS::cloneContents(const FSPath&, const FSPath&) { return CloneOutcome::unsupported; }

// --- Core (until the volume model is in) ------------------------------------------------------

FSResult<FSCapabilities> LocalFS::capabilities(const FSPath& from, const FSPath&) {
    return std::unexpected(ReadError::posix(ENOTSUP, from));
}

}  // namespace zorvik::localfs
