#include "Commands/RemoteView/RegistryViewSource.h"

#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/RemoteView/RemoteViewLayout.h"
#include "FileOps/Extraction/QuarantineInheritance.h"

namespace zorvik::commands {

using filekitcore::ArchiveID;

RegistryViewSource::RegistryViewSource(std::weak_ptr<ArchiveRegistry> registry)
    : registry_(std::move(registry)) {}

ArchiveCacheKey RegistryViewSource::cacheKey(const archivefs::ArchiveInfo& info, const std::optional<std::string>& within) {
    const auto& stamp = info.stampAtOpen;
    std::string identity;
    if (const auto* connection = info.origin.endpoint().sftpID()) {
        identity = RemoteViewLayout::connectionFolderName(*connection) + ":" + info.origin.posix();
    } else if (info.origin.isArchive()) {
        identity = "in-" + within.value_or("?") + ":" + info.origin.posix();
    } else {
        identity = info.origin.posix() + "\nlocal-" + std::to_string(stamp.dev) + "-" + std::to_string(stamp.ino);
    }
    return ArchiveCacheKey::make(identity, stamp.size, stamp.mtime.seconds, stamp.mtime.nanoseconds);
}

RemoteViewCache::Result<std::optional<ArchiveViewOrigin>> RegistryViewSource::viewOrigin(const ArchiveID& id) {
    auto registry = registry_.lock();
    if (!registry) return std::optional<ArchiveViewOrigin>();
    // The chain from this archive out to the one that lives in a folder.
    std::vector<archivefs::ArchiveInfo> chain;
    std::optional<ArchiveID> next = id;
    while (next && chain.size() < 64) {
        auto info = registry->info(*next);
        if (!info) return std::optional<ArchiveViewOrigin>();
        next = info->parent;
        if (!next && info->origin.isArchive()) next = *info->origin.endpoint().archiveID();
        chain.push_back(std::move(*info));
    }
    if (next) return std::optional<ArchiveViewOrigin>();
    std::optional<std::string> within;
    ArchiveCacheKey key;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        key = cacheKey(*it, within);
        within = key.hash;
    }
    const auto& outer = chain.back();
    ArchiveViewOrigin origin;
    origin.key = key;
    origin.isServerDownload = outer.origin.isServer();
    if (outer.origin.isLocal()) {
        auto mark = fileops::QuarantineInheritance::value(outer.localFile.string());
        if (!mark) return std::unexpected(mark.error());
        origin.quarantine = *mark;
    }
    return std::optional<ArchiveViewOrigin>(std::move(origin));
}

std::optional<std::int64_t> RegistryViewSource::unknownSizeEstimate(const filekitcore::FSPath&) { return std::nullopt; }

std::optional<std::vector<std::uint8_t>> RegistryViewSource::linkText(const filekitcore::FSPath&) { return std::nullopt; }

}  // namespace zorvik::commands
