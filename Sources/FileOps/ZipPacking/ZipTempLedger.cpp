#include "FileOps/ZipPacking/ZipTempLedger.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/ZipPacking/ZipPackTypes.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <limits>
#include <string>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::PosixError;

namespace {

// Opens a folder, making it and every missing folder above it 0700; it must be a real folder of
// this user that no one else may enter.
std::expected<int, AnyError> openPrivateFolder(const std::filesystem::path& root) {
    if (root.empty() || !root.is_absolute()) return std::unexpected(PosixError(EINVAL));
    std::filesystem::path partial;
    for (const auto& part : root) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(PosixError(errno));
    }
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(PosixError(errno == ENOTDIR ? ELOOP : errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return std::unexpected(PosixError(EPERM));
    }
    return fd;
}

bool processIsGone(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0) return false;
    std::int32_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    if (ec != std::errc() || end != name.data() + dash || pid <= 0) return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool canExamine(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether the record may go: its file is gone or was removed here.
bool settle(const std::string& recorded, const struct stat& record) {
    struct stat st {};
    if (::lstat(recorded.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            // Only the user's own files are removed; anything else is left in place.
            if (st.st_uid != ::geteuid()) return true;
            return ::unlink(recorded.c_str()) == 0 || errno == ENOENT;
        }
        if (canExamine(parentOf(recorded))) return true;
    } else if ((errno == ENOENT || errno == ENOTDIR) && canExamine(parentOf(recorded))) {
        return true;
    }
    return std::time(nullptr) - record.st_mtim.tv_sec > ZipTempLedger::unreachableAgeSeconds;
}

void sweepRecord(int dirFd, const std::string& name) {
    if (!processIsGone(name)) return;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    std::string contents;
    bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    st.st_size <= ZipTempLedger::maxRecordBytes;
    if (readable) {
        contents.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < contents.size()) {
            const ssize_t n = ::pread(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        readable = done == contents.size();
    }
    ::close(fd);
    if (!readable) return;

    const std::string recorded = filekitcore::unicode::withReplacementCharacters(contents);
    const auto slash = recorded.find_last_of('/');
    const bool removable = recorded.starts_with('/') &&
                           ZipPacker::isOwnTempName(std::string_view(recorded).substr(slash + 1));
    if (!removable || settle(recorded, st)) ::unlinkat(dirFd, name.c_str(), 0);
}

}  // namespace

std::expected<ZipTempLedger::Record, AnyError> ZipTempLedger::record(const std::filesystem::path& temp,
                                                                     std::int32_t pid) const {
    auto folder = openPrivateFolder(root_);
    if (!folder) return std::unexpected(folder.error());
    const std::string name =
        std::to_string(pid) + "-" + filekitcore::Uuid::random().upperText() + std::string(recordSuffix);
    const int fd = ::openat(*folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        ::close(*folder);
        return std::unexpected(ZipPackError::write(err));
    }
    const std::string& bytes = temp.native();
    ssize_t written = 0;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    if (written != static_cast<ssize_t>(bytes.size()) || !closed) {
        ::unlinkat(*folder, name.c_str(), 0);
        ::close(*folder);
        return std::unexpected(ZipPackError::write(EIO));
    }
    ::close(*folder);
    return Record{root_ / name};
}

void ZipTempLedger::clear(const Record& record) { ::unlink(record.file.c_str()); }

void ZipTempLedger::sweep(const std::filesystem::path& root) {
    const int dirFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name(entry->d_name);
        if (name.ends_with(recordSuffix)) names.push_back(std::move(name));
    }
    for (const auto& name : names) sweepRecord(::dirfd(dir), name);
    ::closedir(dir);
}

std::expected<std::filesystem::path, AnyError> ZipStaging::prepare(const std::filesystem::path& root) {
    auto folder = openPrivateFolder(root);
    if (!folder) return std::unexpected(folder.error());
    ::close(*folder);
    return root;
}

}  // namespace zorvik::fileops
