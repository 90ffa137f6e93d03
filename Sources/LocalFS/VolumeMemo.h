#pragma once
// The volume facts that the rows of one job have looked up, kept for the job's life and shared by
// its row threads. A job writes many files into few folders: each folder's volume is then looked
// up once per job instead of once for every file. The queue binds one memo per job in the rows'
// task context (TaskContext::withValue of the shared pointer); the local backend answers its
// volume lookups from it while it is bound. Only complete answers (capabilities probed, device
// resolved) are kept; errors are asked again every time. The same holds for the read access of
// the folders whose entries the rows examine: a granted answer is kept, a denied one asked again.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "VolumeTopology/VolumeInfo.h"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace zorvik::volumetopology {
class VolumeTopologyCache;
}

namespace zorvik::localfs {

class VolumeMemo {
public:
    using Info = std::expected<volumetopology::VolumeInfo, filekitcore::AnyError>;

    // The facts of the volume holding `path` as `topology` answers them: from the memo when this
    // path was asked of the same cache before, else from `lookUp`, whose complete answer is kept.
    Info info(const volumetopology::VolumeTopologyCache* topology, const filekitcore::FSPath& path,
              const std::function<Info()>& lookUp);
    // One capability of the volume kept for this path (`&FSCapabilities::renameExcl`, ...); none
    // when none is kept.
    std::optional<bool> capability(const volumetopology::VolumeTopologyCache* topology, const filekitcore::FSPath& path,
                                   bool filekitcore::FSCapabilities::*which);

    // Whether files of `sourceFolder` are cloned into `targetFolder`: asked of `decide` once per pair.
    bool pairClones(const filekitcore::FSPath& sourceFolder, const filekitcore::FSPath& targetFolder,
                    const std::function<bool()>& decide);

    // Whether `folder` may be read, asked of `check` until it answers yes once.
    bool folderReadable(const filekitcore::FSPath& folder, const std::function<bool()>& check);

    // The memo bound to the calling thread's task context, or none.
    static std::shared_ptr<VolumeMemo> current();

private:
    struct Key {
        const volumetopology::VolumeTopologyCache* topology;
        filekitcore::FSPath path;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Pair {
        filekitcore::FSPath source;
        filekitcore::FSPath target;
        bool operator==(const Pair&) const = default;
    };
    struct PairHash {
        std::size_t operator()(const Pair& pair) const noexcept;
    };

    std::mutex lock_;  // guards the maps; never held while looking up
    std::unordered_map<Key, volumetopology::VolumeInfo, KeyHash> infos_;
    std::unordered_map<Pair, bool, PairHash> clones_;
    std::unordered_set<filekitcore::FSPath> readable_;
};

}  // namespace zorvik::localfs
