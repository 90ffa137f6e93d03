// Whether a folder has a network mount below it, and the two spellings of a system-volume path.

#include "VolumeTopology/MountInfo.h"
#include "VolumeTopology/NetworkShare.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace zorvik::volumetopology {

namespace {

constexpr std::string_view kDataVolume = "/System/Volumes/Data";

}  // namespace

std::array<std::string, 2> MountInfo::firmlinkSpellings(std::string_view path) {
    const std::string given(path);
    if (path == kDataVolume) return {given, "/"};
    if (path.starts_with(kDataVolume) && path.size() > kDataVolume.size() && path[kDataVolume.size()] == '/')
        return {given, std::string(path.substr(kDataVolume.size()))};
    if (path == "/") return {given, std::string(kDataVolume)};
    return {given, std::string(kDataVolume) + given};
}

std::optional<std::string> MountInfo::systemRealPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<bool> MountInfo::containsNetworkMount(const filekitcore::FSPath& folder, const std::vector<MountInfo>& mounts,
                                                    const RealPath& realPath) {
    const std::string text = folder.posix();
    const auto resolved = realPath ? realPath(text) : std::nullopt;
    if (!resolved) return std::nullopt;

    std::vector<std::string> prefixes;
    for (const auto& spellings : {firmlinkSpellings(text), firmlinkSpellings(*resolved)}) {
        for (std::string prefix : spellings) {
            if (!prefix.ends_with('/')) prefix.push_back('/');
            if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(std::move(prefix));
        }
    }

    for (const auto& mount : mounts) {
        if (mount.isLocal && !isNetworkShare(mount)) continue;
        for (const auto& spelling : firmlinkSpellings(mount.mountPoint.posix())) {
            for (const auto& prefix : prefixes)
                if (spelling.starts_with(prefix)) return true;
        }
    }
    return false;
}

}  // namespace zorvik::volumetopology
