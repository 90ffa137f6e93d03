#include "Terminal/Launch/ShellIntegration.h"

#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

namespace zorvik::terminal::ShellIntegration {

namespace fs = std::filesystem;

namespace {

std::unexpected<TerminalFileError> failure(int code, const fs::path& path) {
    return std::unexpected(TerminalFileError(code, path));
}

// The names in an open folder, without "." and "..". The descriptor stays open.
std::vector<std::string> entryNames(int dirFd) {
    std::vector<std::string> names;
    int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes `name` in the open folder with everything below it. A link is removed itself,
// never followed. Failures are ignored.
void removeEntry(int dirFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            for (const auto& child : entryNames(fd)) removeEntry(fd, child);
            ::close(fd);
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
            return;
        }
        // Replaced by something else since the look: remove that entry itself.
    }
    ::unlinkat(dirFd, name.c_str(), 0);
}

// The path text without trailing slashes (the root stays "/").
std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

ShellKind kind(std::string_view shellPath) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= shellPath.size()) {
        std::size_t end = shellPath.find('/', start);
        if (end == std::string_view::npos) end = shellPath.size();
        if (end > start) last = shellPath.substr(start, end - start);
        start = end + 1;
    }
    if (last == "zsh") return ShellKind::zsh();
    if (last == "bash") return ShellKind::bash();
    return ShellKind::other(std::string(last));
}

std::optional<std::int32_t> int32Value(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::expected<void, TerminalFileError> makeOwnerOnlyDirectory(const fs::path& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0) {
        int error = errno;
        if (error == ENOENT && directory.has_relative_path() && directory.parent_path() != directory) {
            auto parent = makeOwnerOnlyDirectory(directory.parent_path());
            if (!parent) return parent;
            if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return failure(errno, directory);
        } else if (error != EEXIST) {
            return failure(error, directory);
        }
    }
    // Another process may have made it at the same time: any real folder there will do.
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure(errno, directory);
    int result = ::fchmod(fd, 0700);
    int error = errno;
    ::close(fd);
    if (result != 0) return failure(error, directory);
    return {};
}

std::expected<fs::path, TerminalFileError> privateDirectory(std::int32_t pid, const filekitcore::Uuid& session,
                                                           const fs::path& applicationSupport) {
    const fs::path processFolder =
        filekitcore::AppSupportFolder::url(applicationSupport) / terminalFolderName / std::to_string(pid);
    if (auto made = makeOwnerOnlyDirectory(processFolder); !made) return std::unexpected(made.error());
    fs::path sessionFolder = processFolder / session.upperText();
    if (auto made = makeOwnerOnlyDirectory(sessionFolder); !made) return std::unexpected(made.error());
    return sessionFolder;
}

void removeSessionDirectory(const fs::path& directory) {
    const fs::path path(withoutTrailingSlashes(directory.native()));
    const std::string name = path.filename().native();
    const fs::path processFolder = path.parent_path();
    if (!filekitcore::Uuid::parse(name)) return;
    if (!int32Value(processFolder.filename().native())) return;
    if (processFolder.parent_path().filename().native() != terminalFolderName) return;
    int fd = ::open(processFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    removeEntry(fd, name);
    ::close(fd);
}

void cleanUpOrphans(const fs::path& applicationSupport, std::int32_t keeping) {
    const fs::path terminal = filekitcore::AppSupportFolder::url(applicationSupport) / terminalFolderName;
    int fd = ::open(terminal.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    for (const auto& name : entryNames(fd)) {
        auto pid = int32Value(name);
        if (!pid || *pid == keeping) continue;
        // Only a process that certainly does not exist gives its folder up; one of another
        // user (EPERM) is alive.
        if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
        removeEntry(fd, name);
    }
    ::close(fd);
}

std::expected<void, TerminalFileError> write(std::string_view text, const fs::path& file) {
    const fs::path temporary =
        file.parent_path() / ("." + file.filename().native() + "." + filekitcore::Uuid::random().text() + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failure(errno, temporary);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            return failure(error, temporary);
        }
        done += static_cast<std::size_t>(n);
    }
    // The creation mode is narrowed by the umask only; make it exactly 0600.
    int modeError = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return failure(error, temporary);
    }
    if (::renameat(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return failure(error, file);
    }
    if (modeError != 0) return failure(modeError, file);
    return {};
}

std::expected<void, TerminalFileError> writeWish(const filekitcore::FSPath& target, const fs::path& directory) {
    return write(target.posix(), directory / wishFileName);
}

}  // namespace zorvik::terminal::ShellIntegration
