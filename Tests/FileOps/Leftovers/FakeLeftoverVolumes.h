#pragma once
// Volumes by table for leftover tests: each mount point with its id, and which mount points are
// mounted now; counts the folder lookups.

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorvik::fileops::testing {

class FakeLeftoverVolumes final : public LeftoverVolumes {
public:
    std::map<std::string, std::string> mounts;        // mount point text → volume uuid
    std::multimap<std::string, std::string> mountedNow;  // uuid → mount point texts, in table order
    std::map<std::string, std::string> sourcesNow;    // source → mount point text
    mutable std::atomic<int> lookups{0};
    std::set<std::string> missing;  // folder texts whose lookup fails, as for folders not made yet
    std::vector<filekitcore::FSPath> volumeRoots;  // where removable volumes are mounted
    std::vector<std::string> mountPoints;          // what the mount table lists now

    std::optional<VolumeKey> keyForFolder(const filekitcore::FSPath& folder) const override {
        ++lookups;
        if (!folder.isLocal()) return std::nullopt;
        const std::string text = folder.posix();
        if (missing.contains(text)) return std::nullopt;
        const std::pair<const std::string, std::string>* best = nullptr;
        for (const auto& mount : mounts) {
            const std::string prefix = mount.first == "/" ? "/" : mount.first + "/";
            if ((text == mount.first || text.starts_with(prefix)) && (!best || mount.first.size() > best->first.size())) best = &mount;
        }
        if (!best) return std::nullopt;
        return SystemLeftoverVolumes::keyOnMount(text, best->first, best->second, std::nullopt);
    }
    std::optional<filekitcore::FSPath> mountRootForUUID(std::string_view uuid) const override {
        const auto it = mountedNow.find(std::string(uuid));
        if (it == mountedNow.end()) return std::nullopt;
        return filekitcore::FSPath::local(it->second);
    }
    std::vector<filekitcore::FSPath> mountRootsForUUID(std::string_view uuid) const override {
        std::vector<filekitcore::FSPath> roots;
        const auto [from, to] = mountedNow.equal_range(std::string(uuid));
        for (auto it = from; it != to; ++it) roots.push_back(filekitcore::FSPath::local(it->second));
        return roots;
    }
    bool liesOnMissingVolume(const filekitcore::FSPath& path) const override {
        return SystemLeftoverVolumes::liesOnMissingVolume(path, volumeRoots, mountPoints);
    }
    std::optional<filekitcore::FSPath> mountRootForSource(std::string_view source) const override {
        const auto it = sourcesNow.find(std::string(source));
        if (it == sourcesNow.end()) return std::nullopt;
        return filekitcore::FSPath::local(it->second);
    }
};

}  // namespace zorvik::fileops::testing
