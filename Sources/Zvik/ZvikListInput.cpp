#include "Zvik/ZvikListInput.h"

#include "Zvik/ZvikCore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zorvik::zvik {

namespace {

bool isDotOrDotDot(std::string_view piece) { return piece == "." || piece == ".."; }

std::string joined(std::string_view cwd, std::string_view entry) {
    if (entry.starts_with('/')) return std::string(entry);
    std::string path;
    path.reserve(cwd.size() + 1 + entry.size());
    path.append(cwd);
    path += '/';
    path.append(entry);
    return path;
}

// An entry naming a symbolic link with a trailing "/" stands for the folder the link points to.
std::string withTrailingSlashRule(std::string_view written, std::string resolved) {
    if (written.size() > 1 && written.ends_with('/') && resolved != "/" && ZvikListInput::isSymlink(resolved)) {
        if (auto target = ZvikListInput::physical(resolved); target && ZvikListInput::isFolder(*target)) return *target;
    }
    return resolved;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ZvikListInput::Failure::describe() const {
    if (kind == Kind::noWorkingDirectory) return std::strerror(ENOENT);
    return std::strerror(code);
}

std::optional<std::string> ZvikListInput::physical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string result(real);
    std::free(real);
    return result;
}

bool ZvikListInput::exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool ZvikListInput::isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ZvikListInput::isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ZvikListInput::absoluteFolded(std::string_view entry, std::string_view cwd) {
    return ZvikCore::lexicallyFolded(joined(cwd, entry));
}

std::optional<std::string> ZvikListInput::absoluteWithoutTrailingSlashRule(std::string_view entry,
                                                                           std::string_view cwd) {
    bool hasParentPiece = false;
    for (const auto piece : ZvikCore::pieces(entry)) hasParentPiece = hasParentPiece || piece == "..";
    if (!hasParentPiece) return absoluteFolded(entry, cwd);

    // ".." goes through the file system: the physical parent, as the system sees it.
    const std::string path = joined(cwd, entry);
    const auto parts = ZvikCore::pieces(path);
    if (parts.empty()) return std::nullopt;
    const bool endsInDots = isDotOrDotDot(parts.back());
    const std::size_t folderCount = endsInDots ? parts.size() : parts.size() - 1;
    std::string folder;
    for (std::size_t i = 0; i < folderCount; ++i) {
        folder += '/';
        folder.append(parts[i]);
    }
    if (folder.empty()) folder = "/";
    auto real = physical(folder);
    if (!real) return std::nullopt;
    if (endsInDots) return real;
    if (*real != "/") *real += '/';
    real->append(parts.back());
    return real;
}

std::optional<std::string> ZvikListInput::absolute(std::string_view entry, std::string_view cwd) {
    auto resolved = absoluteWithoutTrailingSlashRule(entry, cwd);
    if (!resolved) return std::nullopt;
    return withTrailingSlashRule(entry, std::move(*resolved));
}

std::vector<std::string> ZvikListInput::lineSuffixCuts(std::string_view entry) {
    std::size_t digits = 0;
    while (digits < entry.size() && isDigit(entry[entry.size() - 1 - digits])) ++digits;
    if (digits == 0 || digits == entry.size() || entry[entry.size() - 1 - digits] != ':') return {};
    const std::size_t lastColon = entry.size() - 1 - digits;
    if (lastColon == 0) return {};
    std::size_t before = 0;
    while (before < lastColon && isDigit(entry[lastColon - 1 - before])) ++before;
    if (before > 0 && before < lastColon && entry[lastColon - 1 - before] == ':') {
        const std::string_view x = entry.substr(0, lastColon - 1 - before);
        if (!x.empty()) return {std::string(x), std::string(entry.substr(0, lastColon))};
    }
    return {std::string(entry.substr(0, lastColon))};
}

std::string ZvikListInput::resolve(std::string_view entry, std::string_view cwd) {
    if (isDotOrDotDot(entry)) return std::string(entry);
    auto a = absolute(entry, cwd);
    if (a && exists(*a)) return *a;
    for (const auto& candidate : lineSuffixCuts(entry)) {
        const auto parts = ZvikCore::pieces(candidate);
        if (!parts.empty() && isDotOrDotDot(parts.back())) continue;
        auto r = absoluteWithoutTrailingSlashRule(candidate, cwd);
        if (!r) continue;
        std::string resolved = withTrailingSlashRule(candidate, std::move(*r));
        if (exists(resolved)) return resolved;
    }
    if (a) return *a;
    return std::string(entry);
}

std::expected<ZvikList, ZvikListInput::Failure> ZvikListInput::read(int fd, bool nulSeparated,
                                                                   const WorkingDirectory& cwd) {
    const char separator = nulSeparated ? '\0' : '\n';
    ZvikList list;

    // Collect bytes, never keeping more than the input cap.
    std::string buffer;
    std::string chunk(chunkSize, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Failure{Failure::Kind::readFailed, errno});
        }
        if (n == 0) break;
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
        if (buffer.size() > inputCap) {
            buffer.resize(inputCap);
            const std::size_t last = buffer.rfind(separator);
            if (last == std::string::npos) buffer.clear();
            else buffer.resize(last + 1);
            list.truncated = true;
            break;
        }
    }
    chunk = {};

    std::optional<std::string> workingDirectory;
    bool askedForDirectory = false;
    std::size_t total = headerReserve;
    std::size_t start = 0;
    while (start < buffer.size()) {
        std::size_t end = buffer.find(separator, start);
        if (end == std::string::npos) end = buffer.size();
        std::string_view entry(buffer.data() + start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        if (!nulSeparated) {
            if (entry == "\r") continue;
            if (entry.find('\0') != std::string_view::npos) continue;
        }
        if (list.paths.size() >= entryCap) {
            list.truncated = true;
            break;
        }
        std::string_view directory;
        if (!entry.starts_with('/') || workingDirectory) {
            if (!askedForDirectory) {
                askedForDirectory = true;
                workingDirectory = cwd();
            }
            if (!entry.starts_with('/') && !workingDirectory)
                return std::unexpected(Failure{Failure::Kind::noWorkingDirectory, 0});
            if (workingDirectory) directory = *workingDirectory;
        }
        if (!nulSeparated && entry.ends_with('\r')) {
            // A Windows line ending, unless the name really ends in a carriage return.
            const auto withReturn = absolute(entry, directory);
            if (!withReturn || !exists(*withReturn)) entry.remove_suffix(1);
        }
        std::string path = resolve(entry, directory);
        if (total + path.size() + 1 > fileBudget) {
            list.truncated = true;
            break;
        }
        total += path.size() + 1;
        list.paths.push_back(std::move(path));
    }
    return list;
}

}  // namespace zorvik::zvik
