// Filling a new temporary file with a copy-on-write clone of the source.

#include "LocalFS/LocalFS.h"
#include "LocalFS/WriteSupport.h"
#include "LocalFS/XattrCopy.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

// Folders fail; plain regular files are cloned (no verdict); everything else is not cloned.
FSResult<std::optional<CloneOutcome>> cloneVerdict(const struct stat& st, const FSPath& source) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(WriteError::posix(EISDIR, source));
    if (S_ISREG(st.st_mode)) return std::optional<CloneOutcome>();
    return std::optional<CloneOutcome>(CloneOutcome::unsupported);
}

// The answers of FICLONE that mean "these two files cannot share blocks here".
bool cloningUnsupported(int err) {
    return err == EOPNOTSUPP || err == ENOTSUP || err == EXDEV || err == EINVAL || err == ENOTTY || err == ENOSYS;
}

struct ConfirmInput {
    const std::string& name;
    int folder;
    const HeldEntry& clone;  // the file created here, held open since its creation
    const struct stat& before;
    const struct stat& after;
    const std::function<void(struct statx&)>& observe;
    const FSPath& source;
    const FSPath& target;
};

// Confirms that the entry under the target name is the file created here and that the source kept
// its size, then gives the clone the source's owner, group and mode.
FSResult<void> confirmClone(const ConfirmInput& in) {
    auto fail = [&](int err) -> FSResult<void> { return std::unexpected(WriteError::posix(err, in.target)); };
    struct stat folder {};
    if (::fstat(in.folder, &folder) != 0) return fail(errno);
    struct statx examined {};
    if (::statx(in.folder, in.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &examined) != 0) return fail(errno);
    if (in.observe) in.observe(examined);

    // A clone gets a birth time of its own, so it is recognised as the very file created here
    // (held open, so its inode number cannot have passed to another file meanwhile).
    const dev_t device = makedev(examined.stx_dev_major, examined.stx_dev_minor);
    auto isSource = [&](const struct stat& r) { return device == r.st_dev && examined.stx_ino == r.st_ino; };
    const bool matches = S_ISREG(examined.stx_mode) && examined.stx_nlink == 1 && device == folder.st_dev &&
                         !isSource(in.before) && !isSource(in.after) &&
                         ObjectID{device, static_cast<ino_t>(examined.stx_ino)} == in.clone.object();
    if (!matches) return fail(EEXIST);
    if (static_cast<off_t>(examined.stx_size) != in.before.st_size) {
        return std::unexpected(WriteError::posix(EAGAIN, in.source));
    }

    const mode_t wanted = in.before.st_mode & 07777;
    if (examined.stx_uid == in.before.st_uid && examined.stx_gid == in.before.st_gid &&
        (examined.stx_mode & 07777) == wanted) {
        return {};
    }
    struct stat now {};
    if (::fstat(in.clone.fd(), &now) != 0) return fail(errno);
    if (ObjectID::of(now) != in.clone.object()) return fail(EEXIST);
    if (now.st_uid != in.before.st_uid || now.st_gid != in.before.st_gid) {
        (void)::fchown(in.clone.fd(), in.before.st_uid, in.before.st_gid);
        if (::fstat(in.clone.fd(), &now) != 0) return fail(errno);
    }
    // Set-id bits go only with the owner and group they belong to.
    mode_t mode = wanted;
    if (now.st_uid != in.before.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != in.before.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    if ((now.st_mode & 07777) != mode && ::fchmod(in.clone.fd(), mode) != 0) {
        LocalFS::log().notice("Klon: Modus nicht nachgezogen: {} errno={}", platform::Private(in.target.posix()), errno);
    }
    return {};
}

}  // namespace

FSResult<CloneOutcome> LocalFS::cloneContents(const FSPath& source, const FSPath& target) {
    if (!source.isLocal() || !hasSafeComponents(source)) return std::unexpected(WriteError::posix(EINVAL, source));
    auto location = locate(target);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, target));
    auto failSource = [&](int err) -> FSResult<CloneOutcome> { return std::unexpected(WriteError::posix(err, source)); };
    auto failTarget = [&](int err) -> FSResult<CloneOutcome> { return std::unexpected(WriteError::posix(err, target)); };

    const std::string sourcePOSIX = source.posix();
    struct stat probed {};
    if (::lstat(sourcePOSIX.c_str(), &probed) != 0) return failSource(errno);
    auto verdict = cloneVerdict(probed, source);
    if (!verdict) return std::unexpected(verdict.error());
    if (*verdict) return **verdict;

    UniqueFD from(::open(sourcePOSIX.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!from) return errno == ELOOP ? FSResult<CloneOutcome>(CloneOutcome::unsupported) : failSource(errno);
    struct stat before {};
    if (::fstat(from.get(), &before) != 0) return failSource(errno);
    verdict = cloneVerdict(before, source);
    if (!verdict) return std::unexpected(verdict.error());
    if (*verdict) return **verdict;

    auto folder = openFolder(location->parentPOSIX);
    if (!folder) return failTarget(folder.error());

    if (cloneSeam) cloneSeam(CloneSeamStage::beforeClone, source, target);
    int created = ::openat(folder->get(), location->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
    if (created < 0) return failTarget(errno);
    auto clone = HeldEntry::adopt(UniqueFD(created));
    if (!clone) {
        ::unlinkat(folder->get(), location->name.c_str(), 0);
        return failTarget(clone.error());
    }
    if (::ioctl(clone->fd(), FICLONE, from.get()) != 0) {
        int err = errno;
        // "Unsupported" and failures alike leave nothing behind: the clone call creates no file.
        removeIfStillOurs(folder->get(), location->name, *clone);
        return cloningUnsupported(err) ? FSResult<CloneOutcome>(CloneOutcome::unsupported) : failTarget(err);
    }
    (void)copyAttributes(from.get(), clone->fd(), copyAccessControlList);
    if (cloneSeam) cloneSeam(CloneSeamStage::afterClone, source, target);

    struct stat after = before;
    if (::fstat(from.get(), &after) != 0) after = before;
    auto confirmed = confirmClone(
        ConfirmInput{location->name, folder->get(), *clone, before, after, observedClone, source, target});
    if (!confirmed) return std::unexpected(confirmed.error());
    return CloneOutcome::cloned;
}

}  // namespace zorvik::localfs
