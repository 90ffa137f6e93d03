#pragma once
// Facts about the volume under a local path for the command layer: each question is answered on
// a worker from mount lookups that wait at most MountInfo::statfsTimeout, the mount table (which
// touches no file system) and the shared volume topology cache; the answer comes back on the main
// queue.

#include "Commands/CommandServices.h"
#include "VolumeTopology/MountInfo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::volumetopology {
class VolumeTopologyCache;
}  // namespace zorvik::volumetopology

namespace zorvik::app {

class LocalVolumeResolver final : public commands::VolumeResolver {
public:
    struct System {
        std::function<std::expected<std::vector<volumetopology::MountInfo>, volumetopology::TopologyError>()> allMounts =
            [] { return volumetopology::MountInfo::allMounts(); };
        volumetopology::RealPath realPath = volumetopology::MountInfo::systemRealPath;
        // Whether this process may write to the folder (its effective ids).
        std::function<bool(const std::string&)> isWritable = systemIsWritable;
    };

    // `mainQueue` and `workers` must outlive every answer.
    LocalVolumeResolver(std::shared_ptr<volumetopology::VolumeTopologyCache> topology, filekitcore::MainQueue& mainQueue,
                        filekitcore::WorkerPool& workers);
    LocalVolumeResolver(std::shared_ptr<volumetopology::VolumeTopologyCache> topology, filekitcore::MainQueue& mainQueue,
                        filekitcore::WorkerPool& workers, System system);

    void fsTypeName(const filekitcore::FSPath& path, std::function<void(std::string)> answer) override;
    void watcherStatus(const filekitcore::FSPath& path, std::function<void(commands::WatcherStatus)> answer) override;
    void isReadOnlyShare(const filekitcore::FSPath& path, std::function<void(bool)> answer) override;
    void isNetworkVolume(const filekitcore::FSPath& path, std::function<void(Answer)> answer) override;
    void hasNetworkMount(const filekitcore::FSPath& below, std::function<void(Answer)> answer) override;
    // One look at the mount table answers the lot when it lists no network mount; otherwise the
    // paths are asked one by one, on the same worker.
    void anyNetwork(std::vector<filekitcore::FSPath> below, std::vector<filekitcore::FSPath> on,
                    std::function<void(Answer)> answer) override;

    // faccessat with W_OK and AT_EACCESS.
    static bool systemIsWritable(const std::string& path);

private:
    template <class T>
    void answerOnMain(std::function<T()> work, std::function<void(T)> answer);

    std::shared_ptr<volumetopology::VolumeTopologyCache> topology_;
    filekitcore::MainQueue& mainQueue_;
    filekitcore::WorkerPool& workers_;
    System system_;
};

}  // namespace zorvik::app
