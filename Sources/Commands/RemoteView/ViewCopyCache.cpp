#include "Commands/RemoteView/ViewCopyCache.h"

#include "Commands/ArchiveBook.h"
#include "Commands/RemoteView/RegistryViewSource.h"
#include "Commands/RemoteView/RemoteViewLayout.h"
#include "Commands/RemoteView/ViewCacheFiles.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Extraction/QuarantineInheritance.h"
#include "LocalFS/UniqueFD.h"
#include "Platform/InstanceSocket/InstanceFrame.h"
#include "Platform/XdgFolders.h"

#include <fcntl.h>
#include <stdio.h>
#include <linux/magic.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <limits>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::CancellationError;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::PosixError;
using filekitcore::TaskContext;
using filekitcore::Uuid;
using localfs::UniqueFD;
namespace files = ViewCacheFiles;
using ViewCacheFiles::posix;

struct ViewCopyCache::FlightTask {
    TaskContext context = TaskContext::makeRoot();
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    bool done = false;
    std::optional<Result<RemoteCopy>> result;

    // The flight's answer, for every caller waiting on it.
    void settle(Result<RemoteCopy> answer) {
        std::lock_guard lock(mutex);
        result = std::move(answer);
        done = true;
        ended.notify_all();
    }
};

namespace view_copy_cache {

std::string parentText(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool isLinkErrno(int err) {
    static constexpr std::array linkErrnos{ENOENT, ELOOP, ENOTDIR, EACCES, EPERM, EINVAL};
    return std::ranges::find(linkErrnos, err) != linkErrnos.end();
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Chunks of a copy from a local disk.
constexpr std::int64_t directChunkBytes = 1 << 20;

// The source opened to be read straight from the disk: only when it is the very file the file
// system's status described (same device and inode) and lies on a local disk file system, where
// a read never hangs on a peer. Anything else (servers, archives, network and FUSE mounts, a
// file replaced since) is read through the file system's own stream.
UniqueFD openLocalDirect(const FSPath& source, const filekitcore::FileID& id) {
    const auto* inode = id.asInode();
    if (!source.isLocal() || inode == nullptr) return UniqueFD();
    UniqueFD fd(::open(source.posix().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return UniqueFD();
    struct stat st {};
    struct statfs volume {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != inode->ino ||
        static_cast<std::int32_t>(st.st_dev) != inode->dev || ::fstatfs(fd.get(), &volume) != 0)
        return UniqueFD();
    switch (static_cast<unsigned long>(volume.f_type)) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return fd;
        default:
            return UniqueFD();
    }
}

// Moves up to `length` bytes from the current offset of `in` to that of `out` inside the kernel;
// 0 at the source's end. A pair of volumes that copy_file_range refuses goes on with sendfile.
ssize_t moveChunk(int in, int out, std::size_t length, bool& plain) {
    while (true) {
        const ssize_t n = plain ? ::sendfile(out, in, nullptr, length)
                                : ::copy_file_range(in, nullptr, out, nullptr, length, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (!plain && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
            plain = true;
            continue;
        }
        return -1;
    }
}

// The marker below an open root: a regular file (never a link) of exactly the marker's bytes.
bool markerValidAt(int rootFD) {
    UniqueFD marker(::openat(rootFD, std::string(RemoteViewLayout::markerName).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!marker) return false;
    struct stat st {};
    if (::fstat(marker.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(RemoteViewLayout::markerContent.size()))
        return false;
    std::array<char, 80> bytes{};
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(marker.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    return std::string_view(bytes.data(), have) == RemoteViewLayout::markerContent;
}

}  // namespace view_copy_cache

using namespace view_copy_cache;

ViewCopyCache::ViewCopyCache(std::string root, std::shared_ptr<filekitcore::FileSystem> fs, Options options)
    : rootPath_([&] {
          while (root.size() > 1 && root.ends_with('/')) root.pop_back();
          return root;
      }()),
      fs_(std::move(fs)),
      capBytes_(options.capBytes),
      freeSpace_(options.freeSpace ? std::move(options.freeSpace) : FreeSpace(files::systemFreeSpace)),
      book_(options.book ? std::move(options.book) : std::make_shared<SpaceBook>()),
      originURL_(std::move(options.originURL)),
      pool_(std::make_unique<filekitcore::WorkerPool>("zorvik.viewfill", 4)) {}

ViewCopyCache::~ViewCopyCache() {
    std::vector<std::shared_ptr<FlightTask>> running;
    {
        std::lock_guard lock(mutex_);
        for (auto& [folder, flight] : flights_) running.push_back(flight.task);
    }
    for (const auto& task : running) cancel(*task);
    pool_.reset();  // runs what is queued (each sees its stop at once) and joins
}

std::shared_ptr<ViewCopyCache> ViewCopyCache::makeForApplication(std::shared_ptr<filekitcore::FileSystem> fs,
                                                                 std::shared_ptr<SpaceBook> book,
                                                                 std::weak_ptr<ArchiveRegistry> registry,
                                                                 OriginURL originURL) {
    auto folders = platform::XdgFolders::fromEnvironment();
    const std::string caches = folders ? folders->cacheHome.string() : std::string("/tmp");
    const std::string bundle(RemoteViewLayout::bundleID);
    // Earlier versions staged archives in a folder of their own beside the cache.
    files::removeTree(caches + "/" + bundle + "/Stage");
    Options options;
    options.book = std::move(book);
    options.originURL = std::move(originURL);
    auto cache = std::make_shared<ViewCopyCache>(RemoteViewLayout::root(caches, bundle), std::move(fs), std::move(options));
    cache->setArchiveSource(std::make_shared<RegistryViewSource>(std::move(registry)));
    return cache;
}

void ViewCopyCache::cancel(const FlightTask& task) { task.context.requestStop(); }

void ViewCopyCache::await(const FlightTask& task) {
    std::unique_lock lock(task.mutex);
    task.ended.wait(lock, [&] { return task.done; });
}

// MARK: Root and marker

RemoteViewCache::Result<void> ViewCopyCache::prepareRoot() {
    std::error_code ec;
    std::filesystem::create_directories(parentText(rootPath_), ec);
    if (ec) return posix(ec.value());
    if (auto root = files::ensureDirectory(rootPath_, 0700, true); !root) return root;
    if (!markerIsValid()) return writeMarker();
    return {};
}

RemoteViewCache::Result<void> ViewCopyCache::writeMarker() {
    // Every step works in the root as opened here, so that a root swapped meanwhile redirects nothing.
    UniqueFD root(::open(rootPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return posix(errno);
    const std::string marker(RemoteViewLayout::markerName);
    struct stat st {};
    if (::fstatat(root.get(), marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return posix(EISDIR);
    const std::string temp = marker + "-" + Uuid::random().text().substr(0, 12);
    UniqueFD out(::openat(root.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out) return posix(errno);
    const auto& content = RemoteViewLayout::markerContent;
    if (!writeAll(out.get(), reinterpret_cast<const std::uint8_t*>(content.data()), content.size())) {
        const int err = errno;
        out.reset();
        ::unlinkat(root.get(), temp.c_str(), 0);
        return posix(err);
    }
    out.reset();
    if (beforeMarkerCommitForTests) beforeMarkerCommitForTests(temp);
    if (::renameat(root.get(), temp.c_str(), root.get(), marker.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(root.get(), temp.c_str(), 0);
        return posix(err);
    }
    return {};
}

bool ViewCopyCache::markerIsValid() const {
    UniqueFD root(::open(rootPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return root && markerValidAt(root.get());
}

namespace {

// The folder that holds an entry below the root, and the entry's name there.
struct HolderBelowRoot {
    UniqueFD folder;  // not open: a folder on the way is missing or is not a real folder
    std::string name;
};

// Nothing is resolved by path: the root is opened once, its marker checked through that
// descriptor, and every step down is opened without following a link. None when the path does
// not lie below the root, has a ".." or the marker is not intact.
std::optional<HolderBelowRoot> holderBelowRoot(const std::string& root, const std::string& path,
                                               const std::function<void(const std::string&)>& checked) {
    if (!path.starts_with(root + "/")) return std::nullopt;
    std::vector<std::string> components;
    for (std::size_t start = root.size() + 1; start <= path.size();) {
        const auto slash = std::min(path.find('/', start), path.size());
        std::string piece = path.substr(start, slash - start);
        if (piece == "..") return std::nullopt;
        if (!piece.empty() && piece != ".") components.push_back(std::move(piece));
        start = slash + 1;
    }
    if (components.empty()) return std::nullopt;
    UniqueFD folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || !view_copy_cache::markerValidAt(folder.get())) return std::nullopt;
    if (checked) checked(path);
    for (std::size_t i = 0; i + 1 < components.size() && folder; ++i)
        folder = UniqueFD(::openat(folder.get(), components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return HolderBelowRoot{std::move(folder), std::move(components.back())};
}

}  // namespace

void ViewCopyCache::removeBelowRoot(const std::string& path) {
    auto holder = holderBelowRoot(rootPath_, path, beforeRemovalForTests);
    if (!holder) return;
    if (holder->folder) files::removeTreeAt(holder->folder.get(), holder->name);
    forgetEntriesBelow(path);
}

void ViewCopyCache::removeLinkBelowRoot(const std::string& path) {
    auto holder = holderBelowRoot(rootPath_, path, beforeRemovalForTests);
    if (!holder || !holder->folder) return;
    struct stat st {};
    if (::fstatat(holder->folder.get(), holder->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        ::unlinkat(holder->folder.get(), holder->name.c_str(), 0);
}

void ViewCopyCache::forgetEntriesBelow(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& item) {
        return item.first == path || (item.first.starts_with(path) && item.first[path.size()] == '/');
    });
}

// MARK: Placement

void ViewCopyCache::setArchiveSource(std::shared_ptr<ArchiveViewSource> source) {
    std::lock_guard lock(sourceMutex_);
    source_ = std::move(source);
}

std::shared_ptr<ArchiveViewSource> ViewCopyCache::archiveSource() const {
    std::lock_guard lock(sourceMutex_);
    return source_;
}

std::string ViewCopyCache::originURLOf(const FSPath& path) const {
    if (originURL_) {
        if (auto url = originURL_(path)) return *url;
    }
    const std::string encoded = platform::fileURL(path.posix(), false).substr(std::string_view("file://").size());
    if (const auto* id = path.endpoint().sftpID()) return "sftp://" + id->uuid.text() + encoded;
    if (const auto* id = path.endpoint().archiveID()) return "archive://" + id->uuid.text() + encoded;
    return "file://" + encoded;
}

RemoteViewCache::Result<Placement> ViewCopyCache::placement(const FSPath& path, const RemoteCopyKind& kind) {
    if (const auto* id = path.endpoint().archiveID()) {
        auto source = archiveSource();
        if (!source) return posix(ENOENT);
        auto origin = source->viewOrigin(*id);
        if (!origin) return std::unexpected(origin.error());
        if (!*origin) return posix(ENOENT);
        {
            std::lock_guard lock(mutex_);
            archiveKeys_[*id] = (*origin)->key;
        }
        if ((*origin)->contentStamp) noteContentStamp(*(*origin)->contentStamp, (*origin)->key);
        const std::string originName = RemoteViewLayout::archiveFolderName((*origin)->key);
        Placement place;
        place.folder = rootPath_ + "/" + originName + "/" + RemoteViewLayout::copyFolderName(path, kind, originName);
        place.quarantine = (*origin)->isServerDownload ? QuarantineMode::viewCopy()
                                                       : QuarantineMode::inheriting((*origin)->quarantine);
        place.isArchive = true;
        place.originURL = originURLOf(path);
        return place;
    }
    const std::string originName = RemoteViewLayout::connectionFolderName(path.endpoint());
    Placement place;
    place.folder = rootPath_ + "/" + originName + "/" + RemoteViewLayout::copyFolderName(path, kind, originName);
    place.originURL = originURLOf(path);
    return place;
}

// MARK: Copies

RemoteViewCache::Result<RemoteCopy> ViewCopyCache::copy(const FSPath& path, const RemoteCopyKind& kind, bool holding) {
    auto made = copy(path, kind, Progress(), std::nullopt, std::nullopt);
    if (made && holding) hold(made->url);
    return made;
}

RemoteViewCache::Result<std::optional<RemoteCopy>> ViewCopyCache::cachedCopy(const FSPath& path,
                                                                             const RemoteCopyKind& kind, bool holding) {
    if (auto name = files::copyName(path); !name) return std::unexpected(name.error());
    auto place = placement(path, kind);
    if (!place) return std::unexpected(place.error());
    auto resolved = resolve(path);
    if (!resolved) return std::unexpected(resolved.error());
    const RemoteViewKey key{path, resolved->item.logicalSize, resolved->item.modified};
    auto found = reusable(place->folder, key, place->quarantine, std::nullopt, std::nullopt);
    if (found && holding) hold(found->url);
    return found;
}

RemoteViewCache::Result<std::optional<RemoteCopy>> ViewCopyCache::cachedCopy(const FSPath& file, RemoteCopyKind kind) {
    return cachedCopy(file, kind, false);
}

RemoteViewCache::Result<RemoteCopy> ViewCopyCache::copy(const FSPath& path, const RemoteCopyKind& kind,
                                                        const Progress& progress,
                                                        std::optional<std::int64_t> stageLimit,
                                                        const std::optional<std::string>& source) {
    auto name = files::copyName(path);
    if (!name) return std::unexpected(name.error());
    if (auto root = prepareRoot(); !root) return std::unexpected(root.error());
    auto placed = placement(path, kind);
    if (!placed) return std::unexpected(placed.error());
    const Placement& place = *placed;
    while (true) {
        auto resolved = resolve(path);
        if (!resolved) return std::unexpected(resolved.error());
        const FileItem& item = resolved->item;
        const RemoteViewKey key{path, item.logicalSize, item.modified};
        if (auto reused = reusable(place.folder, key, place.quarantine, std::nullopt, source)) return *reused;

        std::shared_ptr<FlightTask> other;
        {
            std::unique_lock lock(mutex_);
            if (kind.value == RemoteCopyKind::Case::stage && isJobHeldLocked(place.folder))
                return std::unexpected(ArchiveStageError::inUse());
            if (auto f = flights_.find(place.folder); f != flights_.end()) {
                if (f->second.key == key && f->second.source == source) {
                    const Uuid waiter = Uuid::random();
                    f->second.waiters.insert(waiter);
                    auto task = f->second.task;
                    const Uuid id = f->second.id;
                    lock.unlock();
                    return join(place.folder, id, waiter, task);
                }
                other = f->second.task;
            }
        }
        if (other) {
            await(*other);
            continue;
        }

        std::optional<std::int64_t> estimate;
        if (item.logicalSize == 0 && place.isArchive && !resolved->linkText) {
            if (auto archives = archiveSource()) estimate = archives->unknownSizeEstimate(path);
        }
        std::optional<SpaceToken> token;
        if (kind.value != RemoteCopyKind::Case::head) {
            auto booked = bookSpace(estimate.value_or(item.logicalSize));
            if (!booked) return std::unexpected(booked.error());
            token = *booked;
        }
        std::optional<WriteBound> bound;
        if (kind.value == RemoteCopyKind::Case::whole) {
            bound = WriteBound{estimate.value_or(std::numeric_limits<std::int64_t>::max())};
        } else if (kind.value == RemoteCopyKind::Case::stage) {
            std::int64_t expected = item.logicalSize;
            if (place.isArchive && item.logicalSize == 0 && !resolved->linkText) expected = estimate.value_or(0);
            bound = WriteBound{stageLimit ? std::min(expected, *stageLimit) : expected};
        }

        auto task = std::make_shared<FlightTask>();
        const Uuid flightID = Uuid::random();
        const Uuid waiter = Uuid::random();
        {
            std::lock_guard lock(mutex_);
            if (!flights_.contains(place.folder)) {
                flights_.emplace(place.folder, Flight{flightID, key, source, task, {waiter}});
            } else {
                task.reset();
            }
        }
        if (!task) {
            if (token) book_->release(*token);
            continue;
        }
        // A fill that ended between the look-up above and taking the folder has left its copy:
        // that copy is the answer, for this caller and for anyone who joined meanwhile.
        if (auto reused = reusable(place.folder, key, place.quarantine, std::nullopt, source)) {
            if (token) book_->release(*token);
            {
                std::lock_guard lock(mutex_);
                if (auto f = flights_.find(place.folder); f != flights_.end() && f->second.id == flightID)
                    flights_.erase(f);
            }
            task->settle(*reused);
            return *reused;
        }
        FillRequest request{place.folder, *name, path, *resolved, kind, flightID, place, bound, progress, source};
        pool_->submit(task->context, [this, task, token, request = std::move(request)]() mutable {
            auto result = fill(std::move(request));
            if (token) book_->release(*token);
            task->settle(std::move(result));
        });
        return join(place.folder, flightID, waiter, task);
    }
}

RemoteViewCache::Result<RemoteCopy> ViewCopyCache::join(const std::string& folder, const Uuid& flightID,
                                                        const Uuid& waiter, const std::shared_ptr<FlightTask>& task) {
    const auto stop = TaskContext::current().stopToken();
    {
        // A caller that stops leaves the flight; the wait itself goes on until the fill ends.
        std::stop_callback leaving(stop, [this, folder, flightID, waiter] { leave(folder, flightID, waiter); });
        await(*task);
    }
    {
        std::lock_guard lock(mutex_);
        if (auto f = flights_.find(folder); f != flights_.end() && f->second.id == flightID) f->second.waiters.erase(waiter);
    }
    Result<RemoteCopy> result = [&] {
        std::lock_guard lock(task->mutex);
        return *task->result;
    }();
    if (!result) return result;
    if (stop.stop_requested()) return std::unexpected(CancellationError());
    return result;
}

void ViewCopyCache::leave(const std::string& folder, const Uuid& flightID, const Uuid& waiter) {
    std::shared_ptr<FlightTask> orphaned;
    {
        std::lock_guard lock(mutex_);
        auto f = flights_.find(folder);
        if (f == flights_.end() || f->second.id != flightID) return;
        f->second.waiters.erase(waiter);
        if (f->second.waiters.empty()) orphaned = f->second.task;
    }
    if (orphaned) cancel(*orphaned);
}

// MARK: Filling

RemoteViewCache::Result<RemoteCopy> ViewCopyCache::fill(FillRequest request) {
    const std::string& folder = request.folder;
    const bool stage = request.kind.value == RemoteCopyKind::Case::stage;
    const std::string work = stage ? folder + "-n" + Uuid::random().text().substr(0, 12) : folder;
    if (stage) {
        std::lock_guard lock(mutex_);
        loadingSiblings_.insert(work);
    }
    auto end = [&](Result<RemoteCopy> result) {
        std::lock_guard lock(mutex_);
        if (auto f = flights_.find(folder); f != flights_.end() && f->second.id == request.flightID) flights_.erase(f);
        if (stage) loadingSiblings_.erase(work);
        return result;
    };
    auto failed = [&](AnyError error) {
        removeBelowRoot(work);
        return end(std::unexpected(std::move(error)));
    };

    const bool head = request.kind.value == RemoteCopyKind::Case::head;
    const std::int64_t headLimit = std::max<std::int64_t>(request.kind.maxBytes, 0);
    auto expectedOf = [&](const FileItem& item) { return head ? std::min(headLimit, item.logicalSize) : item.logicalSize; };
    const std::string target = work + "/" + request.name;
    const std::string temp = work + "/" + (request.name == ".zorvik-teil" ? ".zorvik-teil-2" : ".zorvik-teil");
    FileItem first = request.resolved.item;
    bool retried = false;
    FileItem item;
    while (true) {
        if (TaskContext::current().stopRequested()) return end(std::unexpected(CancellationError()));
        if (auto opened = openFolder(work); !opened) return end(std::unexpected(opened.error()));
        auto written = transfer(request.resolved.path, first.id, temp, head ? std::optional(headLimit) : std::nullopt,
                                request.place, request.resolved.linkText, request.bound, request.progress);
        if (!written) return failed(written.error());
        if (request.place.isArchive && first.logicalSize == 0) {
            item = first;
            item.logicalSize = item.physicalSize = *written;
            item.born.reset();
            item.isAppleDoubleSidecar = false;
            break;
        }
        if (*written == expectedOf(first)) {
            item = first;
            break;
        }
        auto fresh = fs_->stat(request.resolved.path);
        if (!fresh) return failed(fresh.error());
        if (fresh->kind == FileKind::file && *written == expectedOf(*fresh)) {
            item = *fresh;
            break;
        }
        removeBelowRoot(work);
        if (retried || request.resolved.linkText) return end(std::unexpected(RemoteViewError::fileIsChanging()));
        retried = true;
        auto again = fs_->stat(request.resolved.path);
        if (!again) return end(std::unexpected(again.error()));
        if (again->kind != FileKind::file) return end(std::unexpected(RemoteViewError::fileIsChanging()));
        first = *again;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) return failed(PosixError(errno));
    auto stamp = files::seal(target, work);
    if (!stamp) return failed(stamp.error());
    if (stage) {
        if (auto swapped = swapIn(work, folder); !swapped) return failed(swapped.error());
    }
    RemoteCopy copy{folder + "/" + request.name, request.stand, item.logicalSize, head && headLimit < item.logicalSize};
    const bool unsized = request.place.isArchive && first.logicalSize == 0;
    {
        std::lock_guard lock(mutex_);
        Entry entry{RemoteViewKey{request.path, unsized ? 0 : item.logicalSize, item.modified}, copy, ++accessClock_,
                    *stamp, request.place.quarantine};
        entries_[folder] = std::move(entry);
    }
    enforceCap(folder);
    return end(copy);
}

RemoteViewCache::Result<std::int64_t> ViewCopyCache::transfer(const FSPath& source, const filekitcore::FileID& sourceID,
                                                              const std::string& temp,
                                                              std::optional<std::int64_t> limit, const Placement& place,
                                                              const std::optional<std::vector<std::uint8_t>>& text,
                                                              const std::optional<WriteBound>& bound,
                                                              const Progress& progress) {
    UniqueFD out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return posix(errno);
    const auto stop = TaskContext::current().stopToken();
    std::int64_t written = 0;
    // After every written chunk: the bound, the free space and the progress.
    auto wrote = [&](std::int64_t take) -> Result<void> {
        written += take;
        if (bound) {
            if (written > bound->maxBytes) return posix(EFBIG);
            if (auto free = freeSpace_(rootPath_); free && *free < reserveBytes)
                return std::unexpected(RemoteViewError::notEnoughSpace(reserveBytes, *free));
        }
        if (progress) progress(written);
        return {};
    };
    if (UniqueFD direct = text ? UniqueFD() : openLocalDirect(source, sourceID)) {
        // The file the file system would read, on a local disk: its chunks go from file to file
        // inside the kernel.
        bool plain = false;
        while (true) {
            if (stop.stop_requested()) return std::unexpected(CancellationError());
            std::int64_t length = directChunkBytes;
            if (limit) {
                const std::int64_t room = *limit - written;
                if (room < 1) break;
                length = std::min(length, room);
            }
            const ssize_t moved = moveChunk(direct.get(), out.get(), static_cast<std::size_t>(length), plain);
            if (moved < 0) return posix(errno);
            if (moved == 0) break;
            if (auto checked = wrote(moved); !checked) return std::unexpected(checked.error());
            if (limit && written >= *limit) break;
        }
    } else {
        filekitcore::BlockStream stream = [&] {
            if (!text) return fs_->readContents(source);
            auto [once, feed] = filekitcore::makeStream<filekitcore::Block>();
            feed.yield(*text);
            feed.finish();
            return std::move(once);
        }();
        while (true) {
            auto next = stream.next(stop);
            if (stop.stop_requested()) return std::unexpected(CancellationError());
            if (!next) return std::unexpected(next.error());
            if (!*next) break;
            const auto& block = **next;
            auto take = static_cast<std::int64_t>(block.size());
            if (limit) {
                const std::int64_t room = *limit - written;
                if (room < 1) break;
                take = std::min(take, room);
            }
            if (!writeAll(out.get(), block.data(), static_cast<std::size_t>(take))) return posix(errno);
            if (auto checked = wrote(take); !checked) return std::unexpected(checked.error());
            if (limit && written >= *limit) break;
        }
    }
    if (stop.stop_requested()) return std::unexpected(CancellationError());
    if (place.quarantine.inherit) {
        if (place.quarantine.bytes) {
            if (const int err = fileops::QuarantineInheritance::setOn(out.get(), *place.quarantine.bytes); err != 0)
                return posix(err);
        }
    } else if (::fsetxattr(out.get(), files::originAttribute, place.originURL.data(), place.originURL.size(), 0) != 0 &&
               !fileops::QuarantineInheritance::meansNoAttributes(errno)) {
        return posix(errno);
    }
    if (::fchmod(out.get(), 0444) != 0) return posix(errno);
    return written;
}

RemoteViewCache::Result<void> ViewCopyCache::openFolder(const std::string& folder) {
    {
        std::lock_guard lock(mutex_);
        entries_.erase(folder);
    }
    if (auto parent = files::ensureDirectory(parentText(folder)); !parent) return parent;
    if (auto made = files::ensureDirectory(folder); !made) return made;
    if (auto mode = files::setMode(folder, 0755); !mode) return mode;
    UniqueFD fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return posix(errno);
    for (const auto& name : files::childrenAt(fd.get())) files::removeTreeAt(fd.get(), name);
    return {};
}

RemoteViewCache::Result<void> ViewCopyCache::swapIn(const std::string& sibling, const std::string& folder) {
    {
        std::lock_guard lock(mutex_);
        if (isJobHeldLocked(folder)) return std::unexpected(ArchiveStageError::inUse());
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (::rename(sibling.c_str(), folder.c_str()) != 0) return posix(errno);
        return {};
    }
    if (::renameat2(AT_FDCWD, sibling.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) return posix(errno);
    {
        std::lock_guard lock(mutex_);
        entries_.erase(folder);
    }
    bool moved = false;
    {
        // The old content stays where an opener may still read it, held under the sibling's name.
        std::lock_guard lock(heldMutex_);
        if (auto it = held_.find(folder); it != held_.end()) {
            held_[sibling] = it->second;
            held_.erase(folder);
            moved = true;
        }
    }
    if (!moved) removeBelowRoot(sibling);
    return {};
}

std::optional<RemoteCopy> ViewCopyCache::reusable(const std::string& folder, const RemoteViewKey& key,
                                                  const QuarantineMode& expected, std::optional<bool> heldByOthers,
                                                  const std::optional<std::string>& source) {
    Entry entry;
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(folder);
        if (source && it != entries_.end() && it->second.copy.source && *it->second.copy.source != *source)
            return std::nullopt;
        held = heldByOthers ? *heldByOthers : stageOwners_.contains(folder);
        if (it == entries_.end() || !(it->second.key == key)) return std::nullopt;
        entry = it->second;
    }
    if (held || entry.quarantine == expected) {
        const auto stamp = files::stampOf(entry.copy.url);
        if (stamp && *stamp == entry.stamp &&
            (held || files::carriesExpectedQuarantine(entry.copy.url, entry.quarantine))) {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(folder);
            if (it == entries_.end() || !(it->second.stamp == entry.stamp)) return std::nullopt;
            it->second.access = ++accessClock_;
            return it->second.copy;
        }
    }
    if (!held) removeBelowRoot(folder);
    return std::nullopt;
}

RemoteViewCache::Result<ViewCopyCache::Resolved> ViewCopyCache::resolve(const FSPath& path) {
    auto item = fs_->stat(path);
    if (!item) return std::unexpected(item.error());
    if (path.isArchive() && item->kind == FileKind::symlink) {
        auto source = archiveSource();
        if (!source) return std::unexpected(RemoteViewError::notAFile());
        auto bytes = source->linkText(path);
        if (!bytes) return std::unexpected(RemoteViewError::notAFile());
        FileItem asFile = *item;
        asFile.kind = FileKind::file;
        asFile.logicalSize = asFile.physicalSize = static_cast<std::int64_t>(bytes->size());
        asFile.isAppleDoubleSidecar = false;
        asFile.born.reset();
        return Resolved{path, asFile, std::move(bytes)};
    }
    if (item->kind == FileKind::file) return Resolved{path, *item, std::nullopt};
    if (item->kind != FileKind::symlink) return std::unexpected(RemoteViewError::notAFile());
    auto linkFailure = [](const AnyError& error) -> AnyError {
        if (auto err = error.errnoValue(); err && isLinkErrno(*err)) return RemoteViewError::linkUnresolvable();
        return error;
    };
    auto target = fs_->resolvedPath(path);
    if (!target) return std::unexpected(linkFailure(target.error()));
    auto targetItem = fs_->stat(*target);
    if (!targetItem) return std::unexpected(linkFailure(targetItem.error()));
    if (!(target->endpoint() == path.endpoint()) || targetItem->kind == FileKind::symlink)
        return std::unexpected(RemoteViewError::linkUnresolvable());
    if (targetItem->kind != FileKind::file) return std::unexpected(RemoteViewError::notAFile());
    return Resolved{*target, *targetItem, std::nullopt};
}

RemoteViewCache::Result<SpaceToken> ViewCopyCache::bookSpace(std::int64_t bytes) {
    const auto volume = volumeOfRoot();
    const auto free = freeSpace_(rootPath_);
    if (!free) return book_->reserve(bytes, volume);
    auto booked = book_->reserve(bytes, volume, *free, reserveBytes);
    if (!booked) return std::unexpected(RemoteViewError::notEnoughSpace(booked.error().needed, booked.error().free));
    return *booked;
}

fileops::VolumeKey ViewCopyCache::volumeOfRoot() {
    {
        std::lock_guard lock(mutex_);
        if (rootVolume_) return *rootVolume_;
    }
    if (auto found = book_->volumeOfPOSIX(rootPath_)) {
        std::lock_guard lock(mutex_);
        rootVolume_ = *found;
        return *found;
    }
    fileops::VolumeKey key;
    key.absolutePath = rootPath_;
    return key;
}

}  // namespace zorvik::commands
