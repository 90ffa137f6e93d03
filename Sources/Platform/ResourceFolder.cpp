#include "Platform/ResourceFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace zorvik::platform::ResourceFolder {

namespace {

bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

ExecutablePath liveExecutablePath() {
    return []() -> std::optional<std::string> {
        std::array<char, 4096> buffer{};
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (length <= 0) return std::nullopt;
        return std::string(buffer.data(), static_cast<std::size_t>(length));
    };
}

std::optional<std::string> find(const EnvLookup& env, const ExecutablePath& executable) {
    if (env) {
        if (auto given = env("ZORVIK_RESOURCES"); given && !given->empty()) {
            if (isFolder(*given)) return given;
            return std::nullopt;
        }
    }
    const auto self = executable ? executable() : std::nullopt;
    if (!self) return std::nullopt;
    const auto slash = self->rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string folder = self->substr(0, slash) + "/../share/zorvik";
    if (!isFolder(folder)) return std::nullopt;
    return folder;
}

}  // namespace zorvik::platform::ResourceFolder
