#include "LocalFS/DirectoryReader.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Listing.h"
#include "LocalFS/UniqueFD.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

namespace zorvik::localfs {

using filekitcore::FileID;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileTimestamp;
using filekitcore::FSPath;
using filekitcore::SkippedEntry;

namespace {

// BSD flag values the rest of the system reads: system immutable and system append-only. On Linux
// both attributes can only be set with a privilege, which is what the system variants mean.
constexpr std::uint32_t systemImmutableFlag = 0x00020000;
constexpr std::uint32_t systemAppendFlag = 0x00040000;

std::int32_t clampedNanoseconds(long long ns) {
    if (ns < INT32_MIN) return INT32_MIN;
    if (ns > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(ns);
}

FileTimestamp timestamp(const struct statx_timestamp& t) {
    return FileTimestamp{t.tv_sec, clampedNanoseconds(t.tv_nsec)};
}

FileKind kindOf(unsigned int mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return FileKind::directory;
    case S_IFREG: return FileKind::file;
    case S_IFLNK: return FileKind::symlink;
    default: return FileKind::other;
    }
}

}  // namespace

std::string DirectoryReaderError::describe() const {
    const char* what = kind == Kind::openFailed ? "open failed" : kind == Kind::readFailed ? "read failed" : "stat failed";
    return fmt::format("{}: {} (errno {})", what, path, std::strerror(code));
}

unsigned int DirectoryReader::statxMask() { return STATX_BASIC_STATS | STATX_BTIME; }

FileItem DirectoryReader::item(std::string name, const struct statx& s) {
    FileItem item;
    item.id = FileID::inode(static_cast<std::int32_t>(makedev(s.stx_dev_major, s.stx_dev_minor)), s.stx_ino);
    item.name = std::move(name);
    item.kind = kindOf(s.stx_mode);
    item.logicalSize = static_cast<std::int64_t>(s.stx_size);
    item.physicalSize = static_cast<std::int64_t>(s.stx_blocks) * 512;
    item.modified = timestamp(s.stx_mtime);
    item.mode = static_cast<std::uint16_t>(s.stx_mode);
    item.nlink = s.stx_nlink;
    std::uint32_t flags = 0;
    if (s.stx_attributes & STATX_ATTR_IMMUTABLE) flags |= systemImmutableFlag;
    if (s.stx_attributes & STATX_ATTR_APPEND) flags |= systemAppendFlag;
    item.flags = flags;
    item.exemptFromDotHiding = false;
    item.isAppleDoubleSidecar = false;
    if (s.stx_mask & STATX_BTIME) item.born = timestamp(s.stx_btime);
    return item;
}

FileItem DirectoryReader::item(std::string name, const struct stat& s) {
    FileItem item;
    item.id = FileID::inode(static_cast<std::int32_t>(s.st_dev), s.st_ino);
    item.name = std::move(name);
    item.kind = kindOf(s.st_mode);
    item.logicalSize = s.st_size;
    item.physicalSize = static_cast<std::int64_t>(s.st_blocks) * 512;
    item.modified = FileTimestamp{s.st_mtim.tv_sec, clampedNanoseconds(s.st_mtim.tv_nsec)};
    item.mode = static_cast<std::uint16_t>(s.st_mode);
    item.nlink = static_cast<std::int64_t>(s.st_nlink);
    return item;
}

std::expected<int, int> DirectoryReader::openFolder(const std::string& posix) {
    for (;;) {
        const int fd = ::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EINTR) return std::unexpected(errno);
    }
}

int DirectoryReader::statxAt(int dirfd, const char* name, int flags, struct statx& record) {
    for (;;) {
        if (::statx(dirfd, name, flags, statxMask(), &record) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

ReaderResult<FileItem> DirectoryReader::statSingle(const std::string& name, const FSPath& parent,
                                                   const FSPath& fullPath) {
    const std::string parentText = parent.posix();
    auto fd = openFolder(parentText);
    if (!fd) return std::unexpected(DirectoryReaderError::openFailed(parentText, fd.error()));
    UniqueFD dir(*fd);
    struct statx record {};
    if (int err = statxAt(dir.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, record))
        return std::unexpected(DirectoryReaderError::statFailed(fullPath.posix(), err));
    return item(name, record);
}

ReaderResult<FileItem> DirectoryReader::statRoot(const FSPath& folder, const std::string& name) {
    const std::string text = folder.posix();
    auto fd = openFolder(text);
    if (!fd) return std::unexpected(DirectoryReaderError::openFailed(text, fd.error()));
    UniqueFD dir(*fd);
    struct statx record {};
    if (int err = statxAt(dir.get(), "", AT_EMPTY_PATH, record))
        return std::unexpected(DirectoryReaderError::statFailed(text, err));
    return item(name, record);
}

ReaderResult<FileKind> DirectoryReader::resolvedKind(const std::string& name, const FSPath& parent,
                                                     const FSPath& fullPath) {
    const std::string parentText = parent.posix();
    auto fd = openFolder(parentText);
    if (!fd) return std::unexpected(DirectoryReaderError::openFailed(parentText, fd.error()));
    UniqueFD dir(*fd);
    struct statx record {};
    if (int err = statxAt(dir.get(), name.c_str(), 0, record))
        return std::unexpected(DirectoryReaderError::statFailed(fullPath.posix(), err));
    return kindOf(record.stx_mode);
}

ReaderResult<FSPath> DirectoryReader::resolvedPath(const FSPath& path) {
    const std::string text = path.posix();
    char* resolved = ::realpath(text.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(DirectoryReaderError::statFailed(text, errno));
    FSPath result = FSPath::local(resolved);
    std::free(resolved);
    return result;
}

ReaderResult<void> DirectoryReader::read(const FSPath& folder, const SkipHandler& onSkip, const ItemHandler& into) {
    const std::string text = folder.posix();
    auto fd = openFolder(text);
    if (!fd) return std::unexpected(DirectoryReaderError::openFailed(text, fd.error()));
    DIR* stream = ::fdopendir(*fd);
    if (stream == nullptr) {
        const int err = errno;
        ::close(*fd);
        return std::unexpected(DirectoryReaderError::openFailed(text, err));
    }
    struct Closer {
        DIR* stream;
        ~Closer() { ::closedir(stream); }
    } closer{stream};
    const int dirfd = ::dirfd(stream);

    struct statx record {};
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(stream);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (int err = statxAt(dirfd, name, AT_SYMLINK_NOFOLLOW, record)) {
            if (err == ENOENT || err == ESTALE) continue;
            if (onSkip && !onSkip(SkippedEntry{name, err})) return {};
            continue;
        }
        if (!into(item(name, record))) return {};
    }
    if (const int err = errno; err != 0) return std::unexpected(DirectoryReaderError::readFailed(text, err));
    return {};
}

}  // namespace zorvik::localfs
