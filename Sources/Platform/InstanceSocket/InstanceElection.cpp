#include "Platform/InstanceSocket/InstanceElection.h"

#include "Platform/XdgFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::platform {

namespace {

constexpr const char* lockName = "instance.lock";

int openLock(const std::filesystem::path& folder) {
    return ::open((folder / lockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
}

}  // namespace

std::expected<std::filesystem::path, int> instanceFolder(const EnvLookup& env) {
    const auto runtime = runtimeFolder(env);
    if (!runtime) return std::unexpected(runtime.error().kind == FoldersError::Kind::system ? runtime.error().code
                                                                                             : EACCES);
    const auto folder = *runtime / "zorvik";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return std::unexpected(EACCES);
    return folder;
}

std::expected<InstanceElection, int> InstanceElection::elect(const std::filesystem::path& folder) {
    const int fd = openLock(folder);
    if (fd < 0) return std::unexpected(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int code = S_ISREG(info.st_mode) ? errno : EACCES;
        ::close(fd);
        return std::unexpected(code);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(code);
    }
    return InstanceElection(fd);
}

bool InstanceElection::isHeld(const std::filesystem::path& folder) {
    const int fd = ::open((folder / lockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno != ENOENT;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);  // a lock taken by the probe goes with the descriptor
    return held;
}

InstanceElection& InstanceElection::operator=(InstanceElection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InstanceElection::~InstanceElection() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zorvik::platform
