#include "Commands/CompareEngine/FolderComparer.h"

#include "Commands/ArchiveBook.h"
#include "Commands/CommandServices.h"
#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FSPath.h"
#include "Platform/FileSystemTypes.h"
#include "Search/SearchEngine.h"
#include "Search/SearchQuery.h"

#include <cerrno>
#include <algorithm>

#include <memory>
#include <optional>
#include <string>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::CancellationError;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using filekitcore::TimestampRule;

namespace {

// The file-system type of the root's volume; none when the resolver gave no answer in time or
// the caller stopped first.
std::optional<std::string> fsTypeName(VolumeResolver& volumes, const FSPath& root, std::stop_token stop) {
    auto answer = std::make_shared<filekitcore::OneShot<std::optional<std::string>>>();
    std::stop_callback onStop(stop, [answer] { answer->resume(std::nullopt); });
    volumes.fsTypeName(root, [answer](std::string type) { answer->resume(std::move(type)); });
    return answer->waitFor(FolderComparer::volumeAnswerLimit).value_or(std::nullopt);
}

bool onFatVolume(VolumeResolver& volumes, const FSPath& root, std::stop_token stop) {
    const std::optional<std::string> type = fsTypeName(volumes, root, stop);
    return type && platform::isFatFileSystemType(*type);
}

void sendCancelledEnd(const CompareEmit& emit) {
    emit(CompareEvent{CompareEvent::End{false, CompareEndReason::cancelled()}});
}

std::unexpected<AnyError> unreadable(CompareSide side, const AnyError& error) {
    if (error.isCancellation()) return std::unexpected(error);
    return std::unexpected<AnyError>(CompareError::rootUnreadable(side, error.errnoValue()));
}

std::expected<WalkRoot, AnyError> prepareRoot(CompareSide side, const FSPath& given, filekitcore::FileSystem& fs,
                                              const std::vector<FSPath>& cloudRoots) {
    auto item = fs.stat(given);
    if (!item) return unreadable(side, item.error());
    FSPath path = given;
    if (item->kind == FileKind::symlink) {
        auto resolved = fs.resolvedPath(given);
        if (!resolved) return unreadable(side, resolved.error());
        path = *resolved;
        item = fs.stat(path);
        if (!item) return unreadable(side, item.error());
    } else if (given.isLocal()) {
        if (auto resolved = fs.resolvedPath(given)) path = *resolved;
    }
    if (item->kind != FileKind::directory) return std::unexpected<AnyError>(CompareError::rootNotAFolder(side));

    WalkRoot root;
    root.path = path;
    root.item = *item;
    // The volume says whether it folds names: a local volume by its type and probe, a server by
    // what its backend knows of it, an archive always. Without an answer the side folds, which
    // can only flag names as conflicts, never pair two names.
    root.folds = true;
    if (auto caps = fs.capabilities(path, path)) root.folds = !caps->caseSensitive;
    if (const auto* inode = item->id.asInode()) root.device = inode->dev;
    root.cloudBarrier = !liesInCloudRoot(path, cloudRoots);
    return root;
}

// The archive checks of one root: none when it may be compared; the error of the run otherwise.
// A refused unlock reports the cancelled end itself.
std::optional<AnyError> checkArchiveRoot(CompareSide side, const FSPath& root, const CompareOptions& options,
                                         ArchiveCompareSupport& archive, const CompareEmit& emit) {
    const filekitcore::ArchiveID* id = root.endpoint().archiveID();
    if (id == nullptr) return std::nullopt;
    if (auto failure = archive.verifyServer(*id)) {
        switch (failure->kind) {
            case ArchiveServerCheckError::Kind::unreachable:
                return CompareError::rootUnreadable(side, failure->errnoValue);
            case ArchiveServerCheckError::Kind::outerChanged:
                return CompareError::rootUnreadable(side, ESTALE);
            case ArchiveServerCheckError::Kind::changed:
                return CompareError::archiveChangedOnServer(side);
        }
    }
    if (!archive.load(*id)) return CompareError::rootUnreadable(side, EIO);
    if (archive.isTruncated(*id)) return CompareError::archiveTruncated(side);
    if (options.checkContent && !archive.unlockContent(*id, root.components())) {
        sendCancelledEnd(emit);
        return CancellationError();
    }
    return std::nullopt;
}

std::expected<void, AnyError> runPrepared(const FSPath& left, const FSPath& right, const CompareOptions& options,
                                          const FolderComparer::RunSetup& setup, filekitcore::Clock& clock,
                                          const CompareEmit& emit) {
    if (setup.archive != nullptr) {
        if (auto error = checkArchiveRoot(CompareSide::left, left, options, *setup.archive, emit)) {
            return std::unexpected(*error);
        }
        if (auto error = checkArchiveRoot(CompareSide::right, right, options, *setup.archive, emit)) {
            return std::unexpected(*error);
        }
    }
    // A cloud folder reached through a link is known in both spellings.
    std::vector<FSPath> cloudRoots = setup.cloudRoots;
    for (const FSPath& cloud : setup.cloudRoots) {
        if (!cloud.isLocal()) continue;
        auto resolved = setup.via->resolvedPath(cloud);
        if (resolved && std::find(cloudRoots.begin(), cloudRoots.end(), *resolved) == cloudRoots.end()) {
            cloudRoots.push_back(*resolved);
        }
    }
    auto leftRoot = prepareRoot(CompareSide::left, left, *setup.via, cloudRoots);
    if (!leftRoot) return std::unexpected(leftRoot.error());
    auto rightRoot = prepareRoot(CompareSide::right, right, *setup.via, cloudRoots);
    if (!rightRoot) return std::unexpected(rightRoot.error());
    const TimestampRule rule = FolderComparer::timestampRule(leftRoot->path, rightRoot->path, setup.volumes,
                                                             TaskContext::current().stopToken());
    Walk walk(Walk::Setup{setup.via, &clock, options, rule, std::move(*leftRoot), std::move(*rightRoot),
                          std::move(cloudRoots), setup.listTimeout, setup.progressInterval, setup.archive});
    return walk.execute(emit);
}

}  // namespace

FolderComparer::RunSetup FolderComparer::defaultSetup(std::shared_ptr<filekitcore::FileSystem> via,
                                                     VolumeResolver* volumes, ArchiveCompareSupport* archive) {
    RunSetup setup;
    setup.via = std::move(via);
    setup.volumes = volumes;
    setup.listTimeout = search::SearchEngine::defaultListTimeout;
    setup.progressInterval = std::chrono::milliseconds(100);
    setup.cloudRoots = search::SearchQuery::defaultCloudRoots();
    setup.archive = archive;
    return setup;
}

std::expected<void, AnyError> FolderComparer::run(const FSPath& left, const FSPath& right,
                                                  const CompareOptions& options, const RunSetup& setup,
                                                  const CompareEmit& emit) {
    if (TaskContext::current().stopRequested()) {
        sendCancelledEnd(emit);
        return std::unexpected(CancellationError());
    }
    filekitcore::Clock& clock = setup.clock != nullptr ? *setup.clock : filekitcore::ContinuousClock::shared();
    if (setup.archive != nullptr) setup.archive->beginRun();
    auto result = runPrepared(left, right, options, setup, clock, emit);
    if (setup.archive != nullptr) setup.archive->endRun();
    return result;
}

TimestampRule FolderComparer::timestampRule(const FSPath& left, const FSPath& right, VolumeResolver* volumes,
                                            std::stop_token stop) {
    const TimestampRule between = TimestampRule::between(left.endpoint(), right.endpoint());
    if (between != TimestampRule::exact()) return between;
    if (volumes == nullptr || stop.stop_requested()) return TimestampRule::compareLocal();
    if (onFatVolume(*volumes, left, stop)) return TimestampRule::coarse();
    if (stop.stop_requested()) return TimestampRule::compareLocal();
    if (onFatVolume(*volumes, right, stop)) return TimestampRule::coarse();
    return TimestampRule::compareLocal();
}

}  // namespace zorvik::commands
