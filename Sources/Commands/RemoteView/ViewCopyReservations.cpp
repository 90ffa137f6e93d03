// Whole copies written by queued downloads: a reservation books the space and makes an empty
// private folder beside the copy folder; the finish checks what arrived and renames the folder
// into place; a cancel gives folder and booking back. Readers of the copy folder see nothing of
// a reservation until it is finished.

#include "Commands/RemoteView/RemoteViewLayout.h"
#include "Commands/RemoteView/ViewCacheFiles.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::commands {

using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::PosixError;
using filekitcore::Uuid;
namespace files = ViewCacheFiles;

// A cache without whole copies refuses them.
RemoteViewCache::Result<WholeCopyReservation> RemoteViewCache::reserveWholeCopy(const FSPath&) {
    return std::unexpected(PosixError(ENOTSUP));
}
RemoteViewCache::Result<RemoteCopy> RemoteViewCache::finishWholeCopy(const WholeCopyReservation&) {
    return std::unexpected(PosixError(ENOTSUP));
}
void RemoteViewCache::cancelWholeCopy(const WholeCopyReservation&) {}
RemoteViewCache::Result<std::optional<RemoteCopy>> RemoteViewCache::cachedCopy(const FSPath& file,
                                                                               const RemoteCopyKind& kind, bool holding) {
    auto found = cachedCopy(file, RemoteCopyKind(kind));
    if (found && *found && holding) hold((*found)->url);
    return found;
}
RemoteViewCache::Result<RemoteCopy> RemoteViewCache::copy(const FSPath&, const RemoteCopyKind&, bool) {
    return std::unexpected(PosixError(ENOTSUP));
}

RemoteViewCache::Result<WholeCopyReservation> ViewCopyCache::reserveWholeCopy(const FSPath& path) {
    auto name = files::copyName(path);
    if (!name) return std::unexpected(name.error());
    if (auto root = prepareRoot(); !root) return std::unexpected(root.error());
    if (path.isArchive()) return std::unexpected(PosixError(ENOTSUP));
    auto resolved = resolve(path);
    if (!resolved) return std::unexpected(resolved.error());
    auto booked = bookSpace(resolved->item.logicalSize);
    if (!booked) return std::unexpected(booked.error());
    auto token = std::make_shared<SpaceToken>(*booked);

    const std::string originName = RemoteViewLayout::connectionFolderName(path.endpoint());
    const std::string origin = rootPath_ + "/" + originName;
    const std::string canonical =
        origin + "/" + RemoteViewLayout::copyFolderName(path, RemoteCopyKind::whole(), originName);
    const std::string target = canonical + "-r" + Uuid::random().text().substr(0, 12);
    if (auto made = files::ensureDirectory(origin); !made) {
        book_->release(*token);
        return std::unexpected(made.error());
    }
    if (::mkdir(target.c_str(), 0755) != 0) {
        const int err = errno;
        book_->release(*token);
        return std::unexpected(PosixError(err));
    }
    {
        std::lock_guard lock(mutex_);
        reservations_[target] = Reservation{canonical, resolved->item.logicalSize, token};
    }
    return WholeCopyReservation{RemoteViewKey{path, resolved->item.logicalSize, resolved->item.modified},
                                resolved->path, target, *name};
}

RemoteViewCache::Result<RemoteCopy> ViewCopyCache::finishWholeCopy(const WholeCopyReservation& r) {
    const std::string& target = r.targetFolder;
    std::string canonical;
    {
        std::lock_guard lock(mutex_);
        auto it = reservations_.find(target);
        if (it == reservations_.end() || finishing_.contains(target)) return std::unexpected(PosixError(ENOENT));
        canonical = it->second.canonical;
        finishing_.insert(target);
    }
    // Every way out of the finish ends it, as the very last step.
    struct Finishing {
        ViewCopyCache& cache;
        const std::string& target;
        ~Finishing() {
            std::lock_guard lock(cache.mutex_);
            cache.finishing_.erase(target);
        }
    } finishing{*this, target};

    const std::string file = target + "/" + r.fileName;
    const auto size = files::regularFileSize(file);
    if (!size) {
        // A link in the file's place goes by itself; the tree removal leaves links alone.
        removeLinkBelowRoot(file);
        discardReservation(target);
        return std::unexpected(PosixError(ENOENT));
    }
    filekitcore::FileTimestamp modified = r.key.modified;
    if (*size != r.key.size) {
        // The file changed on the server: the download is good only when it holds the new state.
        auto fresh = fs_->stat(r.source);
        if (!fresh) {
            discardReservation(target);
            return std::unexpected(fresh.error());
        }
        if (fresh->kind != FileKind::file || fresh->logicalSize != *size) {
            discardReservation(target);
            return std::unexpected(RemoteViewError::fileIsChanging());
        }
        modified = fresh->modified;
    }
    // A fill writing the copy folder goes first.
    while (true) {
        std::shared_ptr<FlightTask> running;
        {
            std::lock_guard lock(mutex_);
            if (auto f = flights_.find(canonical); f != flights_.end()) running = f->second.task;
        }
        if (!running) break;
        if (whileFinishWaitsForTests) whileFinishWaitsForTests();
        await(*running);
    }
    Reservation reservation;
    {
        std::lock_guard lock(mutex_);
        auto it = reservations_.find(target);
        if (it == reservations_.end()) return std::unexpected(PosixError(ENOENT));
        reservation = std::move(it->second);
        reservations_.erase(it);
    }
    auto taken = takeIn(r, target, canonical, *size, modified);
    book_->release(*reservation.token);
    return taken;
}

RemoteViewCache::Result<RemoteCopy> ViewCopyCache::takeIn(const WholeCopyReservation& r, const std::string& target,
                                                          const std::string& canonical, std::int64_t size,
                                                          const filekitcore::FileTimestamp& modified) {
    const std::string file = target + "/" + r.fileName;
    auto beforeRename = [&](filekitcore::AnyError error) -> Result<RemoteCopy> {
        removeBelowRoot(target);
        return std::unexpected(std::move(error));
    };
    if (auto marked = files::markQuarantined(file, originURLOf(r.key.path)); !marked) return beforeRename(marked.error());
    if (auto mode = files::setMode(file, 0444); !mode) return beforeRename(mode.error());
    {
        std::lock_guard lock(mutex_);
        entries_.erase(canonical);
    }
    struct stat st {};
    if (::lstat(canonical.c_str(), &st) == 0) {
        removeBelowRoot(canonical);
        if (::lstat(canonical.c_str(), &st) == 0) return beforeRename(PosixError(EEXIST));
    }
    if (::rename(target.c_str(), canonical.c_str()) != 0) return beforeRename(PosixError(errno));
    const std::string copyFile = canonical + "/" + r.fileName;
    auto stamp = files::seal(copyFile, canonical);
    if (!stamp) {
        removeBelowRoot(canonical);
        return std::unexpected(stamp.error());
    }
    RemoteCopy copy{copyFile, std::nullopt, size, false};
    {
        std::lock_guard lock(mutex_);
        entries_[canonical] = Entry{RemoteViewKey{r.key.path, size, modified}, copy, ++accessClock_, *stamp,
                                    QuarantineMode::viewCopy()};
    }
    enforceCap(canonical);
    return copy;
}

void ViewCopyCache::discardReservation(const std::string& target) {
    std::optional<Reservation> removed;
    {
        std::lock_guard lock(mutex_);
        if (auto it = reservations_.find(target); it != reservations_.end()) {
            removed = std::move(it->second);
            reservations_.erase(it);
        }
    }
    removeBelowRoot(target);
    if (removed) book_->release(*removed->token);
}

void ViewCopyCache::cancelWholeCopy(const WholeCopyReservation& r) {
    std::optional<Reservation> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = reservations_.find(r.targetFolder);
        if (it == reservations_.end()) return;
        removed = std::move(it->second);
        reservations_.erase(it);
    }
    removeBelowRoot(r.targetFolder);
    book_->release(*removed->token);
}

void ViewCopyCache::forgetReservations(const std::string& folder) {
    std::vector<Reservation> removed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = reservations_.begin(); it != reservations_.end();) {
            const auto& key = it->first;
            if (key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/') {
                removed.push_back(std::move(it->second));
                it = reservations_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& reservation : removed) book_->release(*reservation.token);
}

std::size_t ViewCopyCache::reservationCount() const {
    std::lock_guard lock(mutex_);
    return reservations_.size();
}

}  // namespace zorvik::commands
