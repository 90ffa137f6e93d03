#include "LocalFS/VolumeMemo.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/HashCombine.h"

namespace zorvik::localfs {

std::size_t VolumeMemo::KeyHash::operator()(const Key& key) const noexcept {
    std::size_t h = std::hash<const void*>{}(key.topology);
    filekitcore::hashField(h, key.path);
    return h;
}

std::size_t VolumeMemo::PairHash::operator()(const Pair& pair) const noexcept {
    std::size_t h = 0;
    filekitcore::hashField(h, pair.source);
    filekitcore::hashField(h, pair.target);
    return h;
}

VolumeMemo::Info VolumeMemo::info(const volumetopology::VolumeTopologyCache* topology, const filekitcore::FSPath& path,
                                  const std::function<Info()>& lookUp) {
    Key key{topology, path};
    {
        std::lock_guard lock(lock_);
        if (auto it = infos_.find(key); it != infos_.end()) return it->second;
    }
    Info result = lookUp();
    if (result && result->capabilitiesProbed && result->deviceResolved) {
        std::lock_guard lock(lock_);
        infos_.try_emplace(std::move(key), *result);
    }
    return result;
}

std::optional<bool> VolumeMemo::capability(const volumetopology::VolumeTopologyCache* topology,
                                           const filekitcore::FSPath& path, bool filekitcore::FSCapabilities::*which) {
    Key key{topology, path};
    std::lock_guard lock(lock_);
    if (auto it = infos_.find(key); it != infos_.end()) return it->second.capabilities.*which;
    return std::nullopt;
}

bool VolumeMemo::pairClones(const filekitcore::FSPath& sourceFolder, const filekitcore::FSPath& targetFolder,
                            const std::function<bool()>& decide) {
    Pair pair{sourceFolder, targetFolder};
    {
        std::lock_guard lock(lock_);
        if (auto it = clones_.find(pair); it != clones_.end()) return it->second;
    }
    const bool clones = decide();
    std::lock_guard lock(lock_);
    return clones_.try_emplace(std::move(pair), clones).first->second;
}

bool VolumeMemo::folderReadable(const filekitcore::FSPath& folder, const std::function<bool()>& check) {
    {
        std::lock_guard lock(lock_);
        if (readable_.contains(folder)) return true;
    }
    if (!check()) return false;
    std::lock_guard lock(lock_);
    readable_.insert(folder);
    return true;
}

std::shared_ptr<VolumeMemo> VolumeMemo::current() {
    return filekitcore::TaskContext::current().value<std::shared_ptr<VolumeMemo>>().value_or(nullptr);
}

}  // namespace zorvik::localfs
