// Ownership of an entry and adoption of a source's metadata by a temporary file.

#include "LocalFS/DirectoryReaderError.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/ReplaceAccess.h"
#include "LocalFS/WriteSupport.h"
#include "LocalFS/XattrCopy.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::localfs {

using namespace filekitcore;

int LocalFS::metadataViaXattrs(int from, int to, std::uint32_t flags) { return copyAttributes(from, to, flags); }

std::optional<ReplaceAccess> replaceAccess(int parentFD, const std::string& name) {
    if (::faccessat(parentFD, name.c_str(), W_OK, AT_EACCESS) != 0) return ReplaceAccess::denied(errno);
    if (::faccessat(parentFD, ".", W_OK | X_OK, AT_EACCESS) != 0) return std::nullopt;
    struct statx file {};
    struct stat folder {};
    if (::statx(parentFD, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_UID, &file) != 0) return ReplaceAccess::denied(errno);
    if (::fstat(parentFD, &folder) != 0) return std::nullopt;
    if (file.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) return ReplaceAccess::denied(EPERM);
    uid_t me = ::geteuid();
    if ((folder.st_mode & S_ISVTX) && me != 0 && me != file.stx_uid && me != folder.st_uid) {
        return ReplaceAccess::denied(EPERM);
    }
    return ReplaceAccess::allowed();
}

FSResult<FileOwnership> LocalFS::ownership(const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(ReadError::posix(EINVAL, path));
    if (path.isAbsolute() && path.components().empty()) {
        struct stat st {};
        if (::lstat("/", &st) != 0) return std::unexpected(DirectoryReaderError::statFailed("/", errno));
        return FileOwnership::fromStat(st);
    }
    auto location = locate(path);
    if (!location) return std::unexpected(DirectoryReaderError::openFailed(path.posix(), EINVAL));
    auto folder = openFolder(location->parentPOSIX);
    if (!folder) return std::unexpected(DirectoryReaderError::openFailed(location->parentPOSIX, folder.error()));
    auto st = statAt(folder->get(), location->name);
    if (!st) return std::unexpected(DirectoryReaderError::statFailed(path.posix(), st.error()));
    FileOwnership result = FileOwnership::fromStat(*st);
    if (S_ISREG(st->st_mode)) result.replaceAccess = replaceAccess(folder->get(), location->name);
    return result;
}

FSResult<FileOwnership> LocalFS::adoptMetadata(const FSPath& from, const FSPath& onto) {
    auto fail = [&](int err) -> FSResult<FileOwnership> { return std::unexpected(WriteError::posix(err, onto)); };
    auto sourceAt = locate(from);
    auto targetAt = locate(onto);
    if (!sourceAt || !targetAt) return fail(EINVAL);

    auto sourceFolder = openFolder(sourceAt->parentPOSIX);
    if (!sourceFolder) return fail(sourceFolder.error());
    auto targetFolder = openFolder(targetAt->parentPOSIX);
    if (!targetFolder) return fail(targetFolder.error());
    UniqueFD source(::openat(sourceFolder->get(), sourceAt->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source) return fail(errno);
    UniqueFD target(::openat(targetFolder->get(), targetAt->name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!target) return fail(errno);
    struct stat src {};
    if (::fstat(source.get(), &src) != 0) return fail(errno);

    const std::string logPath = onto.posix();
    const auto privatePath = platform::Private(logPath);

    // Extended attributes and the access control list.
    if (int err = metadataCopy(source.get(), target.get(), copyAccessControlList | copyExtendedAttributes)) {
        if (err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == ENODATA) {
            log().notice("Zusatzattribute/ACL nicht uebertragen: {} errno={}", privatePath, err);
        } else {
            return fail(err);
        }
    }

    // Owner and group, as far as the user's rights allow.
    if (::fchown(target.get(), src.st_uid, src.st_gid) != 0) {
        log().notice("Eigentuemer nicht gesetzt: {} errno={}", privatePath, errno);
        if (::fchown(target.get(), static_cast<uid_t>(-1), src.st_gid) != 0) {
            log().notice("Gruppe nicht gesetzt: {} errno={}", privatePath, errno);
        }
    }

    // Permission bits. A set-user-id or set-group-id bit travels only with the owner or group it
    // belongs to: on a file of another owner it would hand out that owner's rights.
    struct stat now {};
    if (::fstat(target.get(), &now) != 0) return fail(errno);
    mode_t mode = src.st_mode & 07777;
    if (now.st_uid != src.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != src.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    if (::fchmod(target.get(), mode) != 0) return fail(errno);

    // The no-dump attribute (the only adopted flag that exists here).
    int sourceFlags = 0;
    if (::ioctl(source.get(), FS_IOC_GETFLAGS, &sourceFlags) == 0 && (sourceFlags & FS_NODUMP_FL)) {
        int targetFlags = 0;
        if (::ioctl(target.get(), FS_IOC_GETFLAGS, &targetFlags) != 0 ||
            (targetFlags |= FS_NODUMP_FL, ::ioctl(target.get(), FS_IOC_SETFLAGS, &targetFlags) != 0)) {
            log().notice("Flags nicht gesetzt: {} errno={}", privatePath, errno);
        }
    }

    // A birth time cannot be set on Linux: the file keeps its own.
    log().debug("Erstellungsdatum nicht gesetzt: {} errno={}", privatePath, ENOTSUP);

    if (::fstat(target.get(), &now) != 0) return fail(errno);
    return FileOwnership::fromStat(now);
}

}  // namespace zorvik::localfs
