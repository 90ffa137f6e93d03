#include "LocalFS/WriteSupport.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Text/EntryNameRules.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

namespace zorvik::localfs {

int closeReporting(UniqueFD& fd) {
    if (!fd.valid()) return 0;
    return ::close(fd.release()) == 0 ? 0 : errno;
}

bool hasSafeComponents(const filekitcore::FSPath& path) {
    const auto& components = path.components();
    for (const std::string& component : components) {
        // Two scans of the bytes (a set of two would be searched once per byte).
        if (component.empty() || component.find('/') != std::string::npos || component.find('\0') != std::string::npos)
            return false;
    }
    return components.empty() || filekitcore::EntryNameRules::isTraversalSafe(components.back());
}

std::optional<EntryLocation> locate(const filekitcore::FSPath& path) {
    if (!path.isLocal() || !hasSafeComponents(path)) return std::nullopt;
    auto parent = path.parent();
    auto name = path.lastComponent();
    // A relative path of one component has no parent folder to work in.
    if (!parent || !name || (!parent->isAbsolute() && parent->components().empty())) return std::nullopt;
    return EntryLocation{parent->posix(), *name};
}

int ReachedPath::dirfd() const { return folder.valid() ? folder.get() : AT_FDCWD; }

std::expected<ReachedPath, int> reach(const std::string& posix) {
    if (posix.size() < PATH_MAX) return ReachedPath{UniqueFD(), posix};
    const auto slash = posix.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == posix.size()) return std::unexpected(ENAMETOOLONG);
    // The folder part by part, each part as long as the system takes it.
    const std::string_view folder = std::string_view(posix).substr(0, slash);
    UniqueFD at(::open(posix.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at) return std::unexpected(errno);
    std::size_t from = posix.front() == '/' ? 1 : 0;
    while (from < folder.size()) {
        std::size_t end = folder.size();
        if (end - from >= PATH_MAX) {
            end = folder.rfind('/', from + PATH_MAX - 1);
            if (end == std::string_view::npos || end <= from) return std::unexpected(ENAMETOOLONG);
        }
        const std::string part(folder.substr(from, end - from));
        const int next = ::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return std::unexpected(errno);
        at.reset(next);
        from = end + 1;
    }
    return ReachedPath{std::move(at), posix.substr(slash + 1)};
}

std::expected<UniqueFD, int> openFolder(const std::string& posix) {
    auto reached = reach(posix);
    if (!reached) return std::unexpected(reached.error());
    int fd = ::openat(reached->dirfd(), reached->name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFD(fd);
}

std::expected<struct stat, int> statAt(int dirfd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    return st;
}

ObjectID ObjectID::of(const struct stat& st) { return ObjectID{st.st_dev, st.st_ino}; }

std::expected<HeldEntry, int> HeldEntry::at(int dirfd, const std::string& name) {
    int fd = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return adopt(UniqueFD(fd));
}

std::expected<HeldEntry, int> HeldEntry::adopt(UniqueFD fd, struct stat* examined) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (examined) *examined = st;
    return HeldEntry(std::move(fd), ObjectID::of(st));
}

bool HeldEntry::isAt(int dirfd, const std::string& name) const {
    auto now = statAt(dirfd, name);
    return now && ObjectID::of(*now) == object_;
}

int removeIfStillOurs(int dirfd, const std::string& name, const HeldEntry& held, bool isFolder) {
    auto now = statAt(dirfd, name);
    if (!now) return now.error();
    if (ObjectID::of(*now) != held.object()) return EEXIST;
    return ::unlinkat(dirfd, name.c_str(), isFolder ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

std::expected<HeldEntry, int> createPlaceholderFile(int dirfd, const std::string& name) {
    int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno);
    auto held = HeldEntry::adopt(UniqueFD(fd));
    if (!held) {
        // Created but not examinable: hold it by name instead.
        return HeldEntry::at(dirfd, name);
    }
    return held;
}

std::expected<HeldEntry, int> createPlaceholderFolder(int dirfd, const std::string& name) {
    if (::mkdirat(dirfd, name.c_str(), 0755) != 0) return std::unexpected(errno);
    return HeldEntry::at(dirfd, name);
}

int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return ::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int renameExchange(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return ::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int hardLinkAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return ::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0 ? 0 : errno;
}

int linkUnnamed(int fd, const std::string& path) {
    // The descriptor itself, where the kernel lets this process link a file it opened (newer
    // kernels; before, only with the capability to search every folder): no /proc lookup per file.
    // A refusal reads as ENOENT, as does a folder that is gone; the /proc road tells them apart.
    static std::atomic<bool> byDescriptor{true};
    const bool tried = byDescriptor.load(std::memory_order_relaxed);
    if (tried) {
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return errno;
    }
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    if (tried) byDescriptor.store(false, std::memory_order_relaxed);
    return 0;
}

int renamePlain(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace zorvik::localfs
