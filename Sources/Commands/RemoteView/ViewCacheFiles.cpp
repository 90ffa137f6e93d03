#include "Commands/RemoteView/ViewCacheFiles.h"

#include "FileOps/Extraction/QuarantineInheritance.h"
#include "LocalFS/UniqueFD.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <system_error>
#include <thread>

namespace zorvik::commands::ViewCacheFiles {

using filekitcore::PosixError;
using localfs::UniqueFD;

std::unexpected<filekitcore::AnyError> posix(int err) {
    return std::unexpected<filekitcore::AnyError>(PosixError(err != 0 ? err : EIO));
}

namespace {

constexpr int maxDepth = 128;

// Calls `each(entry)` for every entry of the open folder but "." and "..", reading the listing
// straight into `buffer`; stops early when the folder cannot be read.
template <class Each>
void forEachEntry(int folderFD, std::span<char> buffer, Each&& each) {
    while (true) {
        const ssize_t n = ::getdents64(folderFD, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") each(*entry);
        }
    }
}

// fileBytes of an open folder. The listing's entry type spares the status read of entries that
// cannot be regular files.
std::int64_t fileBytesAt(int folderFD, std::span<char> buffer) {
    std::int64_t total = 0;
    forEachEntry(folderFD, buffer, [&](const dirent64& entry) {
        if (entry.d_type != DT_REG && entry.d_type != DT_UNKNOWN) return;
        struct statx sx {};
        if (::statx(folderFD, entry.d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &sx) == 0 &&
            S_ISREG(sx.stx_mode))
            total += static_cast<std::int64_t>(sx.stx_size);
    });
    return total;
}

// Listing buffers: large enough for a copy folder in one read, and for big origin folders in few.
constexpr std::size_t smallListing = 8 * 1024;
constexpr std::size_t largeListing = 64 * 1024;
// From this many copy folders on, their bytes are counted on a few threads at once.
constexpr std::size_t parallelFrom = 512;
constexpr unsigned maxCounters = 4;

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
    alignas(dirent64) std::array<char, smallListing> buffer;
    return fileBytesAt(fd.get(), buffer);
}

std::vector<FolderBytes> copyFolderBytes(const std::string& root, std::string_view skipping) {
    struct Found {
        std::size_t top;  // index into tops
        std::string name;
        bool opened = false;
    };
    std::vector<FolderBytes> result;
    UniqueFD rootFD(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFD) return result;
    std::vector<char> listing(largeListing);
    std::vector<std::string> topNames;
    forEachEntry(rootFD.get(), listing, [&](const dirent64& entry) {
        if (entry.d_name != skipping) topNames.emplace_back(entry.d_name);
    });
    std::vector<UniqueFD> tops;
    std::vector<std::string> topPaths;
    std::vector<Found> found;
    for (const auto& name : topNames) {
        struct stat st {};
        if (::fstatat(rootFD.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        UniqueFD top(::openat(rootFD.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!top) continue;
        const std::size_t index = tops.size();
        forEachEntry(top.get(), listing, [&](const dirent64& entry) {
            // A folder's type in the listing stands for its status read; the open below refuses
            // anything that is no longer a folder by then.
            if (entry.d_type == DT_DIR) {
                found.push_back(Found{index, entry.d_name});
            } else if (entry.d_type == DT_UNKNOWN) {
                struct stat inner {};
                if (::fstatat(top.get(), entry.d_name, &inner, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(inner.st_mode))
                    found.push_back(Found{index, entry.d_name});
            }
        });
        tops.push_back(std::move(top));
        topPaths.push_back(root + "/" + name);
    }

    std::vector<std::int64_t> bytes(found.size(), 0);
    auto count = [&](std::size_t from, std::size_t to) {
        alignas(dirent64) std::array<char, smallListing> buffer;
        for (std::size_t i = from; i < to; ++i) {
            UniqueFD folder(::openat(tops[found[i].top].get(), found[i].name.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder) {
                // Gone, or a link or file by now: no folder. Any other failure: a folder that
                // lists nothing.
                found[i].opened = errno != ENOENT && errno != ENOTDIR && errno != ELOOP;
                continue;
            }
            found[i].opened = true;
            bytes[i] = fileBytesAt(folder.get(), buffer);
        }
    };
    const unsigned counters = found.size() < parallelFrom
                                  ? 1
                                  : std::clamp(std::thread::hardware_concurrency(), 1u, maxCounters);
    {
        std::vector<std::jthread> helpers;
        const std::size_t share = (found.size() + counters - 1) / counters;
        for (unsigned k = 1; k < counters; ++k) {
            const std::size_t from = std::min(found.size(), k * share);
            const std::size_t to = std::min(found.size(), from + share);
            try {
                helpers.emplace_back([&count, from, to] {
                    ::pthread_setname_np(::pthread_self(), "zorvik.capcount");
                    count(from, to);
                });
            } catch (const std::system_error&) {
                count(from, to);  // no thread to be had: counted here instead
            }
        }
        count(0, std::min(found.size(), share));
    }

    result.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].opened) result.push_back(FolderBytes{topPaths[found[i].top] + "/" + found[i].name, bytes[i]});
    }
    return result;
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
