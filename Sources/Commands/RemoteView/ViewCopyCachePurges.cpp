// The view-copy cache's clean-up side and its stage claims: holds, content stamps, purges,
// invalidation, the byte cap, the purge at quit, and the stage folders archives are opened from.

#include "Commands/ArchiveBook.h"
#include "Commands/RemoteView/RemoteViewLayout.h"
#include "Commands/RemoteView/ViewCacheFiles.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Extraction/QuarantineInheritance.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <stop_token>
#include <thread>

namespace zorvik::commands {

using filekitcore::FSPath;
using filekitcore::PosixError;
using filekitcore::Uuid;
namespace files = ViewCacheFiles;


namespace view_copy_purges {

// The key lies below the folder (not at it), or at it too when `including`.
bool lies(const std::string& key, const std::string& folder, bool including = false) {
    if (key == folder) return including;
    return key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/';
}

std::string folderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(0, slash);
}

}  // namespace view_copy_purges

using namespace view_copy_purges;

// MARK: Holds

void ViewCopyCache::hold(const std::string& copy) {
    std::lock_guard lock(heldMutex_);
    ++held_[folderOf(copy)];
}

void ViewCopyCache::releaseHold(const std::string& copy) {
    std::lock_guard lock(heldMutex_);
    auto it = held_.find(folderOf(copy));
    if (it == held_.end()) return;
    if (it->second < 2) held_.erase(it);
    else --it->second;
}

bool ViewCopyCache::isHeld(const std::string& folder) const {
    std::lock_guard lock(heldMutex_);
    return held_.contains(folder);
}

std::int64_t ViewCopyCache::holdCount(const std::string& folder) const {
    std::lock_guard lock(heldMutex_);
    auto it = held_.find(folder);
    return it == held_.end() ? 0 : it->second;
}

std::size_t ViewCopyCache::claimCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [folder, owners] : stageOwners_) n += owners.size();
    return n;
}

std::size_t ViewCopyCache::flightCount() const {
    std::lock_guard lock(mutex_);
    return flights_.size();
}

std::size_t ViewCopyCache::waiterCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [folder, flight] : flights_) n += flight.waiters.size();
    return n;
}

bool ViewCopyCache::isJobHeldLocked(const std::string& folder) const {
    auto it = stageOwners_.find(folder);
    if (it == stageOwners_.end()) return false;
    return std::ranges::any_of(it->second, [&](const Uuid& owner) { return jobOwners_.contains(owner); });
}

// MARK: Content stamps, writers, purges

void ViewCopyCache::noteContentStamp(const std::string& stamp, const ArchiveCacheKey& key) {
    const std::string folder = rootPath_ + "/" + RemoteViewLayout::archiveFolderName(key);
    std::vector<std::string> stale;
    {
        std::lock_guard lock(mutex_);
        auto known = contentStamps_.find(folder);
        const bool changed = known != contentStamps_.end() && known->second != stamp;
        contentStamps_[folder] = stamp;
        if (!changed) return;
        for (const auto& [k, entry] : entries_) {
            if (!lies(k, folder) || stageOwners_.contains(k) || flights_.contains(k) || loadingSiblings_.contains(k))
                continue;
            stale.push_back(k);
        }
    }
    for (const auto& k : stale) {
        if (isHeld(k)) continue;
        removeBelowRoot(k);
    }
}

void ViewCopyCache::stopWriters(const std::string& folder, bool including) {
    std::vector<std::shared_ptr<FlightTask>> selected;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, flight] : flights_) {
            if (lies(key, folder, including)) selected.push_back(flight.task);
        }
    }
    for (const auto& task : selected) cancel(*task);
    for (const auto& task : selected) await(*task);
    forgetReservations(folder);
}

void ViewCopyCache::purge(const ViewCopyOrigin& origin) {
    if (const auto* connection = std::get_if<filekitcore::SFTPConnectionID>(&origin)) {
        purgeOrigin(RemoteViewLayout::connectionFolderName(*connection), std::nullopt);
        return;
    }
    std::optional<ArchiveCacheKey> key;
    {
        std::lock_guard lock(mutex_);
        auto it = archiveKeys_.find(std::get<filekitcore::ArchiveID>(origin));
        if (it != archiveKeys_.end()) key = it->second;
    }
    if (key) purge(*key);
}

void ViewCopyCache::purge(const ArchiveCacheKey& key) { purgeOrigin(RemoteViewLayout::archiveFolderName(key), key); }

void ViewCopyCache::purgeOrigin(const std::string& originName, const std::optional<ArchiveCacheKey>& archiveKey) {
    const std::string folder = rootPath_ + "/" + originName;
    stopWriters(folder, false);
    if (!markerIsValid()) return;
    std::unordered_set<std::string> spared;
    {
        std::lock_guard lock(heldMutex_);
        for (const auto& [k, count] : held_) {
            if (lies(k, folder)) spared.insert(k);
        }
    }
    {
        std::lock_guard lock(mutex_);
        for (const auto& [k, owners] : stageOwners_) {
            if (lies(k, folder) && isJobHeldLocked(k)) spared.insert(k);
        }
    }
    if (spared.empty()) {
        removeBelowRoot(folder);
    } else {
        for (const auto& name : files::children(folder)) {
            const std::string path = folder + "/" + name;
            if (!spared.contains(path)) removeBelowRoot(path);
        }
    }
    std::lock_guard lock(mutex_);
    if (archiveKey) std::erase_if(archiveKeys_, [&](const auto& item) { return item.second.hash == archiveKey->hash; });
    for (auto it = stageOwners_.begin(); it != stageOwners_.end();) {
        if (lies(it->first, folder)) {
            std::erase_if(it->second, [&](const Uuid& owner) { return !jobOwners_.contains(owner); });
            if (it->second.empty()) {
                it = stageOwners_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void ViewCopyCache::invalidate(const FSPath& file) {
    std::vector<std::shared_ptr<FlightTask>> hits;
    std::vector<std::string> folders;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, flight] : flights_) {
            if (flight.key.path == file) {
                hits.push_back(flight.task);
                folders.push_back(key);
            }
        }
    }
    for (const auto& task : hits) cancel(*task);
    for (const auto& task : hits) await(*task);
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, entry] : entries_) {
            if (entry.key.path == file) folders.push_back(key);
        }
    }
    if (!markerIsValid()) return;
    for (const auto& folder : folders) removeBelowRoot(folder);
}

// MARK: The byte cap

void ViewCopyCache::enforceCap(const std::optional<std::string>& keeping) {
    if (!markerIsValid()) return;
    struct Candidate {
        std::string folder;
        std::int64_t bytes = 0;
        std::uint64_t access = 0;
    };
    // Every copy folder with its bytes, in listing order.
    auto found = files::copyFolderBytes(rootPath_, RemoteViewLayout::markerName);
    std::unordered_set<std::string> heldNow;
    {
        std::lock_guard lock(heldMutex_);
        for (const auto& [k, count] : held_) heldNow.insert(k);
    }
    std::int64_t total = 0;
    std::vector<Candidate> candidates;
    {
        std::lock_guard lock(mutex_);
        for (auto& [f, bytes] : found) {
            if (stageOwners_.contains(f)) continue;
            total = total > std::numeric_limits<std::int64_t>::max() - bytes ? std::numeric_limits<std::int64_t>::max()
                                                                             : total + bytes;
            if (keeping && f == *keeping) continue;
            if (flights_.contains(f) || heldNow.contains(f) || loadingSiblings_.contains(f)) continue;
            if (reservations_.contains(f)) continue;
            auto entry = entries_.find(f);
            const std::uint64_t access = entry == entries_.end() ? 0 : entry->second.access;
            candidates.push_back(Candidate{std::move(f), bytes, access});
        }
    }
    if (!keeping && !candidates.empty()) {
        auto newest = std::ranges::max_element(candidates, {}, &Candidate::access);
        // max_element gives the first of equal maxima, as the newest must be.
        candidates.erase(newest);
    }
    std::ranges::stable_sort(candidates, {}, &Candidate::access);
    for (const auto& candidate : candidates) {
        if (total <= capBytes_) break;
        removeBelowRoot(candidate.folder);
        total -= candidate.bytes;
    }
}

// MARK: The purge at quit

std::size_t ViewCopyCache::purgeAll(filekitcore::ClockDuration within, filekitcore::Clock& clock) {
    std::vector<std::shared_ptr<FlightTask>> selected;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, flight] : flights_) {
            if (lies(key, rootPath_)) selected.push_back(flight.task);
        }
    }
    for (const auto& task : selected) cancel(*task);
    if (!selected.empty()) {
        // The waiter is not cancelled: it only touches the fill tasks and reports into the stop
        // source, which the deadline's sleep listens to.
        std::stop_source allEnded;
        std::thread([selected, allEnded]() mutable {
            for (const auto& task : selected) await(*task);
            allEnded.request_stop();
        }).detach();
        clock.sleepFor(within, allEnded.get_token());
    }
    std::unordered_set<std::string> spared;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, flight] : flights_) {
            if (lies(key, rootPath_)) spared.insert(key);
        }
        spared.insert(loadingSiblings_.begin(), loadingSiblings_.end());
    }
    removeAllOwn(spared);
    return spared.size();
}

void ViewCopyCache::purgeAll() {
    stopWriters(rootPath_, false);
    removeAllOwn({});
}

void ViewCopyCache::removeAllOwn(const std::unordered_set<std::string>& sparing) {
    if (!markerIsValid()) return;
    {
        std::lock_guard lock(heldMutex_);
        held_.clear();
    }
    {
        std::lock_guard lock(mutex_);
        archiveKeys_.clear();
        contentStamps_.clear();
        stageOwners_.clear();
        jobOwners_.clear();
    }
    for (const auto& name : files::children(rootPath_)) {
        if (name == RemoteViewLayout::markerName || !RemoteViewLayout::isOwnTopLevelName(name)) continue;
        removeBelowRoot(rootPath_ + "/" + name, sparing);
    }
}

void ViewCopyCache::removeBelowRoot(const std::string& path, const std::unordered_set<std::string>& sparing) {
    if (sparing.contains(path)) return;
    if (std::ranges::none_of(sparing, [&](const std::string& s) { return lies(s, path); })) {
        removeBelowRoot(path);
        return;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        removeBelowRoot(path);
        return;
    }
    for (const auto& name : files::children(path)) removeBelowRoot(path + "/" + name, sparing);
}

// MARK: Stage folders

RemoteViewCache::Result<std::string> ViewCopyCache::stageFolder(const FSPath& path) {
    if (path.isLocal()) return std::unexpected(PosixError(ENOTSUP));
    if (path.isArchive()) {
        auto place = placement(path, RemoteCopyKind::stage());
        if (!place) return std::unexpected(place.error());
        return place->folder;
    }
    const std::string origin = RemoteViewLayout::connectionFolderName(path.endpoint());
    return rootPath_ + "/" + origin + "/" + RemoteViewLayout::copyFolderName(path, RemoteCopyKind::stage(), origin);
}

RemoteViewCache::Result<std::optional<RemoteCopy>> ViewCopyCache::claimStage(const FSPath& file, const Uuid& owner,
                                                                            const std::optional<std::string>& source) {
    auto folder = stageFolder(file);
    if (!folder) return std::unexpected(folder.error());
    bool heldByOthers = false;
    {
        std::lock_guard lock(mutex_);
        auto& owners = stageOwners_[*folder];
        heldByOthers = !owners.empty();
        owners.insert(owner);
    }
    if (auto name = files::copyName(file); !name) return std::unexpected(name.error());
    auto place = placement(file, RemoteCopyKind::stage());
    if (!place) return std::unexpected(place.error());
    auto resolved = resolve(file);
    if (!resolved) return std::unexpected(resolved.error());
    const RemoteViewKey key{file, resolved->item.logicalSize, resolved->item.modified};
    return reusable(place->folder, key, place->quarantine, heldByOthers, source);
}

bool ViewCopyCache::claimStage(const std::string& copyFile, const Uuid& owner) {
    std::lock_guard lock(mutex_);
    auto it = stageOwners_.find(folderOf(copyFile));
    if (it == stageOwners_.end() || it->second.empty()) return false;
    it->second.insert(owner);
    jobOwners_.insert(owner);
    return true;
}

RemoteViewCache::Result<void> ViewCopyCache::checkStageSpace(std::int64_t size) {
    const auto free = freeSpace_(rootPath_);
    if (!free) return {};
    const std::int64_t outstanding = book_->outstanding(volumeOfRoot());
    const std::int64_t available = *free > 0 ? *free - std::min(outstanding, *free) : *free;
    std::int64_t needed = 0;
    if (__builtin_add_overflow(size, reserveBytes, &needed)) needed = std::numeric_limits<std::int64_t>::max();
    const std::int64_t have = std::max<std::int64_t>(available, 0);
    if (have >= needed) return {};
    return std::unexpected(RemoteViewError::notEnoughSpace(needed, have));
}

RemoteViewCache::Result<RemoteCopy> ViewCopyCache::fillStage(const FSPath& file, const Uuid& owner, std::int64_t limit,
                                                             const std::optional<std::string>& source,
                                                             const Progress& progress) {
    auto folder = stageFolder(file);
    if (!folder) return std::unexpected(folder.error());
    {
        std::lock_guard lock(mutex_);
        auto it = stageOwners_.find(*folder);
        if (it == stageOwners_.end() || !it->second.contains(owner)) return std::unexpected(PosixError(EINVAL));
    }
    if (auto root = prepareRoot(); !root) return std::unexpected(root.error());
    return copy(file, RemoteCopyKind::stage(), progress, limit, source);
}

RemoteViewCache::Result<void> ViewCopyCache::applyCurrentQuarantine(const FSPath& path, const std::string& file) {
    auto place = placement(path, RemoteCopyKind::stage());
    if (!place) return std::unexpected(place.error());
    const bool hasDotDot = std::string("/" + file + "/").find("/../") != std::string::npos;
    if (!file.starts_with(rootPath_ + "/") || !file.starts_with(place->folder + "/") || hasDotDot || !markerIsValid())
        return std::unexpected(PosixError(EPERM));
    if (files::carriesExpectedQuarantine(file, place->quarantine)) return {};
    if (place->quarantine.inherit && !place->quarantine.bytes) return {};
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(PosixError(ENOENT));
    const unsigned bits = st.st_mode & 07777;
    // Sealed by mode only: lift the write bit, mark, and put the bits back.
    std::optional<filekitcore::AnyError> failure;
    if (auto writable = files::setMode(file, bits | 0200); !writable) {
        failure = writable.error();
    } else {
        auto marked = place->quarantine.inherit ? fileops::QuarantineInheritance::apply(place->quarantine.bytes, file)
                                                : files::markQuarantined(file, place->originURL);
        if (!marked) failure = marked.error();
    }
    if (auto resealed = files::setMode(file, bits); !resealed) {
        std::size_t owners = 0;
        {
            std::lock_guard lock(mutex_);
            if (auto it = stageOwners_.find(place->folder); it != stageOwners_.end()) owners = it->second.size();
        }
        if (owners < 2) removeBelowRoot(place->folder);
        return std::unexpected(resealed.error());
    }
    if (failure) return std::unexpected(*failure);
    return {};
}

void ViewCopyCache::releaseStage(const Uuid& owner) {
    std::string folder;
    {
        std::lock_guard lock(mutex_);
        jobOwners_.erase(owner);
        auto it = std::ranges::find_if(stageOwners_, [&](const auto& item) { return item.second.contains(owner); });
        if (it == stageOwners_.end()) return;
        it->second.erase(owner);
        if (!it->second.empty()) return;
        folder = it->first;
        stageOwners_.erase(it);
    }
    if (isHeld(folder)) return;
    stopWriters(folder, true);
    {
        std::lock_guard lock(mutex_);
        if (stageOwners_.contains(folder)) return;
    }
    removeBelowRoot(folder);
}

}  // namespace zorvik::commands
