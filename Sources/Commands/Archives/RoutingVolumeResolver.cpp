#include "Commands/Archives/RoutingVolumeResolver.h"

#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <algorithm>

namespace zorvik::commands {

using filekitcore::FSPath;

RoutingVolumeResolver::RoutingVolumeResolver(std::shared_ptr<VolumeResolver> local, ArchiveFile archiveFile)
    : local_(std::move(local)), archiveFile_(std::move(archiveFile)) {}

RoutingVolumeResolver::ArchiveFile RoutingVolumeResolver::fromRegistry(std::shared_ptr<ArchiveRegistry> registry,
                                                                       filekitcore::WorkerPool& workers,
                                                                       filekitcore::MainQueue& queue) {
    return [registry = std::move(registry), &workers, &queue](const filekitcore::ArchiveID& id,
                                                              std::function<void(std::optional<FSPath>)> answer) {
        workers.submit([registry, id, &queue, answer = std::move(answer)]() mutable {
            std::optional<FSPath> file;
            if (auto info = registry->info(id)) file = FSPath::local(info->localFile.string());
            queue.post([file = std::move(file), answer = std::move(answer)] { answer(file); });
        });
    };
}

void RoutingVolumeResolver::fsTypeName(const FSPath& path, std::function<void(std::string)> answer) {
    switch (path.endpoint().kind()) {
    case filekitcore::FSEndpoint::Kind::local:
        return local_->fsTypeName(path, std::move(answer));
    case filekitcore::FSEndpoint::Kind::sftp:
        return answer("sftp");
    case filekitcore::FSEndpoint::Kind::archive:
        return archiveFile_(*path.endpoint().archiveID(),
                            [local = local_, answer = std::move(answer)](std::optional<FSPath> file) mutable {
                                if (!file || !file->isLocal()) return answer(std::string());
                                local->fsTypeName(*file, std::move(answer));
                            });
    }
}

void RoutingVolumeResolver::watcherStatus(const FSPath& path, std::function<void(WatcherStatus)> answer) {
    switch (path.endpoint().kind()) {
    case filekitcore::FSEndpoint::Kind::local: return local_->watcherStatus(path, std::move(answer));
    case filekitcore::FSEndpoint::Kind::sftp: return answer(WatcherStatus::polling);
    case filekitcore::FSEndpoint::Kind::archive: return answer(WatcherStatus::unavailable);
    }
}

void RoutingVolumeResolver::isReadOnlyShare(const FSPath& path, std::function<void(bool)> answer) {
    if (path.isLocal()) return local_->isReadOnlyShare(path, std::move(answer));
    answer(false);
}

void RoutingVolumeResolver::isNetworkVolume(const FSPath& path, std::function<void(Answer)> answer) {
    switch (path.endpoint().kind()) {
    case filekitcore::FSEndpoint::Kind::local:
        return local_->isNetworkVolume(path, std::move(answer));
    case filekitcore::FSEndpoint::Kind::sftp:
        return answer(false);
    case filekitcore::FSEndpoint::Kind::archive:
        return archiveFile_(*path.endpoint().archiveID(),
                            [local = local_, answer = std::move(answer)](std::optional<FSPath> file) mutable {
                                if (!file) return answer(std::unexpected(VolumeAnswerError()));
                                if (!file->isLocal()) return answer(true);
                                local->isNetworkVolume(*file, std::move(answer));
                            });
    }
}

void RoutingVolumeResolver::hasNetworkMount(const FSPath& below, std::function<void(Answer)> answer) {
    if (below.isLocal()) return local_->hasNetworkMount(below, std::move(answer));
    answer(false);
}

void RoutingVolumeResolver::anyNetwork(std::vector<FSPath> below, std::vector<FSPath> on,
                                       std::function<void(Answer)> answer) {
    const auto local = [](const FSPath& path) { return path.isLocal(); };
    if (std::ranges::all_of(below, local) && std::ranges::all_of(on, local))
        return local_->anyNetwork(std::move(below), std::move(on), std::move(answer));
    VolumeResolver::anyNetwork(std::move(below), std::move(on), std::move(answer));
}

}  // namespace zorvik::commands
