#include "LocalFS/PrivateFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zorvik::localfs {

namespace {

constexpr int maxRemovalDepth = 64;

void removeTreeBelow(int dirfd, const std::string& name, int depth) {
    if (::unlinkat(dirfd, name.c_str(), 0) == 0) return;
    if (errno != EISDIR && errno != EPERM) return;  // EPERM: Linux's answer for a folder
    if (depth >= maxRemovalDepth) return;
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir)) {
        const std::string child = item->d_name;
        if (child != "." && child != "..") names.push_back(child);
    }
    for (const auto& child : names) removeTreeBelow(::dirfd(dir), child, depth + 1);
    ::closedir(dir);
    ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool isPrivateFolderOfOurs(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::expected<UniqueFD, int> privateFolderAt(int dirfd, const std::string& name) {
    if (::mkdirat(dirfd, name.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    UniqueFD fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno == ENOTDIR ? ELOOP : errno);
    if (!isPrivateFolderOfOurs(fd.get())) return std::unexpected(EACCES);
    return fd;
}

void removeTreeAt(int dirfd, const std::string& name) { removeTreeBelow(dirfd, name, 0); }

}  // namespace zorvik::localfs
