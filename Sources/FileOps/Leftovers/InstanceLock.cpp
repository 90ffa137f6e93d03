#include "FileOps/Leftovers/InstanceLock.h"

#include "FileKitCore/Paths/FSPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <string>
#include <system_error>
#include <vector>

namespace zorvik::fileops {

using filekitcore::FSPath;
using filekitcore::Uuid;
using filekitcore::WriteError;

namespace {

constexpr std::string_view kLockSuffix = ".lock";
constexpr int kTries = 8;

WriteError failure(int error, const std::filesystem::path& path) {
    return WriteError::posix(error != 0 ? error : EIO, FSPath::local(path.native()));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

struct InstanceLock::Holder {
    int fd = -1;
    explicit Holder(int descriptor) : fd(descriptor) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        if (fd >= 0) ::close(fd);
    }
};

InstanceLock::InstanceLock(Uuid id, std::shared_ptr<const Holder> holder) : id_(id), holder_(std::move(holder)) {}

int InstanceLock::descriptor() const { return holder_->fd; }

std::string InstanceLock::fileName(const Uuid& id) { return id.upperText() + std::string(kLockSuffix); }

std::expected<InstanceLock, WriteError> InstanceLock::acquire(const std::filesystem::path& root, const Uuid& id,
                                                              const std::function<void()>& afterOpen) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return std::unexpected(failure(ec.value(), root));

    const auto path = root / fileName(id);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(failure(errno, path));
        if (afterOpen) afterOpen();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(failure(error, path));
        }
        struct stat opened {};
        struct stat atPath {};
        if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &atPath) == 0 && sameFile(opened, atPath))
            return InstanceLock(id, std::make_shared<const Holder>(fd));
        ::close(fd);  // removed or replaced between the open and the lock: take the new file
    }
    return std::unexpected(failure(EAGAIN, path));
}

std::optional<std::unordered_set<Uuid>> InstanceLock::liveOwners(const std::filesystem::path& root) {
    DIR* folder = ::opendir(root.c_str());
    if (folder == nullptr) return std::nullopt;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) names.emplace_back(entry->d_name);
    const int listError = errno;
    ::closedir(folder);
    if (listError != 0) return std::nullopt;

    std::unordered_set<Uuid> live;
    for (const auto& name : names) {
        if (!name.ends_with(kLockSuffix)) continue;
        const auto id = Uuid::parse(std::string_view(name).substr(0, name.size() - kLockSuffix.size()));
        if (!id) continue;
        const auto path = root / name;
        // Non-blocking, so that a FIFO under a lock file's name cannot hang the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno != ENOENT) live.insert(*id);
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            live.insert(*id);
        } else {
            ::unlink(path.c_str());  // still holding the lock, so no live owner can have it
        }
        ::close(fd);
    }
    return live;
}

}  // namespace zorvik::fileops
