// Flushing, committing and swapping a finished temporary file.

#include "LocalFS/CommitPrimitives.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/WriteSupport.h"

#include <cerrno>

namespace zorvik::localfs {

using namespace filekitcore;

FSResult<void> LocalFS::flushTemp(const FSPath& temp, Durability durability) {
    if (durability == Durability::standard) return {};
    auto location = locate(temp);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, temp));
    auto folder = openFolder(location->parentPOSIX);
    if (!folder) return std::unexpected(WriteError::posix(folder.error(), temp));
    if (int err = flushEntry(folder->get(), location->name, durability, fullSync)) {
        return std::unexpected(WriteError::posix(err, temp));
    }
    return {};
}

}  // namespace zorvik::localfs
