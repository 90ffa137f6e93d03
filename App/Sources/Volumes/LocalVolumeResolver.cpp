#include "App/Volumes/LocalVolumeResolver.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Paths/FSPath.h"
#include "Platform/FileSystemTypes.h"
#include "VolumeTopology/MountTable.h"
#include "VolumeTopology/NetworkShare.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// What is known of a source from its folder, without resolving its path or looking at it on its
// own: a selection of thousands of entries mostly shares one folder, and each such question walks
// every component of the path again.
struct SourceFacts {
    // No network mount can lie below it: its name is no folder name on the way to one.
    bool belowIsClear = false;
    // The path it resolves to (its folder's resolved path and its name), where it is needed.
    std::optional<std::string> resolved;
    // The mount it lies on, from a look at it by name in its folder.
    std::optional<std::uint64_t> mountID;
    // Or the folder (an index into the folders) whose mount it lies on: it is no mount point.
    std::optional<std::size_t> folderMount;
};

// A path of the question by reference, for looking up the facts of a source.
struct PathRef {
    const FSPath* path;
    bool operator==(const PathRef& other) const { return *path == *other.path; }
};
struct PathRefHash {
    std::size_t operator()(const PathRef& ref) const noexcept { return std::hash<FSPath>{}(*ref.path); }
};

struct KnownSources {
    std::vector<std::optional<SourceFacts>> facts;  // one per source
    std::unordered_map<PathRef, std::size_t, PathRefHash> index;  // the sources with facts
    std::vector<FSPath> folders;

    const SourceFacts* of(const FSPath& path) const {
        if (index.empty()) return nullptr;
        const auto found = index.find(PathRef{&path});
        return found == index.end() ? nullptr : &*facts[found->second];
    }
};

// Every name that a network mount point's spellings hold before another name: only a path ending
// in one of them can have such a mount below it.
std::unordered_set<std::string> namesOnTheWayToNetworkMounts(const std::vector<volumetopology::MountInfo>& mounts) {
    std::unordered_set<std::string> names;
    for (const auto& mount : mounts) {
        if (mount.isLocal && !volumetopology::isNetworkShare(mount)) continue;
        for (const auto& spelling : volumetopology::MountInfo::firmlinkSpellings(mount.mountPoint.posix())) {
            std::size_t at = 0;
            for (std::size_t slash; (slash = spelling.find('/', at)) != std::string::npos; at = slash + 1)
                if (slash > at) names.insert(spelling.substr(at, slash - at));
        }
    }
    return names;
}

// The entries of a folder by name, with the kind its records give; none when it cannot be read.
std::optional<std::unordered_map<std::string, unsigned char>> kindsByName(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::unordered_map<std::string, unsigned char> kinds;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) kinds.emplace(entry->d_name, entry->d_type);
    const bool complete = errno == 0;
    ::closedir(dir);
    if (!complete) return std::nullopt;
    return kinds;
}

// The facts of the sources that are no links, folder by folder: each folder is resolved once, and
// its sources are looked at by name in it (a folder holding many of them is read once instead).
// A source that is a link, is not found or cannot be looked at so is left out: it is asked about
// on its own as before. `mountNames` holds the last name of every mount point of the system.
KnownSources knownSources(const std::vector<FSPath>& sources, const volumetopology::RealPath& realPath,
                          const std::unordered_set<std::string>& wayNames,
                          const std::optional<std::unordered_set<std::string>>& mountNames) {
    constexpr std::size_t readFolderFrom = 64;
    KnownSources known;
    known.facts.resize(sources.size());
    if (!realPath) return known;
    for (std::size_t first = 0; first < sources.size();) {
        // The run of sources in one folder.
        const FSPath& head = sources[first];
        const auto& components = head.components();
        auto sameFolder = [&](const FSPath& other) {
            const auto& c = other.components();
            return c.size() == components.size() && other.isAbsolute() == head.isAbsolute() &&
                   other.endpoint() == head.endpoint() && std::equal(components.begin(), components.end() - 1, c.begin());
        };
        std::size_t end = first + 1;
        if (!components.empty())
            while (end < sources.size() && sameFolder(sources[end])) ++end;
        const std::size_t begin = first;
        first = end;
        const auto folder = head.parent();
        if (!folder || !head.isLocal() || components.empty()) continue;
        const std::string folderText = folder->posix();
        const auto folderResolved = realPath(folderText);
        if (!folderResolved) continue;
        const std::size_t folderIndex = known.folders.size();
        known.folders.push_back(*folder);

        std::optional<std::unordered_map<std::string, unsigned char>> kinds;
        int fd = -1;
        if (end - begin >= readFolderFrom && mountNames) kinds = kindsByName(folderText);
        if (!kinds) fd = ::open(folderText.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t i = begin; i < end; ++i) {
            const std::string& leaf = sources[i].components().back();
            if (leaf.empty() || leaf == "." || leaf == "..") continue;
            SourceFacts facts;
            if (kinds) {
                const auto found = kinds->find(leaf);
                if (found == kinds->end() || found->second == DT_LNK || found->second == DT_UNKNOWN) continue;
                // Only a path ending in a mount point's last name can be a mount point.
                if (!mountNames->contains(leaf)) facts.folderMount = folderIndex;
            } else {
                struct statx record {};
                if (fd < 0 ||
                    ::statx(fd, leaf.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID,
                            &record) != 0 ||
                    (record.stx_mask & STATX_TYPE) == 0 || S_ISLNK(record.stx_mode))
                    continue;
                if ((record.stx_mask & STATX_MNT_ID) != 0) facts.mountID = record.stx_mnt_id;
            }
            // "Data" may be the system volume's own folder, whose other spelling is the root.
            facts.belowIsClear = !wayNames.contains(leaf) && leaf != "Data";
            if (!facts.belowIsClear)
                facts.resolved = *folderResolved == "/" ? "/" + leaf : *folderResolved + "/" + leaf;
            known.facts[i] = std::move(facts);
            known.index.emplace(PathRef{&sources[i]}, i);
        }
        if (fd >= 0) ::close(fd);
    }
    return known;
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
            // A path's mount by its mount id in one reading of the table; a path the id does not
            // settle (no id, or a mount newer than the reading) is looked up on its own.
            std::unordered_map<std::uint64_t, bool> networkByID;
            std::optional<std::unordered_set<std::string>> mountNames;
            if (auto text = volumetopology::readMountTable()) {
                mountNames.emplace();
                for (const auto& entry : volumetopology::parseMountTable(*text)) {
                    const auto mount = volumetopology::MountInfo::fromRecord(
                        volumetopology::MountRecord{entry.mountPoint, entry.source, entry.fsType, entry.isReadOnly()});
                    networkByID.insert_or_assign(entry.mountID,
                                                 !mount.isLocal || platform::isSMBFileSystemType(mount.fsTypeName));
                    const auto slash = entry.mountPoint.rfind('/');
                    mountNames->insert(slash == std::string::npos ? entry.mountPoint : entry.mountPoint.substr(slash + 1));
                }
            }
            const auto known = knownSources(below, system.realPath, namesOnTheWayToNetworkMounts(*mounts), mountNames);
            for (std::size_t i = 0; i < below.size(); ++i) {
                const FSPath& path = below[i];
                const SourceFacts* facts = known.facts[i] ? &*known.facts[i] : nullptr;
                if (facts && facts->belowIsClear) continue;
                const auto realPath =
                    facts ? volumetopology::RealPath([facts](const std::string&) { return facts->resolved; })
                          : system.realPath;
                const auto contains = volumetopology::MountInfo::containsNetworkMount(path, *mounts, realPath);
                if (!contains) return std::unexpected(VolumeAnswerError{});
                if (*contains) return true;
            }
            enum class Verdict { local, network, unknown };
            auto verdictOf = [&](const FSPath& path, std::optional<std::uint64_t> mountID) {
                if (!mountID) {
                    struct statx record {};
                    const std::string text = path.posix();
                    if (::statx(AT_FDCWD, text.c_str(), AT_STATX_DONT_SYNC, STATX_MNT_ID, &record) == 0 &&
                        (record.stx_mask & STATX_MNT_ID) != 0)
                        mountID = record.stx_mnt_id;
                }
                if (mountID) {
                    if (auto byID = networkByID.find(*mountID); byID != networkByID.end())
                        return byID->second ? Verdict::network : Verdict::local;
                }
                const auto mount = topology->mount(path);
                if (!mount) return Verdict::unknown;
                return !mount->isLocal || platform::isSMBFileSystemType(mount->fsTypeName) ? Verdict::network
                                                                                             : Verdict::local;
            };
            // A source on its folder's mount has its folder's answer, found once.
            std::vector<std::optional<Verdict>> folderVerdicts(known.folders.size());
            for (const auto& path : on) {
                const SourceFacts* facts = known.of(path);
                Verdict verdict;
                if (facts && facts->folderMount) {
                    auto& folder = folderVerdicts[*facts->folderMount];
                    if (!folder) folder = verdictOf(known.folders[*facts->folderMount], std::nullopt);
                    verdict = *folder;
                } else {
                    verdict = verdictOf(path, facts ? facts->mountID : std::nullopt);
                }
                if (verdict == Verdict::unknown) return std::unexpected(VolumeAnswerError{});
                if (verdict == Verdict::network) return true;
            }
            return false;
        },
        std::move(answer));
}

}  // namespace zorvik::app
