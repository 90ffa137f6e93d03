#include "Commands/RemoteView/StageStore.h"

#include "Commands/ArchiveBook.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "LocalFS/PrivateFolders.h"
#include "LocalFS/UniqueFD.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::FSPath;
using filekitcore::PosixError;
using filekitcore::Uuid;
using localfs::privateFolderAt;
using localfs::removeTreeAt;
using localfs::UniqueFD;
namespace fs = std::filesystem;

namespace stage_store {

std::string fnvHex(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return fmt::format("{:016x}", hash);
}

// The copy's file name: the file's own name where it is one a folder can hold.
std::string copyName(const FSPath& file) {
    std::string name = file.lastComponent().value_or(std::string());
    const bool usable = !name.empty() && name != "." && name != ".." && !name.starts_with(".zorv-") &&
                        std::ranges::none_of(name, [](char c) { return c == '/'; });
    return usable ? name : std::string("stage");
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

}  // namespace stage_store

using namespace stage_store;

StageStore::StageStore(fs::path root, std::shared_ptr<filekitcore::FileSystem> fileSystem, OriginURL originURL,
                       FreeSpace freeSpace)
    : root_(std::move(root)),
      fileSystem_(std::move(fileSystem)),
      originURL_(std::move(originURL)),
      freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpace(fileops::ArchiveExtraction::systemFreeSpace)) {}

RemoteViewCache::Result<std::shared_ptr<StageStore>> StageStore::make(const fs::path& stageParent,
                                                                      std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                                                      OriginURL originURL, FreeSpace freeSpace) {
    std::error_code ec;
    fs::create_directories(stageParent.parent_path(), ec);
    UniqueFD parentOfStage(::open(stageParent.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentOfStage) return std::unexpected(PosixError(errno));
    auto stage = privateFolderAt(parentOfStage.get(), stageParent.filename().string());
    if (!stage) return std::unexpected(PosixError(stage.error()));
    const std::string name = fmt::format("{}-{}", ::getpid(), Uuid::random().text());
    auto own = privateFolderAt(stage->get(), name);
    if (!own) return std::unexpected(PosixError(own.error()));
    return std::shared_ptr<StageStore>(
        new StageStore(stageParent / name, std::move(fileSystem), std::move(originURL), std::move(freeSpace)));
}

StageStore::~StageStore() {
    UniqueFD parent(::open(root_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent) removeTreeAt(parent.get(), root_.filename().string());
}

std::size_t StageStore::claimCount() const {
    std::lock_guard lock(mutex_);
    return ownerFolders_.size();
}

std::optional<std::pair<std::string, std::string>> StageStore::folderKey(const FSPath& file) {
    std::string origin;
    if (const auto* connection = file.endpoint().sftpID()) origin = "sftp-" + connection->uuid.text();
    else if (const auto* archive = file.endpoint().archiveID()) origin = "archive-" + archive->uuid.text();
    else return std::nullopt;
    return std::pair{origin, origin + "/" + fnvHex(file.posix())};
}

bool StageStore::isHeld(const Folder& folder) const {
    if (!folder.copy) return false;
    auto it = holds_.find(folder.copy->copy.url);
    return it != holds_.end() && it->second > 0;
}

void StageStore::removeIfUnused(const std::string& key) {
    auto it = folders_.find(key);
    if (it == folders_.end() || !it->second.owners.empty() || isHeld(it->second)) return;
    const std::string origin = it->second.origin;
    folders_.erase(it);
    UniqueFD root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return;
    UniqueFD originFolder(::openat(root.get(), origin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!originFolder) return;
    removeTreeAt(originFolder.get(), key.substr(origin.size() + 1));
    ::unlinkat(root.get(), origin.c_str(), AT_REMOVEDIR);  // only when empty
}

StageStore::Folder* StageStore::folderOfCopy(const std::string& copy) {
    for (auto& [key, folder] : folders_) {
        if (folder.copy && folder.copy->copy.url == copy) return &folder;
    }
    return nullptr;
}

RemoteViewCache::Result<std::optional<RemoteCopy>> StageStore::claimStage(const FSPath& file, const Uuid& owner,
                                                                        const std::optional<std::string>& source) {
    auto key = folderKey(file);
    if (!key) return std::unexpected(PosixError(ENOTSUP));
    {
        std::lock_guard lock(mutex_);
        if (auto previous = ownerFolders_.find(owner); previous != ownerFolders_.end() && previous->second != key->second) {
            auto& old = folders_[previous->second];
            old.owners.erase(owner);
            removeIfUnused(previous->second);
        }
        auto [it, inserted] = folders_.try_emplace(key->second);
        if (inserted) {
            it->second.file = file;
            it->second.origin = key->first;
        }
        it->second.owners.insert(owner);
        ownerFolders_[owner] = key->second;
    }
    auto item = fileSystem_->stat(file);
    if (!item) return std::unexpected(item.error());
    std::lock_guard lock(mutex_);
    auto it = folders_.find(key->second);
    if (it == folders_.end() || !it->second.copy) return std::optional<RemoteCopy>();
    const Copy& copy = *it->second.copy;
    struct stat st {};
    const bool intact = ::lstat(copy.copy.url.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == copy.size;
    if (!intact || copy.size != item->logicalSize || !(copy.modified == item->modified) || copy.copy.source != source)
        return std::optional<RemoteCopy>();
    return std::optional<RemoteCopy>(copy.copy);
}

RemoteViewCache::Result<void> StageStore::checkStageSpace(std::int64_t size) {
    auto free = freeSpace_(root_);
    if (!free) return {};
    std::int64_t needed = 0;
    if (__builtin_add_overflow(size, stageReserveBytes, &needed)) needed = std::numeric_limits<std::int64_t>::max();
    if (*free < needed) return std::unexpected(RemoteViewError::notEnoughSpace(needed, *free));
    return {};
}

RemoteViewCache::Result<RemoteCopy> StageStore::fillStage(const FSPath& file, const Uuid& owner, std::int64_t limit,
                                                        const std::optional<std::string>& source,
                                                        const Progress& progress) {
    auto key = folderKey(file);
    if (!key) return std::unexpected(PosixError(ENOTSUP));
    std::int64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        auto owned = ownerFolders_.find(owner);
        if (owned == ownerFolders_.end() || owned->second != key->second) return std::unexpected(PosixError(EINVAL));
        auto& folder = folders_[key->second];
        if (folder.copy && isHeld(folder)) return std::unexpected(ArchiveStageError::inUse());
        generation = folder.generation;
    }
    auto item = fileSystem_->stat(file);
    if (!item) return std::unexpected(item.error());

    UniqueFD root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return std::unexpected(PosixError(errno));
    auto originFolder = privateFolderAt(root.get(), key->first);
    if (!originFolder) return std::unexpected(PosixError(originFolder.error()));
    const std::string folderName = key->second.substr(key->first.size() + 1);
    auto folder = privateFolderAt(originFolder->get(), folderName);
    if (!folder) return std::unexpected(PosixError(folder.error()));

    const std::string temp = ".zorv-stage-" + Uuid::random().text();
    UniqueFD out(::openat(folder->get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return std::unexpected(PosixError(errno));
    auto fail = [&](AnyError error) -> Result<RemoteCopy> {
        out.reset();
        ::unlinkat(folder->get(), temp.c_str(), 0);
        return std::unexpected(std::move(error));
    };

    auto stop = filekitcore::TaskContext::current().stopToken();
    auto stream = fileSystem_->readContents(file);
    std::int64_t written = 0;
    while (true) {
        auto next = stream.next(stop);
        if (!next) return fail(next.error());
        if (!*next) break;
        const auto& block = **next;
        if (stop.stop_requested()) return fail(filekitcore::CancellationError());
        if (static_cast<std::int64_t>(block.size()) > limit - written) return fail(PosixError(EFBIG));
        if (!writeAll(out.get(), block.data(), block.size())) return fail(PosixError(errno));
        written += static_cast<std::int64_t>(block.size());
        if (progress) progress(written);
    }
    if (stop.stop_requested()) return fail(filekitcore::CancellationError());
    if (::fsync(out.get()) != 0) return fail(PosixError(errno));
    out.reset();

    const std::string name = copyName(file);
    std::lock_guard lock(mutex_);
    auto it = folders_.find(key->second);
    auto owned = ownerFolders_.find(owner);
    // Released meanwhile: the folder is no longer this fill's to write into.
    if (it == folders_.end() || it->second.generation != generation || owned == ownerFolders_.end() ||
        owned->second != key->second) {
        ::unlinkat(folder->get(), temp.c_str(), 0);
        return std::unexpected(PosixError(ECANCELED));
    }
    if (it->second.copy && isHeld(it->second)) {
        ::unlinkat(folder->get(), temp.c_str(), 0);
        return std::unexpected(ArchiveStageError::inUse());
    }
    if (::renameat(folder->get(), temp.c_str(), folder->get(), name.c_str()) != 0) {
        const int e = errno;
        ::unlinkat(folder->get(), temp.c_str(), 0);
        return std::unexpected(PosixError(e));
    }
    RemoteCopy copy{(root_ / key->first / folderName / name).string(), source};
    it->second.copy = Copy{copy, written, item->modified};
    // The size the copy holds is what was read, whatever the listing said.
    if (written != item->logicalSize) it->second.copy->size = written;
    return copy;
}

void StageStore::releaseStage(const Uuid& owner) {
    std::lock_guard lock(mutex_);
    auto owned = ownerFolders_.find(owner);
    if (owned == ownerFolders_.end()) return;
    const std::string key = owned->second;
    ownerFolders_.erase(owned);
    auto it = folders_.find(key);
    if (it == folders_.end()) return;
    it->second.owners.erase(owner);
    if (it->second.owners.empty()) ++it->second.generation;
    removeIfUnused(key);
}

RemoteViewCache::Result<std::optional<RemoteCopy>> StageStore::cachedCopy(const FSPath& file, RemoteCopyKind kind) {
    if (kind.value != RemoteCopyKind::Case::stage) return std::optional<RemoteCopy>();
    auto key = folderKey(file);
    if (!key) return std::optional<RemoteCopy>();
    std::optional<Copy> copy;
    {
        std::lock_guard lock(mutex_);
        auto it = folders_.find(key->second);
        if (it != folders_.end()) copy = it->second.copy;
    }
    if (!copy) return std::optional<RemoteCopy>();
    auto item = fileSystem_->stat(file);
    if (!item) return std::unexpected(item.error());
    if (item->logicalSize != copy->size || !(item->modified == copy->modified)) return std::optional<RemoteCopy>();
    return std::optional<RemoteCopy>(copy->copy);
}

RemoteViewCache::Result<void> StageStore::applyCurrentQuarantine(const FSPath& file, const std::string& copy) {
    {
        std::lock_guard lock(mutex_);
        if (!folderOfCopy(copy)) return std::unexpected(PosixError(ENOENT));
    }
    auto value = originURL_ ? originURL_(file) : std::nullopt;
    if (!value) return {};
    if (::lsetxattr(copy.c_str(), originAttribute, value->data(), value->size(), 0) != 0 && errno != ENOTSUP)
        return std::unexpected(PosixError(errno));
    return {};
}

void StageStore::hold(const std::string& copy) {
    std::lock_guard lock(mutex_);
    ++holds_[copy];
}

void StageStore::releaseHold(const std::string& copy) {
    std::lock_guard lock(mutex_);
    auto it = holds_.find(copy);
    if (it == holds_.end()) return;
    if (--it->second > 0) return;
    holds_.erase(it);
    for (auto& [key, folder] : folders_) {
        if (folder.copy && folder.copy->copy.url == copy) {
            const std::string k = key;
            removeIfUnused(k);
            return;
        }
    }
}

void StageStore::purge(const ViewCopyOrigin& origin) {
    const std::string name = std::holds_alternative<filekitcore::SFTPConnectionID>(origin)
                                 ? "sftp-" + std::get<filekitcore::SFTPConnectionID>(origin).uuid.text()
                                 : "archive-" + std::get<filekitcore::ArchiveID>(origin).uuid.text();
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [key, folder] : folders_) {
        if (folder.origin == name && !isHeld(folder)) keys.push_back(key);
    }
    for (const auto& key : keys) {
        auto& folder = folders_[key];
        for (const auto& owner : folder.owners) ownerFolders_.erase(owner);
        folder.owners.clear();
        ++folder.generation;
        removeIfUnused(key);
    }
}

void StageStore::invalidate(const FSPath& file) {
    auto key = folderKey(file);
    if (!key) return;
    std::lock_guard lock(mutex_);
    auto it = folders_.find(key->second);
    if (it == folders_.end() || isHeld(it->second)) return;
    it->second.copy.reset();
    ++it->second.generation;
    removeIfUnused(key->second);
}

}  // namespace zorvik::commands
