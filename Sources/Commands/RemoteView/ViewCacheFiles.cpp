#include "Commands/RemoteView/ViewCacheFiles.h"

#include "FileOps/Extraction/QuarantineInheritance.h"
#include "LocalFS/UniqueFD.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvik::commands::ViewCacheFiles {

using filekitcore::PosixError;
using localfs::UniqueFD;

std::unexpected<filekitcore::AnyError> posix(int err) {
    return std::unexpected<filekitcore::AnyError>(PosixError(err != 0 ? err : EIO));
}

namespace {

constexpr int maxDepth = 128;

bool removeTreeAt(int folderFD, const std::string& name, int depth) {
    struct stat st {};
    if (::fstatat(folderFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(folderFD, name.c_str(), 0) == 0 || errno == ENOENT;
    if (depth >= maxDepth) return false;
    // Unseal first: a sealed copy folder (0555) lets nobody but root remove its file.
    ::fchmodat(folderFD, name.c_str(), 0700, 0);
    UniqueFD folder(::openat(folderFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return false;
    bool all = true;
    for (const auto& child : childrenAt(folder.get())) all = removeTreeAt(folder.get(), child, depth + 1) && all;
    if (!all) return false;
    return ::unlinkat(folderFD, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

Result<std::string> copyName(const filekitcore::FSPath& path) {
    auto name = path.lastComponent();
    if (!name || name->empty() || *name == "." || *name == ".." || name->size() > 255 ||
        name->find('/') != std::string::npos || name->find('\0') != std::string::npos)
        return posix(EINVAL);
    return *name;
}

std::optional<std::int64_t> regularFileSize(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::vector<std::string> childrenAt(int folderFD) {
    std::vector<std::string> names;
    const int copy = ::fcntl(folderFD, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<std::string> children(const std::string& folder) {
    UniqueFD fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return {};
    return childrenAt(fd.get());
}

bool carriesExpectedQuarantine(const std::string& path, const QuarantineMode& mode) {
    if (!mode.inherit) {
        if (::lgetxattr(path.c_str(), originAttribute, nullptr, 0) >= 0) return true;
        // A volume that keeps no user attributes could never show a mark.
        return errno == ENOTSUP || errno == EOPNOTSUPP;
    }
    auto value = fileops::QuarantineInheritance::value(path);
    if (!value) return false;
    return *value == mode.bytes;
}

Result<void> ensureDirectory(const std::string& path, unsigned mode, bool mustBeOurs) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return posix(errno);
        if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return posix(errno);
        if (::lstat(path.c_str(), &st) != 0) return posix(ENOTDIR);
    }
    if (!S_ISDIR(st.st_mode)) return posix(ENOTDIR);
    if (mustBeOurs && st.st_uid != ::geteuid()) return posix(EACCES);
    return {};
}

Result<void> markQuarantined(const std::string& path, const std::string& url) {
    if (::lsetxattr(path.c_str(), originAttribute, url.data(), url.size(), 0) != 0 &&
        !fileops::QuarantineInheritance::meansNoAttributes(errno))
        return posix(errno);
    return {};
}

Result<void> setMode(const std::string& path, unsigned mode) {
    // Linux refuses AT_SYMLINK_NOFOLLOW for fchmodat: a link is refused by hand instead.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return posix(errno);
    if (S_ISLNK(st.st_mode)) return posix(ELOOP);
    if (::chmod(path.c_str(), mode) != 0) return posix(errno);
    return {};
}

std::optional<LocalStamp> stampOf(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_SIZE | STATX_MTIME | STATX_MODE, &sx) != 0)
        return std::nullopt;
    if (!S_ISREG(sx.stx_mode)) return std::nullopt;
    return LocalStamp{sx.stx_ino, static_cast<std::int64_t>(sx.stx_size), sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec,
                      sx.stx_mode};
}

Result<LocalStamp> seal(const std::string& file, const std::string& folder) {
    if (!stampOf(file)) return posix(ENOENT);
    if (auto sealed = setMode(folder, 0555); !sealed) return std::unexpected(sealed.error());
    auto stamp = stampOf(file);
    if (!stamp) return posix(ENOENT);
    return *stamp;
}

std::int64_t fileBytes(const std::string& folder) {
    UniqueFD fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return 0;
    std::int64_t total = 0;
    for (const auto& name : childrenAt(fd.get())) {
        struct stat st {};
        if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
    }
    return total;
}

std::optional<std::int64_t> systemFreeSpace(const std::string& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

bool removeTreeAt(int folderFD, const std::string& name) { return removeTreeAt(folderFD, name, 0); }

bool removeTree(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    UniqueFD fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno == ENOENT;
    return removeTreeAt(fd.get(), name);
}

}  // namespace zorvik::commands::ViewCacheFiles
