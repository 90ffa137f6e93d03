// Flushing, committing and swapping a finished temporary file.

#include "LocalFS/CommitPrimitives.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/WriteSupport.h"
#include "VolumeTopology/VolumeInfo.h"

#include <fcntl.h>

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

namespace {

// The two folders of a commit or swap, opened temporary folder first; one descriptor serves both
// when they are the same folder.
struct CommitFolders {
    EntryLocation temp;
    EntryLocation target;
    UniqueFD ownTempDir;  // unset when the temporary file lies in the target's folder
    UniqueFD targetDir;
    int tempDir() const { return ownTempDir ? ownTempDir.get() : targetDir.get(); }
};

// Checks both paths (local, with parent and name, not the same spelling) and asks the volume of
// the target what it can rename; every error names the target.
FSResult<std::pair<CommitFolders, RenameSupport>> prepare(const LocalFS& fs, const FSPath& temp, const FSPath& target) {
    auto fail = [&](int err) -> FSResult<std::pair<CommitFolders, RenameSupport>> {
        return std::unexpected(WriteError::posix(err, target));
    };
    auto tempAt = locate(temp);
    auto targetAt = locate(target);
    if (!tempAt || !targetAt || temp.sameSpelling(target)) return fail(EINVAL);
    const bool oneFolder = tempAt->parentPOSIX == targetAt->parentPOSIX;
    auto tempDir = oneFolder ? std::expected<UniqueFD, int>(UniqueFD()) : openFolder(tempAt->parentPOSIX);
    auto targetDir = openFolder(targetAt->parentPOSIX);
    // A volume that cannot be looked up wins over a folder that cannot be opened.
    auto volume = fs.volumeInfo(targetDir ? targetDir->get() : -1, *target.parent(), target);
    if (!volume) return std::unexpected(volume.error());
    RenameSupport renames{volume->capabilities.renameSwap, volume->capabilities.renameExcl};
    if (!tempDir) return fail(tempDir.error());
    if (!targetDir) return fail(targetDir.error());
    return std::pair{CommitFolders{*tempAt, *targetAt, std::move(*tempDir), std::move(*targetDir)}, renames};
}

// The common commit in one step: a new name at the standard durability on a volume with an
// exclusive rename, by the two whole paths. False when that does not apply or the rename failed
// (the full way then runs, with its checks and its fallbacks).
bool committedByPaths(const LocalFS& fs, const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) {
    if (mode != CommitMode::create || durability != Durability::standard || !fs.topology) return false;
    if (!locate(temp) || !locate(to) || temp.sameSpelling(to)) return false;
    auto volume = fs.volumeInfo(*to.parent(), to);
    if (!volume || !volume->capabilities.renameExcl) return false;
    return renameNoReplace(AT_FDCWD, temp.posix(), AT_FDCWD, to.posix()) == 0;
}

}  // namespace

FSResult<void> LocalFS::commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) {
    if (committedByPaths(*this, temp, to, mode, durability)) return {};
    auto prepared = prepare(*this, temp, to);
    if (!prepared) return std::unexpected(prepared.error());
    auto& [folders, renames] = *prepared;
    CommitRequest request{folders.tempDir(), folders.temp.name, folders.targetDir.get(), folders.target.name,
                          mode, durability, renames, to.posix(), {}, {}, {}, {}};
    if (nameClaimedSeam) request.nameClaimed = [&] { nameClaimedSeam(to); };
    if (placeholderMadeSeam) request.placeholderMade = [&] { placeholderMadeSeam(to); };
    request.placeholderTrail = PlaceholderTrail::current();
    if (auto done = commitAt(request, fullSync); !done) return std::unexpected(WriteError::posix(done.error(), to));
    return {};
}

FSResult<FSPath> LocalFS::swapKeepingDisplaced(const FSPath& temp, const FSPath& over) {
    auto prepared = prepare(*this, temp, over);
    if (!prepared) return std::unexpected(prepared.error());
    auto& [folders, renames] = *prepared;
    if (!renames.renameSwap) return std::unexpected(WriteError::posix(ENOTSUP, over));
    auto swapped = swapAt(folders.tempDir(), folders.temp.name, folders.targetDir.get(), folders.target.name, renames);
    if (!swapped) return std::unexpected(WriteError::posix(swapped.error(), over));
    return temp;
}

}  // namespace zorvik::localfs
