#include "LocalFS/CopyEngine.h"

#include "LocalFS/WriteSupport.h"
#include "LocalFS/XattrCopy.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace zorvik::localfs {

using namespace filekitcore;

std::uint64_t copyChunkSize(std::int64_t totalBytes, std::optional<std::uint32_t> blockSize) {
    if (blockSize && *blockSize > 0) return *blockSize;
    return totalBytes > static_cast<std::int64_t>(largeCopyThreshold) ? largeCopyChunk : defaultCopyChunk;
}

namespace {

// Which side a copy error names: the source when it is the source that is unreadable or gone.
FSPath failingSide(int err, const FSPath& source, const FSPath& temp) {
    const std::string posix = source.posix();
    if (err == EACCES) return ::access(posix.c_str(), R_OK) != 0 && errno == EACCES ? source : temp;
    if (err == ENOENT) {
        struct stat st {};
        return ::lstat(posix.c_str(), &st) != 0 && errno == ENOENT ? source : temp;
    }
    return temp;
}

enum class ChunkResult { copied, endOfFile, failed };

// Moves bytes between two descriptors at given offsets: copy_file_range while the kernel takes
// it, else read and write through a buffer.
class ChunkMover {
public:
    ChunkMover(int from, int to) : from_(from), to_(to) {}

    // Copies up to `length` bytes at `offset`; `moved` receives the count (0 at the source's end).
    ChunkResult move(off_t offset, std::size_t length, std::size_t& moved, int& err) {
        moved = 0;
        while (moved < length) {
            ssize_t n = -1;
            if (useRange_) {
                loff_t in = offset + static_cast<off_t>(moved);
                loff_t out = in;
                n = ::copy_file_range(from_, &in, to_, &out, length - moved, 0);
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) &&
                    !rangeWorked_) {
                    useRange_ = false;
                    continue;
                }
                if (n > 0) rangeWorked_ = true;
            } else {
                n = copyThroughBuffer(offset + static_cast<off_t>(moved), length - moved);
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                return ChunkResult::failed;
            }
            if (n == 0) return ChunkResult::endOfFile;
            moved += static_cast<std::size_t>(n);
        }
        return ChunkResult::copied;
    }

private:
    ssize_t copyThroughBuffer(off_t offset, std::size_t length) {
        buffer_.resize(std::min<std::size_t>(length, 1u << 20));
        ssize_t got = ::pread(from_, buffer_.data(), std::min(length, buffer_.size()), offset);
        if (got <= 0) return got;
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(got)) {
            ssize_t n = ::pwrite(to_, buffer_.data() + written, static_cast<std::size_t>(got) - written,
                                 offset + static_cast<off_t>(written));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) {
                errno = EIO;
                return -1;
            }
            written += static_cast<std::size_t>(n);
        }
        return got;
    }

    int from_;
    int to_;
    bool useRange_ = true;
    bool rangeWorked_ = false;
    std::vector<char> buffer_;
};

struct DataOutcome {
    bool cancelled = false;
    int err = 0;
};

// Copies the data segments of the source (holes stay holes), chunk by chunk with a report after
// each chunk, and gives the copy the source's length. A source whose blocks cover its length
// (`dense`) has no holes to look for: it is one data segment.
DataOutcome copyData(int from, int to, off_t size, std::uint64_t chunk, const ProgressCallback& progress, bool dense) {
    ChunkMover mover(from, to);
    std::int64_t copied = 0;
    off_t position = 0;
    off_t end = size;
    while (position < end) {
        off_t data = dense ? position : ::lseek(from, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            data = position;            // no hole information: all of it is data
        }
        if (data >= end) break;
        off_t hole = dense ? end : ::lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        for (off_t at = data; at < hole;) {
            std::size_t length = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(chunk), hole - at));
            std::size_t moved = 0;
            int err = 0;
            ChunkResult result = mover.move(at, length, moved, err);
            if (result == ChunkResult::failed) return {false, err};
            at += static_cast<off_t>(moved);
            copied += static_cast<std::int64_t>(moved);
            if (moved > 0 && progress && !progress(CopyProgress{copied, size, false})) return {true, 0};
            if (result == ChunkResult::endOfFile) {
                end = at;  // the source became shorter meanwhile
                break;
            }
        }
        position = std::max(hole, position + 1);
        if (position > end) position = end;
    }
    // Every byte written: the copy has its length already (a hole at the end has none).
    if (!(dense && copied == static_cast<std::int64_t>(end)) && ::ftruncate(to, end) != 0) return {false, errno};
    return {};
}

// Owner (as far as allowed), mode and times of the source onto the copy, which was `made` with
// the owner and group it has now. Set-id bits go only with the owner and group they belong to.
void copyStat(int to, const struct stat& source, const struct stat& made) {
    uid_t owner = made.st_uid;
    gid_t group = made.st_gid;
    if ((owner != source.st_uid || group != source.st_gid) && ::fchown(to, source.st_uid, source.st_gid) == 0) {
        owner = source.st_uid;
        group = source.st_gid;
    }
    mode_t mode = source.st_mode & 07777;
    if (owner != source.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (group != source.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    if ((made.st_mode & 07777) != mode) (void)::fchmod(to, mode);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    (void)::futimens(to, times);
}

FSResult<void> copyLinkOrNode(const struct stat& st, const std::string& sourcePOSIX, int folder,
                              const std::string& name, const FSPath& source, const FSPath& temp) {
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> text(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        ssize_t n = ::readlink(sourcePOSIX.c_str(), text.data(), text.size());
        if (n < 0) return std::unexpected(WriteError::posix(errno, failingSide(errno, source, temp)));
        text.resize(static_cast<std::size_t>(n));
        text.push_back('\0');
        if (::symlinkat(text.data(), folder, name.c_str()) != 0) {
            return std::unexpected(WriteError::posix(errno, failingSide(errno, source, temp)));
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return {};
    }
    if (::mknodat(folder, name.c_str(), st.st_mode & (S_IFMT | 0777), st.st_rdev) != 0) {
        return std::unexpected(WriteError::posix(errno, failingSide(errno, source, temp)));
    }
    return {};
}

}  // namespace

FSResult<void> copyFileContents(const FSPath& source, const FSPath& temp, const CopyOptions& options) {
    auto location = locate(temp);
    if (!source.isLocal() || !hasSafeComponents(source)) return std::unexpected(WriteError::posix(EINVAL, source));
    if (!location) return std::unexpected(WriteError::posix(EINVAL, temp));
    auto fail = [&](int err) -> FSResult<void> { return std::unexpected(WriteError::posix(err, failingSide(err, source, temp))); };
    const std::string sourcePOSIX = source.posix();

    // The source relative to its folder where its path is too long to be taken whole.
    auto sourceAt = reach(sourcePOSIX);
    if (!sourceAt) return fail(sourceAt.error());
    struct stat probed {};
    if (::fstatat(sourceAt->dirfd(), sourceAt->name(), &probed, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    if (S_ISDIR(probed.st_mode)) return std::unexpected(WriteError::posix(EISDIR, source));

    // The temporary entry is `name` relative to `folderFD`: a name in an open folder, or the whole path.
    UniqueFD ownFolder;
    int folderFD = AT_FDCWD;
    // A path too long to be taken whole is reached through its folder all the same.
    const bool byPath = options.tempByPath && temp.posix().size() < PATH_MAX;
    std::string name = byPath ? temp.posix() : location->name;
    if (!byPath) {
        if (options.tempFolder < 0) {
            auto opened = openFolder(location->parentPOSIX);
            if (!opened) return fail(opened.error());
            ownFolder = std::move(*opened);
        }
        folderFD = options.tempFolder >= 0 ? options.tempFolder : ownFolder.get();
    }
    if (!S_ISREG(probed.st_mode)) return copyLinkOrNode(probed, sourcePOSIX, folderFD, name, source, temp);

    UniqueFD from(::openat(sourceAt->dirfd(), sourceAt->name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from) return fail(errno);
    struct stat st {};
    if (::fstat(from.get(), &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return std::unexpected(WriteError::posix(EISDIR, source));
    if (!S_ISREG(st.st_mode)) return fail(ENOTSUP);

    int created = ::openat(folderFD, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created < 0) return fail(errno);
    struct stat made {};
    auto copy = HeldEntry::adopt(UniqueFD(created), &made);
    if (!copy) {
        ::unlinkat(folderFD, name.c_str(), 0);
        return fail(copy.error());
    }
    // From here on a failure removes the file created here (and only that file).
    auto abandon = [&](FSResult<void> error) {
        removeIfStillOurs(folderFD, name, *copy);
        return error;
    };
    if (int err = fillCopy(from.get(), st, copy->fd(), made, options); err != 0)
        return abandon(err < 0 ? std::unexpected(WriteError::cancelled(temp)) : fail(err));
    if (int err = copy->close()) return fail(err);
    return {};
}

int fillCopy(int from, const struct stat& st, int to, const struct stat& made, const CopyOptions& options) {
    bool cloned = options.tryClone && ::ioctl(to, FICLONE, from) == 0;
    if (!cloned) {
        DataOutcome data = copyData(from, to, st.st_size, copyChunkSize(st.st_size, options.blockSize),
                                    options.progress, static_cast<std::int64_t>(st.st_blocks) * 512 >= st.st_size);
        if (data.cancelled) return -1;
        if (data.err) return data.err;
    }
    if (options.preserveExtendedAttributes) {
        // Attributes the target will not take do not stop the copy.
        (void)copyAttributes(from, to, copyAccessControlList | copyExtendedAttributes);
    }
    copyStat(to, st, made);
    return 0;
}

}  // namespace zorvik::localfs
