// Items, stat, capacities and the refusal of writes.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchiveStamp.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"

#include <sys/stat.h>

#include <cerrno>

namespace zorvik::archivefs {

using namespace filekitcore;

namespace {

class FNV1a {
public:
    void byte(std::uint8_t b) {
        hash_ ^= b;
        hash_ *= 0x100000001b3ULL;
    }
    void bytes(std::string_view s) {
        for (char c : s) byte(static_cast<std::uint8_t>(c));
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

std::uint64_t pathHash(std::uint8_t tag, const ArchiveID& archive, std::optional<std::int64_t> position,
                       std::string_view key) {
    FNV1a h;
    h.byte(tag);
    for (auto b : archive.uuid.bytes) h.byte(b);
    const auto bits = position ? static_cast<std::uint64_t>(*position) : ~std::uint64_t{0};
    for (int i = 0; i < 8; ++i) h.byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    h.byte(0);
    h.bytes(key);
    return h.value();
}

std::uint16_t typeBits(ArchiveEntryKind kind) {
    switch (kind) {
    case ArchiveEntryKind::file:
    case ArchiveEntryKind::hardlink: return S_IFREG;
    case ArchiveEntryKind::directory: return S_IFDIR;
    case ArchiveEntryKind::symlink: return S_IFLNK;
    case ArchiveEntryKind::device: return S_IFCHR;
    case ArchiveEntryKind::fifo: return S_IFIFO;
    case ArchiveEntryKind::socket: return S_IFSOCK;
    }
    return S_IFREG;
}

FileKind fileKind(ArchiveEntryKind kind) {
    switch (kind) {
    case ArchiveEntryKind::file:
    case ArchiveEntryKind::hardlink: return FileKind::file;
    case ArchiveEntryKind::directory: return FileKind::directory;
    case ArchiveEntryKind::symlink: return FileKind::symlink;
    default: return FileKind::other;
    }
}

FileTimestamp timestampOf(const std::optional<std::chrono::system_clock::time_point>& date) {
    if (!date) return {};
    return ArchiveTime::timestamp(*date).value_or(FileTimestamp{});
}

}  // namespace

bool ArchiveFileSystem::SentRows::insert(std::string key) {
    std::lock_guard lock(mutex_);
    return keys_.insert(std::move(key)).second;
}

ArchiveFileSystem::ArchiveFileSystem(std::shared_ptr<ArchiveRegistry> registry, std::shared_ptr<FileSystem> local,
                                     ArchiveIndexBuilder::PartialPolicy partials, ClockDuration watchInterval,
                                     ClockDuration readProgressInterval)
    : registry_(std::move(registry)),
      local_(std::move(local)),
      partials_(partials),
      watchInterval_(watchInterval),
      readProgressInterval_(readProgressInterval) {}

FileItem ArchiveFileSystem::item(const ArchiveIndexEntry& entry, const ArchiveID& archive) {
    return item(entry, itemID(entry, archive, ArchiveIndex::key(entry.path)));
}

FileID ArchiveFileSystem::itemID(const ArchiveIndexEntry& entry, const ArchiveID& archive, std::string_view pathKey) {
    const std::uint8_t tag = entry.isFolder() ? 5 : 3;
    return FileID::pathHash(pathHash(tag, archive, entry.streamPosition, pathKey));
}

FileItem ArchiveFileSystem::item(const ArchiveIndexEntry& entry, FileID id) {
    FileItem item;
    item.id = id;
    item.name = entry.name;
    item.kind = fileKind(entry.kind);
    item.logicalSize = entry.declaredSize.value_or(0);
    item.physicalSize = item.logicalSize;
    item.modified = timestampOf(entry.mtime);
    item.mode = static_cast<std::uint16_t>(typeBits(entry.kind) | (entry.mode & 07777));
    item.nlink = 1;
    item.flags = !entry.path.empty() && entry.path.front() == "__MACOSX" ? FileItem::hiddenFlag : 0;
    item.exemptFromDotHiding = entry.has(ArchiveEntryMark::unsafeName);
    return item;
}

FileItem ArchiveFileSystem::rootItem(const ArchiveInfo& info, const ArchiveID& archive) {
    FileItem item;
    item.id = FileID::pathHash(pathHash(4, archive, std::nullopt, ""));
    if (auto last = info.origin.lastComponent()) {
        item.name = *last;
    } else {
        item.name = info.localFile.filename().string();
    }
    item.kind = FileKind::directory;
    item.modified = ArchiveTime::timestamp(info.mtimeAtOpen).value_or(FileTimestamp{});
    item.mode = static_cast<std::uint16_t>(S_IFDIR | 0555);
    item.nlink = 1;
    return item;
}

FSResult<FSCapabilities> ArchiveFileSystem::capabilities(const FSPath&, const FSPath&) {
    FSCapabilities caps;
    caps.probed = true;
    caps.identityPolicy = VolumeIdentityPolicy::unchanged;
    return caps;
}

FSResult<FileItem> ArchiveFileSystem::stat(const FSPath& path) {
    const ArchiveID* id = path.endpoint().archiveID();
    if (id == nullptr) return std::unexpected(AnyError(ReadError::posix(EINVAL, path)));
    auto index = registry_->index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
    if (!index) return std::unexpected(index.error());
    if (!path.components().empty()) {
        const ArchiveIndexEntry* entry = (*index)->entryAt(path.components());
        if (entry == nullptr) return std::unexpected(AnyError(ReadError::posix(ENOENT, path)));
        return item(*entry, *id);
    }
    auto info = registry_->info(*id);
    if (!info) return std::unexpected(AnyError(ReadError::posix(ENOENT, path)));
    return rootItem(*info, *id);
}

FSResult<FileKind> ArchiveFileSystem::resolvedKind(const FSPath& path) {
    auto found = stat(path);
    if (!found) return std::unexpected(found.error());
    return found->kind;
}

FSResult<FSPath> ArchiveFileSystem::fileLocation(const FSPath& path) const {
    const ArchiveID* id = path.endpoint().archiveID();
    if (id == nullptr) return std::unexpected(AnyError(ReadError::posix(EINVAL, path)));
    auto info = registry_->info(*id);
    if (!info) return std::unexpected(AnyError(ReadError::posix(ENOENT, path)));
    return FSPath(FSEndpoint::local(), info->localFile.string());
}

FSResult<std::int64_t> ArchiveFileSystem::availableCapacity(const FSPath& path) {
    auto location = fileLocation(path);
    if (!location) return std::unexpected(location.error());
    return local_->availableCapacity(*location);
}

FSResult<VolumeCapacity> ArchiveFileSystem::volumeCapacity(const FSPath& path) {
    auto location = fileLocation(path);
    if (!location) return std::unexpected(location.error());
    return local_->volumeCapacity(*location);
}

Stream<ListingEvent> ArchiveFileSystem::list(const FSPath& folder, const ListingOptions&) { return list(folder); }

Stream<FSChange> ArchiveFileSystem::watch(const FSPath& folder, std::optional<std::uint64_t>) { return watch(folder); }

AnyError ArchiveFileSystem::refuseWrite() {
    ++writeAttempts_;
    return AnyError(PosixError(EROFS));
}

FSResult<CreatedFile> ArchiveFileSystem::createExclusive(const FSPath&) { return std::unexpected(refuseWrite()); }

FSResult<void> ArchiveFileSystem::copyContents(const FSPath&, const FSPath&, const ProgressCallback&) {
    return std::unexpected(refuseWrite());
}

FSResult<CloneOutcome> ArchiveFileSystem::cloneContents(const FSPath&, const FSPath&) {
    return std::unexpected(refuseWrite());
}

FSResult<void> ArchiveFileSystem::writeContents(BlockStream, const FSPath&, std::int64_t, const TransferAttributes&,
                                                const ProgressCallback&) {
    return std::unexpected(refuseWrite());
}

FSResult<void> ArchiveFileSystem::commit(const FSPath&, const FSPath&, CommitMode, Durability) {
    return std::unexpected(refuseWrite());
}

FSResult<FSPath> ArchiveFileSystem::swapKeepingDisplaced(const FSPath&, const FSPath& over) {
    return std::unexpected(AnyError(WriteError::posix(ENOTSUP, over)));
}

FSResult<void> ArchiveFileSystem::removeFile(const FSPath&) { return std::unexpected(refuseWrite()); }
FSResult<void> ArchiveFileSystem::makeDirectory(const FSPath&) { return std::unexpected(refuseWrite()); }
FSResult<void> ArchiveFileSystem::removeDirectory(const FSPath&) { return std::unexpected(refuseWrite()); }
FSResult<FSPath> ArchiveFileSystem::trashItem(const FSPath&) { return std::unexpected(refuseWrite()); }
FSResult<void> ArchiveFileSystem::relocate(const FSPath&, const FSPath&) { return std::unexpected(refuseWrite()); }

FSResult<FileOwnership> ArchiveFileSystem::ownership(const FSPath& path) {
    return std::unexpected(AnyError(ReadError::posix(ENOTSUP, path)));
}

FSResult<FileOwnership> ArchiveFileSystem::adoptMetadata(const FSPath&, const FSPath&) {
    return std::unexpected(refuseWrite());
}

FSResult<void> ArchiveFileSystem::flushTemp(const FSPath&, Durability) { return std::unexpected(refuseWrite()); }

FSResult<std::vector<std::uint8_t>> ArchiveFileSystem::readLink(const FSPath& path) {
    return std::unexpected(AnyError(ReadError::posix(ENOTSUP, path)));
}

}  // namespace zorvik::archivefs
