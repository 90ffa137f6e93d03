// Removing entries, creating folders, trashing, relocating and exchanging.

#include "FileKitCore/Operations/PlaceholderTrail.h"
#include "FileKitCore/Paths/EntryIdentity.h"
#include "LocalFS/CommitPrimitives.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Trash.h"
#include "LocalFS/WriteSupport.h"
#include "LocalFS/XattrCopy.h"
#include "VolumeTopology/VolumeInfo.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

// Unlinks through the backend's unlink function. An entry the folder shows under `name` but that
// the volume will not unlink under it is removed under the other normal form of its name; every
// failure of that second try reads ENOENT.
int unlinkWithFallback(const LocalFS& fs, int dirfd, const std::string& name, int flags) {
    int result = fs.unlinkEntry(dirfd, name.c_str(), flags);
    if (result != ENOENT) return result;
    auto otherForm = LocalFS::otherNormalForm(name);
    if (!otherForm) return result;
    if (!statAt(dirfd, name)) return ENOENT;
    return fs.unlinkEntry(dirfd, otherForm->c_str(), flags) == 0 ? 0 : ENOENT;
}

// Clears what keeps an own temporary file from being removed: its access control list and the
// immutable and append-only attributes. Results are not examined. False when it cannot be opened.
bool stripProtections(int dirfd, const std::string& name) {
    UniqueFD file(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return false;
    ::fremovexattr(file.get(), accessACLAttribute);
    int flags = 0;
    if (::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ::ioctl(file.get(), FS_IOC_SETFLAGS, &flags);
    }
    return true;
}

// Which side a failed rename names: the source when it has vanished, else the target.
FSPath relocateFailingSide(int err, const FSPath& source, const FSPath& destination) {
    if (err != ENOENT) return destination;
    struct stat st {};
    return ::lstat(source.posix().c_str(), &st) != 0 && errno == ENOENT ? source : destination;
}

}  // namespace

FSResult<void> LocalFS::removeFile(const FSPath& path) {
    auto location = locate(path);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, path));
    // First by the whole path, which resolves the folders above as opening the parent would;
    // every failure takes the way through the parent, with its second tries.
    if (unlinkEntry(AT_FDCWD, path.posix().c_str(), 0) == 0) return {};
    auto folder = openFolder(location->parentPOSIX);
    if (!folder) return std::unexpected(WriteError::posix(folder.error(), path));

    int err = unlinkWithFallback(*this, folder->get(), location->name, 0);
    if (err == 0) return {};
    if ((err == EACCES || err == EPERM) && isOwnTempName(location->name)) {
        if (!stripProtections(folder->get(), location->name)) return std::unexpected(WriteError::posix(err, path));
        err = unlinkWithFallback(*this, folder->get(), location->name, 0);
        if (err == 0) return {};
    }
    return std::unexpected(WriteError::posix(err, path));
}

FSResult<void> LocalFS::removeDirectory(const FSPath& path) {
    auto location = locate(path);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, path));
    auto folder = openFolder(location->parentPOSIX);
    if (!folder) return std::unexpected(WriteError::posix(folder.error(), path));
    if (int err = unlinkWithFallback(*this, folder->get(), location->name, AT_REMOVEDIR)) {
        return std::unexpected(WriteError::posix(err, path));
    }
    return {};
}

FSResult<void> LocalFS::makeDirectory(const FSPath& path) {
    auto location = locate(path);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, path));
    auto folder = openFolder(location->parentPOSIX);
    if (!folder) return std::unexpected(WriteError::posix(folder.error(), path));
    if (::mkdirat(folder->get(), location->name.c_str(), 0755) != 0) {
        return std::unexpected(WriteError::posix(errno, path));
    }
    return {};
}

FSResult<void> LocalFS::setModificationTime(const FSPath& path, const FileTimestamp& modified) {
    auto location = locate(path);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, path));
    auto folder = openFolder(location->parentPOSIX);
    if (!folder) return std::unexpected(WriteError::posix(folder.error(), path));
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(modified.seconds), static_cast<long>(modified.nanoseconds)}};
    if (::utimensat(folder->get(), location->name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(WriteError::posix(errno, path));
    return {};
}

FSResult<void> LocalFS::relocate(const FSPath& from, const FSPath& to) {
    auto moved = relocateEntry(from, to);
    // Only an entry taken out of a trash's "files" folder has a ".trashinfo" to take along.
    const auto& components = from.components();
    if (moved && components.size() >= 2 && components[components.size() - 2] == "files")
        if (auto at = locate(from)) Trash::forgetInfo(at->parentPOSIX, at->name);
    return moved;
}

FSResult<void> LocalFS::relocateEntry(const FSPath& from, const FSPath& to) {
    auto fromAt = locate(from);
    auto toAt = locate(to);
    if (!fromAt || !toAt || from.sameSpelling(to)) return std::unexpected(WriteError::posix(EINVAL, to));
    // The common rename in one step: to a free name on a volume with an exclusive rename, by the
    // two whole paths (the folders above resolve as opening them would). Within a job the volume
    // is looked up once per folder. Any failure takes the full way, with its checks and fallbacks.
    if (topology && renamesExclusively(*to.parent(), to) &&
        renameNoReplace(AT_FDCWD, from.posix(), AT_FDCWD, to.posix()) == 0)
        return {};
    auto fromDir = openFolder(fromAt->parentPOSIX);
    auto toDir = openFolder(toAt->parentPOSIX);
    auto volume = volumeInfo(toDir ? toDir->get() : -1, *to.parent(), to);
    if (!volume) return std::unexpected(volume.error());
    if (!fromDir) return std::unexpected(WriteError::posix(fromDir.error(), from));
    if (!toDir) return std::unexpected(WriteError::posix(toDir.error(), to));
    auto renameFailed = [&](int err) -> FSResult<void> {
        return std::unexpected(WriteError::posix(err, relocateFailingSide(err, from, to)));
    };

    // The target name already names the source itself: the caller renames through another name.
    auto existing = statAt(toDir->get(), toAt->name);
    if (existing) {
        auto source = statAt(fromDir->get(), fromAt->name);
        if (source && ObjectID::of(*existing) == ObjectID::of(*source)) return std::unexpected(WriteError::posix(EINVAL, to));
    }

    if (volume->capabilities.renameExcl) {
        int err = renameNoReplace(fromDir->get(), fromAt->name, toDir->get(), toAt->name);
        if (err == 0) return {};
        if (!lacksRenameFlag(err)) return renameFailed(err);
    }
    // Without an exclusive rename: a file claims the new name with a hard link (atomic, and a
    // crash leaves two names of the same file); a folder, or a file where the volume takes no hard
    // link, takes the name with a placeholder first and is then renamed over it.
    auto source = statAt(fromDir->get(), fromAt->name);
    if (!source) return std::unexpected(WriteError::posix(source.error(), from));
    const bool isFolder = S_ISDIR(source->st_mode);
    if (!isFolder) {
        auto held = HeldEntry::at(fromDir->get(), fromAt->name);
        if (!held) return std::unexpected(WriteError::posix(held.error(), from));
        // The second name is recorded before it exists: should the launch end before the old
        // name goes, the next one finds the file under both and takes the new one away again.
        std::unique_ptr<PlaceholderTrail::Claim> secondName;
        if (const auto trail = PlaceholderTrail::current())
            if (auto item = stat(from); item && item->id.asInode() != nullptr)
                secondName = trail->claimSecondName(to, from, filekitcore::EntryIdentity::of(*item));
        int linked = hardLinkAt(fromDir->get(), fromAt->name, toDir->get(), toAt->name);
        if (linked == 0) {
            if (nameClaimedSeam) nameClaimedSeam(to);
            if (int err = removeIfStillOurs(fromDir->get(), fromAt->name, *held)) {
                // The entry stays where it was: the new name goes again, unless the old one no
                // longer leads to the entry (then the new name may be its only one).
                if (held->isAt(fromDir->get(), fromAt->name)) removeIfStillOurs(toDir->get(), toAt->name, *held);
                if (secondName) secondName->settle();
                return std::unexpected(WriteError::posix(err, from));
            }
            if (secondName) secondName->settle();
            return {};
        }
        if (secondName) secondName->settle();
        if (!refusesHardLinks(linked)) return renameFailed(linked);
    }
    // The name is taken with an empty placeholder (a folder for a folder), recorded before it is
    // made, so that the next launch removes it when this one ends before the rename.
    std::function<void()> made;
    if (placeholderMadeSeam) made = [&] { placeholderMadeSeam(to); };
    const auto trail = PlaceholderTrail::current();
    auto placeholder = isFolder ? claimWithPlaceholderFolder(toDir->get(), toAt->name, to, trail.get(), made)
                                : claimWithPlaceholder(toDir->get(), toAt->name, to, trail.get(), made);
    if (!placeholder) return std::unexpected(WriteError::posix(placeholder.error(), to));
    if (nameClaimedSeam) nameClaimedSeam(to);
    if (int err = renamePlain(fromDir->get(), fromAt->name, toDir->get(), toAt->name)) {
        placeholder->abandon(toDir->get(), toAt->name);
        return renameFailed(err);
    }
    placeholder->replaced();
    return {};
}

FSResult<void> LocalFS::exchange(const FSPath& a, const FSPath& b) {
    auto aAt = locate(a);
    auto bAt = locate(b);
    if (!aAt || !bAt || a.sameSpelling(b)) return std::unexpected(WriteError::posix(EINVAL, b));
    // Only where the volume's probe found the exchange working: a FUSE server that took the
    // flag without honouring it would rename one entry over the other.
    if (!exchangesEntries(*b.parent(), b)) return std::unexpected(WriteError::posix(ENOTSUP, b));
    const int err = renameExchange(AT_FDCWD, a.posix(), AT_FDCWD, b.posix());
    if (err == 0) return {};
    // Volumes that refuse the flag itself (some FUSE, SMB and NFS mounts, older kernels) answer
    // EINVAL, ENOSYS or ENOTSUP, and nothing moved.
    if (lacksRenameFlag(err) || err == ENOTSUP || err == EOPNOTSUPP)
        return std::unexpected(WriteError::posix(ENOTSUP, b));
    return std::unexpected(WriteError::posix(err, relocateFailingSide(err, a, b)));
}

FSResult<FSPath> LocalFS::trashItem(const FSPath& path) {
    auto location = locate(path);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, path));
    static const Trash userTrash;
    const Trash& into = trash ? *trash : userTrash;
    auto moved = into.trash(location->parentPOSIX, location->name);
    if (moved) {
        if (moved->empty()) return std::unexpected(WriteError::posix(EIO, path));
        return FSPath::local(*moved);
    }
    int err = moved.error();
    // An input or output error after the entry vanished reads as the entry being gone.
    if (err == EIO && ::faccessat(AT_FDCWD, path.posix().c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        err = ENOENT;
    }
    return std::unexpected(WriteError::posix(err, path));
}

}  // namespace zorvik::localfs
