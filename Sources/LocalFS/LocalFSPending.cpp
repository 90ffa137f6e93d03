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

FSResult<void> LocalFS::relocate(const FSPath& from, const FSPath&) {
    return std::unexpected(WriteError::posix(ENOTSUP, from));
}

FSResult<void> LocalFS::copyContents(const FSPath&, const FSPath& toTemp, const ProgressCallback&) {
    return std::unexpected(WriteError::posix(ENOTSUP, toTemp));
}

FSResult<void> LocalFS::commit(const FSPath&, const FSPath& to, CommitMode, Durability) {
    return std::unexpected(WriteError::posix(ENOTSUP, to));
}

FSResult<FSPath> LocalFS::swapKeepingDisplaced(const FSPath&, const FSPath& over) {
    return std::unexpected(WriteError::posix(ENOTSUP, over));
}

}  // namespace zorvik::localfs
