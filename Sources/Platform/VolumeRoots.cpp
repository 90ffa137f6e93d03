#include "Platform/VolumeRoots.h"

#include <algorithm>

namespace zorvik::platform {

std::vector<std::filesystem::path> volumeRoots(const EnvLookup& env) {
    std::vector<std::filesystem::path> roots;
    auto user = env("USER");
    if (user && !user->empty() && user->find('/') == std::string::npos && *user != "." && *user != "..") {
        roots.push_back(std::filesystem::path("/media") / *user);
        roots.push_back(std::filesystem::path("/run/media") / *user);
    }
    roots.emplace_back("/mnt");
    auto runtime = env("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && runtime->front() == '/')
        roots.push_back((std::filesystem::path(*runtime) / "gvfs").lexically_normal());
    return roots;
}

bool isUnderVolumeRoot(const std::filesystem::path& path, const EnvLookup& env) {
    if (!path.is_absolute()) return false;
    const auto normal = path.lexically_normal();
    for (const auto& root : volumeRoots(env)) {
        auto rel = normal.lexically_relative(root);
        if (rel.empty() || rel == ".") continue;
        auto first = *rel.begin();
        if (first != ".." && !first.empty()) return true;
    }
    return false;
}

}  // namespace zorvik::platform
