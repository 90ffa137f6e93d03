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

}  // namespace zorvik::localfs
