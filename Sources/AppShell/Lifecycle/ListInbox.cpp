#include "AppShell/Lifecycle/ListInbox.h"

#include "FileKitCore/AppSupportFolder.h"
#include "AppShell/Lifecycle/OpenLog.h"
#include "Platform/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::appshell {

namespace {


using Failure = ListInbox::Failure;

std::string plainPath(const std::filesystem::path& folder) {
    std::string path = folder.string();
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    return path;
}

std::expected<void, Failure> requirePrivateFolder(const std::string& path, uid_t owner) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != owner ||
        (info.st_mode & 07777) != 0700)
        return std::unexpected(Failure{Failure::Kind::folderNotPrivate, path});
    return {};
}

struct CappedRead {
    std::string data;
    bool overflow = false;
};

// At most maxBytes + 1 bytes in reads of 64 KiB: one byte past the cap tells that there was more.
std::expected<CappedRead, Failure> readCapped(int fd) {
    CappedRead read;
    std::string& data = read.data;
    for (;;) {
        const std::size_t room = ListInbox::maxBytes + 1 - data.size();
        if (room == 0) break;
        const std::size_t chunk = std::min<std::size_t>(65536, room);
        const std::size_t old = data.size();
        data.resize(old + chunk);
        const ssize_t n = ::read(fd, data.data() + old, chunk);
        if (n < 0) {
            data.resize(old);
            if (errno == EINTR) continue;
            return std::unexpected(Failure{Failure::Kind::notFound, {}});
        }
        data.resize(old + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    if (data.size() > ListInbox::maxBytes) {
        data.resize(ListInbox::maxBytes);
        read.overflow = true;
    }
    return read;
}

}  // namespace

std::optional<std::filesystem::path> ListInbox::defaultFolder() {
    const auto base = filekitcore::AppSupportFolder::baseFolder();
    if (!base) return std::nullopt;
    return filekitcore::AppSupportFolder::url(*base) / "lists";
}

bool ListInbox::isValidName(std::string_view name) {
    if (name.size() != 32) return false;
    for (const char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::expected<ZvikListPayload, Failure> ListInbox::takeNow(std::string_view id, const std::filesystem::path& folder,
                                                           uid_t owner) {
    if (!isValidName(id)) return std::unexpected(Failure{Failure::Kind::badName, {}});
    const std::string dir = plainPath(folder);
    if (auto isPrivate = requirePrivateFolder(dir, owner); !isPrivate) return std::unexpected(isPrivate.error());
    const std::string path = dir + "/" + std::string(id);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Failure{Failure::Kind::notFound, {}});
    const auto discard = [&] {
        ::close(fd);
        ::unlink(path.c_str());
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != owner || (info.st_mode & 07777) != 0600) {
        discard();
        return std::unexpected(Failure{Failure::Kind::notFound, {}});
    }
    auto read = readCapped(fd);
    discard();
    if (!read) return std::unexpected(read.error());
    return parse(read->data, read->overflow);
}

std::expected<ZvikListPayload, Failure> ListInbox::parse(std::string_view data, bool overflow) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = data.find('\0', start);
        if (nul == std::string_view::npos) {
            pieces.push_back(data.substr(start));
            break;
        }
        pieces.push_back(data.substr(start, nul - start));
        start = nul + 1;
    }
    ZvikListPayload payload;
    payload.truncated = !pieces.back().empty();  // the data ended inside a record
    pieces.pop_back();
    if (pieces.empty()) return std::unexpected(Failure{Failure::Kind::unknownHeader, {}});
    const std::string_view header = pieces.front();
    if (header != "v1 complete" && header != "v1 truncated")
        return std::unexpected(Failure{Failure::Kind::unknownHeader, {}});
    payload.truncated = payload.truncated || overflow;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (piece.empty()) continue;
        if (payload.paths.size() >= maxPaths) {
            payload.truncated = true;
            break;
        }
        // A path is bytes: one that is not valid UTF-8 is still a path of this system.
        if (!piece.starts_with('/')) {
            ++payload.invalid;
            continue;
        }
        payload.paths.emplace_back(piece);
    }
    if (header == "v1 truncated") payload.truncated = true;
    return payload;
}

std::int64_t ListInbox::sweep(std::chrono::seconds olderThan, const std::filesystem::path& folder,
                              std::chrono::system_clock::time_point now, uid_t owner) {
    const std::string dir = plainPath(folder);
    if (!requirePrivateFolder(dir, owner)) return 0;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return 0;
    std::int64_t count = 0;
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        const bool candidate = isValidName(name) || (name.size() == 37 && name.starts_with('.') &&
                                                     name.ends_with(".tmp") && isValidName(name.substr(1, 32)));
        if (!candidate) continue;
        const std::string path = dir + "/" + std::string(name);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto age = nowSeconds - static_cast<std::int64_t>(info.st_mtim.tv_sec);
        if (age > olderThan.count() && ::unlink(path.c_str()) == 0) ++count;
    }
    ::closedir(listing);
    if (count > 0) openLog.info("Listen aufgeraeumt: {} Datei(en)", platform::Public(count));
    return count;
}

}  // namespace zorvik::appshell
