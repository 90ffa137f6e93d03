#include "Platform/XdgFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace zorvik::platform {

namespace {
std::optional<std::filesystem::path> absoluteVariable(const EnvLookup& env, std::string_view name) {
    auto value = env(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}
}  // namespace

std::string FoldersError::describe() const {
    switch (kind) {
    case Kind::noHomeFolder: return "no home folder";
    case Kind::notPrivate: return fmt::format("not a private folder: {}", path);
    case Kind::system: return fmt::format("{}: {}", path, std::strerror(code));
    }
    return "folders error";
}

std::expected<XdgFolders, FoldersError> XdgFolders::fromEnvironment(const EnvLookup& env) {
    auto home = absoluteVariable(env, "HOME");
    auto pick = [&](std::string_view name, const char* below) -> std::optional<std::filesystem::path> {
        if (auto v = absoluteVariable(env, name)) return v;
        if (home) return *home / below;
        return std::nullopt;
    };
    auto data = pick("XDG_DATA_HOME", ".local/share");
    auto config = pick("XDG_CONFIG_HOME", ".config");
    auto cache = pick("XDG_CACHE_HOME", ".cache");
    if (!home || !data || !config || !cache) return std::unexpected(FoldersError{FoldersError::Kind::noHomeFolder, 0, {}});
    return XdgFolders{*home, *data, *config, *cache, absoluteVariable(env, "XDG_RUNTIME_DIR")};
}

std::expected<std::filesystem::path, FoldersError> runtimeFolder(const EnvLookup& env,
                                                                  const std::filesystem::path& tmpRoot) {
    if (auto dir = absoluteVariable(env, "XDG_RUNTIME_DIR")) return *dir;
    const uid_t uid = ::geteuid();
    const auto dir = tmpRoot / fmt::format("zorvik-{}", uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(FoldersError{FoldersError::Kind::system, errno, dir.string()});
    // Check what is there now, whether we made it or found it: another user may have planted it.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(FoldersError{FoldersError::Kind::notPrivate, 0, dir.string()});
        return std::unexpected(FoldersError{FoldersError::Kind::system, errno, dir.string()});
    }
    struct stat st {};
    const int rc = ::fstat(fd, &st);
    const int savedErrno = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(FoldersError{FoldersError::Kind::system, savedErrno, dir.string()});
    if (st.st_uid != uid || (st.st_mode & 077) != 0)
        return std::unexpected(FoldersError{FoldersError::Kind::notPrivate, 0, dir.string()});
    return dir;
}

std::filesystem::path XdgFolders::downloads() const {
    std::ifstream file(configHome / "user-dirs.dirs");
    std::string line;
    std::optional<std::filesystem::path> found;
    while (std::getline(file, line)) {
        const std::string_view key = "XDG_DOWNLOAD_DIR=";
        std::string_view text = line;
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        if (!text.starts_with(key)) continue;
        text.remove_prefix(key.size());
        if (text.size() < 2 || text.front() != '"') continue;
        const auto close = text.find('"', 1);
        if (close == std::string_view::npos) continue;
        std::string value(text.substr(1, close - 1));
        if (value.starts_with("$HOME")) {
            const std::string rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') continue;
            value = home.string() + rest;
        }
        // The last assignment wins.
        if (value.empty() || value.front() != '/') continue;
        found = std::filesystem::path(value);
    }
    return found.value_or(home / "Downloads");
}

std::filesystem::path downloadsFolder(const EnvLookup& env) {
    auto folders = XdgFolders::fromEnvironment(env);
    if (!folders) return "/";
    return folders->downloads();
}

}  // namespace zorvik::platform
