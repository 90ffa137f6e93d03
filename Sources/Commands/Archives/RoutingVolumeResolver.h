#pragma once
// The window's volume resolver for every kind of pane path: local paths go to the local resolver,
// server paths get fixed answers, and a path inside an archive is answered for the local file that
// holds the archive.

#include "Commands/CommandServices.h"

#include <functional>
#include <memory>
#include <optional>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ArchiveRegistry;

class RoutingVolumeResolver final : public VolumeResolver {
public:
    // The file that holds an opened archive, none when the archive is unknown; answers once.
    using ArchiveFile = std::function<void(const filekitcore::ArchiveID&,
                                           std::function<void(std::optional<filekitcore::FSPath>)>)>;

    RoutingVolumeResolver(std::shared_ptr<VolumeResolver> local, ArchiveFile archiveFile);

    // Asks the registry on a worker for the archive's local file and answers on the main queue.
    static ArchiveFile fromRegistry(std::shared_ptr<ArchiveRegistry> registry, filekitcore::WorkerPool& workers,
                                    filekitcore::MainQueue& queue);

    void fsTypeName(const filekitcore::FSPath& path, std::function<void(std::string)> answer) override;
    void watcherStatus(const filekitcore::FSPath& path, std::function<void(WatcherStatus)> answer) override;
    void isReadOnlyShare(const filekitcore::FSPath& path, std::function<void(bool)> answer) override;
    void isNetworkVolume(const filekitcore::FSPath& path, std::function<void(Answer)> answer) override;
    void hasNetworkMount(const filekitcore::FSPath& below, std::function<void(Answer)> answer) override;
    void anyNetwork(std::vector<filekitcore::FSPath> below, std::vector<filekitcore::FSPath> on,
                    std::function<void(Answer)> answer) override;

private:
    std::shared_ptr<VolumeResolver> local_;
    ArchiveFile archiveFile_;
};

}  // namespace zorvik::commands
