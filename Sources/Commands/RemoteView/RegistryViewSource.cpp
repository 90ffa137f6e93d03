#include "Commands/RemoteView/RegistryViewSource.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/RemoteView/RemoteViewLayout.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Extraction/ArchiveTransferBudget.h"
#include "FileOps/Extraction/QuarantineInheritance.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace zorvik::commands {

using filekitcore::ArchiveID;
using filekitcore::PosixError;

namespace registry_view_source {

// Deeper chains than this are not opened; a longer one is a broken chain.
constexpr int maximumDepth = 64;

std::optional<ArchiveID> parentOf(const archivefs::ArchiveInfo& info) {
    if (info.parent) return info.parent;
    if (const auto* id = info.origin.endpoint().archiveID()) return *id;
    return std::nullopt;
}

std::unexpected<filekitcore::AnyError> unreachable() {
    return std::unexpected(filekitcore::AnyError(ArchiveServerCheckFailure(ArchiveServerCheckError::unreachable(std::nullopt))));
}

}  // namespace registry_view_source

using namespace registry_view_source;

RegistryViewSource::RegistryViewSource(std::weak_ptr<ArchiveRegistry> registry, VerifyServerFile verifyServerFile)
    : registry_(std::move(registry)), verifyServerFile_(std::move(verifyServerFile)) {}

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

RemoteViewCache::Result<ArchiveCacheKey> RegistryViewSource::cacheKey(ArchiveRegistry& registry,
                                                                      const archivefs::ArchiveInfo& info, int depth) {
    const auto parent = parentOf(info);
    if (!parent) return cacheKey(info, std::nullopt);
    if (depth >= maximumDepth) return std::unexpected(PosixError(ENOENT));
    auto parentInfo = registry.info(*parent);
    if (!parentInfo) return std::unexpected(PosixError(ENOENT));
    auto parentKey = cacheKey(registry, *parentInfo, depth + 1);
    if (!parentKey) return std::unexpected(parentKey.error());
    return cacheKey(info, parentKey->hash);
}

RemoteViewCache::Result<std::optional<ArchiveViewOrigin>> RegistryViewSource::viewOrigin(const ArchiveID& id) {
    auto registry = registry_.lock();
    if (!registry) return std::optional<ArchiveViewOrigin>();
    auto info = registry->info(id);
    if (!info) return std::optional<ArchiveViewOrigin>();
    // The top-level archive of the chain.
    ArchiveID outerID = id;
    archivefs::ArchiveInfo outer = *info;
    for (int depth = 0; auto parent = parentOf(outer); ++depth) {
        if (depth >= maximumDepth) return std::unexpected(PosixError(ENOENT));
        auto next = registry->info(*parent);
        if (!next) return std::unexpected(PosixError(ENOENT));
        outerID = *parent;
        outer = std::move(*next);
    }
    auto key = cacheKey(*registry, *info, 0);
    if (!key) return std::unexpected(key.error());

    ArchiveViewOrigin origin;
    origin.key = *key;
    if (outer.origin.isArchive()) return std::unexpected(PosixError(ENOENT));
    if (outer.origin.isLocal()) {
        if (parentOf(*info)) {
            if (!verifyServerFile_) return unreachable();
            if (auto verdict = verifyServerFile_(id)) return std::unexpected(ArchiveServerCheckFailure(*verdict));
        } else {
            const auto& ctime = info->stampAtOpen.ctime;
            origin.contentStamp = std::to_string(ctime.seconds) + "." + std::to_string(ctime.nanoseconds);
        }
        auto mark = fileops::QuarantineInheritance::value(outer.localFile.string());
        if (!mark) return std::unexpected(mark.error());
        origin.quarantine = *mark;
        return std::optional<ArchiveViewOrigin>(std::move(origin));
    }
    if (!verifyServerFile_) return unreachable();
    if (auto verdict = verifyServerFile_(outerID)) return std::unexpected(ArchiveServerCheckFailure(*verdict));
    origin.isServerDownload = true;
    return std::optional<ArchiveViewOrigin>(std::move(origin));
}

std::optional<std::int64_t> RegistryViewSource::unknownSizeEstimate(const filekitcore::FSPath& entry) {
    const auto* id = entry.endpoint().archiveID();
    auto registry = registry_.lock();
    if (!id || !registry) return std::nullopt;
    auto index = registry->index(*id);
    if (!index || !*index) return std::nullopt;
    const auto* found = (*index)->entryAt(entry.components());
    if (!found) return std::nullopt;
    auto info = registry->info(*id);
    if (!info) return std::nullopt;
    auto backing = registry->archiveRegistry();
    const archivefs::ArchiveLimits limits = backing ? backing->limits() : archivefs::ArchiveLimits{};
    return fileops::ArchiveTransferBudget::unknownSizeEstimate(*found, limits, info->sizeAtOpen, info->format);
}

std::optional<std::vector<std::uint8_t>> RegistryViewSource::linkText(const filekitcore::FSPath& entry) {
    const auto* id = entry.endpoint().archiveID();
    auto registry = registry_.lock();
    if (!id || !registry) return std::nullopt;
    auto index = registry->index(*id);
    if (!index || !*index) return std::nullopt;
    const auto* found = (*index)->entryAt(entry.components());
    if (!found || found->kind != archivefs::ArchiveEntryKind::symlink || !found->symlinkTarget) return std::nullopt;
    return std::vector<std::uint8_t>(found->symlinkTarget->begin(), found->symlinkTarget->end());
}

RegistryViewSource::VerifyServerFile RegistryViewSource::bookCheck(std::weak_ptr<ArchiveBook> book,
                                                                   filekitcore::MainQueue& main) {
    return [book = std::move(book), main = &main](const ArchiveID& id) -> std::optional<ArchiveServerCheckError> {
        struct Answer {
            std::mutex mutex;
            std::condition_variable_any ready;
            std::optional<std::optional<ArchiveServerCheckError>> verdict;
        };
        auto answer = std::make_shared<Answer>();
        auto give = [answer](std::optional<ArchiveServerCheckError> verdict) {
            std::lock_guard lock(answer->mutex);
            if (!answer->verdict) answer->verdict = std::move(verdict);
            answer->ready.notify_all();
        };
        main->post([book, id, give] {
            auto alive = book.lock();
            if (!alive) return give(ArchiveServerCheckError::unreachable(std::nullopt));
            alive->verifyServerFile(id, give);
        });
        std::unique_lock lock(answer->mutex);
        answer->ready.wait(lock, filekitcore::TaskContext::current().stopToken(),
                           [&] { return answer->verdict.has_value(); });
        if (!answer->verdict) return ArchiveServerCheckError::unreachable(std::nullopt);
        return *answer->verdict;
    };
}

}  // namespace zorvik::commands
