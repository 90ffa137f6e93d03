#include "App/Volumes/LocalVolumeResolver.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "Platform/FileSystemTypes.h"
#include "VolumeTopology/MountTable.h"
#include "VolumeTopology/NetworkShare.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace zorvik::app {

using commands::VolumeAnswerError;
using commands::WatcherStatus;
using filekitcore::FSPath;

LocalVolumeResolver::LocalVolumeResolver(std::shared_ptr<volumetopology::VolumeTopologyCache> topology,
                                         filekitcore::MainQueue& mainQueue, filekitcore::WorkerPool& workers)
    : LocalVolumeResolver(std::move(topology), mainQueue, workers, System{}) {}

LocalVolumeResolver::LocalVolumeResolver(std::shared_ptr<volumetopology::VolumeTopologyCache> topology,
                                         filekitcore::MainQueue& mainQueue, filekitcore::WorkerPool& workers,
                                         System system)
    : topology_(std::move(topology)), mainQueue_(mainQueue), workers_(workers), system_(std::move(system)) {}

namespace {

// What one look at a source by name tells: the path it resolves to and the mount it lies on.
struct SourceFacts {
    std::optional<std::string> resolved;
    std::optional<std::uint64_t> mountID;
};

// The facts of every source that is no link, from its folder resolved once and one look at the
// entry by name in that folder: a selection of thousands of entries mostly shares one folder,
// and resolving each path on its own walks every component again. A source that is a link, or
// that cannot be looked at so, is left out and asked about on its own as before.
std::unordered_map<std::string, SourceFacts> lookedAtByName(const std::vector<FSPath>& sources,
                                                            const volumetopology::RealPath& realPath) {
    std::unordered_map<std::string, SourceFacts> facts;
    if (!realPath) return facts;
    std::string folderText;
    std::optional<std::string> folderResolved;
    int folder = -1;
    auto closeFolder = [&] {
        if (folder >= 0) ::close(folder);
        folder = -1;
    };
    for (const auto& source : sources) {
        const auto parent = source.parent();
        const auto leaf = source.lastComponent();
        if (!parent || !leaf || leaf->empty() || *leaf == "." || *leaf == "..") continue;
        const std::string parentText = parent->posix();
        if (folder < 0 || parentText != folderText) {
            closeFolder();
            folderText = parentText;
            folderResolved = realPath(parentText);
            if (folderResolved) folder = ::open(parentText.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (folder < 0 || !folderResolved) continue;
        struct statx record {};
        if (::statx(folder, leaf->c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID,
                    &record) != 0 ||
            (record.stx_mask & STATX_TYPE) == 0 || S_ISLNK(record.stx_mode))
            continue;
        SourceFacts known;
        known.resolved = *folderResolved == "/" ? "/" + *leaf : *folderResolved + "/" + *leaf;
        if ((record.stx_mask & STATX_MNT_ID) != 0) known.mountID = record.stx_mnt_id;
        facts.insert_or_assign(source.posix(), std::move(known));
    }
    closeFolder();
    return facts;
}

}  // namespace

bool LocalVolumeResolver::systemIsWritable(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

template <class T>
void LocalVolumeResolver::answerOnMain(std::function<T()> work, std::function<void(T)> answer) {
    workers_.submit([work = std::move(work), answer = std::move(answer), &queue = mainQueue_]() mutable {
        queue.post([value = work(), answer = std::move(answer)]() mutable { answer(std::move(value)); });
    });
}

void LocalVolumeResolver::fsTypeName(const FSPath& path, std::function<void(std::string)> answer) {
    answerOnMain<std::string>(
        [topology = topology_, path] {
            const auto mount = topology->mount(path);
            return mount ? mount->fsTypeName : std::string("unknown");
        },
        std::move(answer));
}

void LocalVolumeResolver::watcherStatus(const FSPath& path, std::function<void(WatcherStatus)> answer) {
    answerOnMain<WatcherStatus>(
        [topology = topology_, path] {
            const auto info = topology->info(path);
            if (!info) return WatcherStatus::unavailable;
            return info->supportsWatching ? WatcherStatus::events : WatcherStatus::polling;
        },
        std::move(answer));
}

void LocalVolumeResolver::isReadOnlyShare(const FSPath& path, std::function<void(bool)> answer) {
    answerOnMain<bool>(
        [topology = topology_, isWritable = system_.isWritable, path] {
            const auto mount = topology->mount(path);
            if (!mount || !platform::isSMBFileSystemType(mount->fsTypeName)) return false;
            // The mount point decides, not the folder asked about.
            return !isWritable(mount->mountPoint.posix());
        },
        std::move(answer));
}

void LocalVolumeResolver::isNetworkVolume(const FSPath& path, std::function<void(Answer)> answer) {
    answerOnMain<Answer>(
        [topology = topology_, path]() -> Answer {
            const auto mount = topology->mount(path);
            if (!mount) return std::unexpected(VolumeAnswerError{});
            return !mount->isLocal || platform::isSMBFileSystemType(mount->fsTypeName);
        },
        std::move(answer));
}

void LocalVolumeResolver::hasNetworkMount(const FSPath& below, std::function<void(Answer)> answer) {
    answerOnMain<Answer>(
        [system = system_, below]() -> Answer {
            const auto mounts = system.allMounts();
            if (!mounts) return std::unexpected(VolumeAnswerError{});
            const auto contains = volumetopology::MountInfo::containsNetworkMount(below, *mounts, system.realPath);
            if (!contains) return std::unexpected(VolumeAnswerError{});
            return *contains;
        },
        std::move(answer));
}

void LocalVolumeResolver::anyNetwork(std::vector<FSPath> below, std::vector<FSPath> on, std::function<void(Answer)> answer) {
    answerOnMain<Answer>(
        [system = system_, topology = topology_, below = std::move(below), on = std::move(on)]() -> Answer {
            const auto mounts = system.allMounts();
            if (!mounts) return std::unexpected(VolumeAnswerError{});
            const auto network = [](const volumetopology::MountInfo& mount) {
                return !mount.isLocal || platform::isSMBFileSystemType(mount.fsTypeName) ||
                       volumetopology::isNetworkShare(mount);
            };
            // Every path lies on one of these mounts and every mount below a path is one of them.
            if (std::ranges::none_of(*mounts, network)) return false;
            const auto facts = lookedAtByName(below, system.realPath);
            auto known = [&](const std::string& text) -> const SourceFacts* {
                const auto found = facts.find(text);
                return found == facts.end() ? nullptr : &found->second;
            };
            for (const auto& path : below) {
                const SourceFacts* looked = known(path.posix());
                const auto realPath = looked ? volumetopology::RealPath([looked](const std::string&) { return looked->resolved; })
                                             : system.realPath;
                const auto contains = volumetopology::MountInfo::containsNetworkMount(path, *mounts, realPath);
                if (!contains) return std::unexpected(VolumeAnswerError{});
                if (*contains) return true;
            }
            // A path's mount by its mount id in one reading of the table; a path the id does not
            // settle (no id, or a mount newer than the reading) is looked up on its own.
            std::unordered_map<std::uint64_t, bool> networkByID;
            if (auto text = volumetopology::readMountTable()) {
                for (const auto& entry : volumetopology::parseMountTable(*text)) {
                    const auto mount = volumetopology::MountInfo::fromRecord(
                        volumetopology::MountRecord{entry.mountPoint, entry.source, entry.fsType, entry.isReadOnly()});
                    networkByID.insert_or_assign(entry.mountID,
                                                 !mount.isLocal || platform::isSMBFileSystemType(mount.fsTypeName));
                }
            }
            for (const auto& path : on) {
                struct statx record {};
                const std::string text = path.posix();
                if (const SourceFacts* looked = known(text); looked && looked->mountID) {
                    if (auto byID = networkByID.find(*looked->mountID); byID != networkByID.end()) {
                        if (byID->second) return true;
                        continue;
                    }
                }
                if (::statx(AT_FDCWD, text.c_str(), AT_STATX_DONT_SYNC, STATX_MNT_ID, &record) == 0 &&
                    (record.stx_mask & STATX_MNT_ID) != 0) {
                    if (auto known = networkByID.find(record.stx_mnt_id); known != networkByID.end()) {
                        if (known->second) return true;
                        continue;
                    }
                }
                const auto mount = topology->mount(path);
                if (!mount) return std::unexpected(VolumeAnswerError{});
                if (!mount->isLocal || platform::isSMBFileSystemType(mount->fsTypeName)) return true;
            }
            return false;
        },
        std::move(answer));
}

}  // namespace zorvik::app
