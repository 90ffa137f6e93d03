#include "AppShell/UITestHost/WriteFence.h"

#include "AppShell/UITestHost/UITestHome.h"
#include "AppShell/UITestHost/UITestHost.h"

#include <cerrno>
#include <memory>
#include <utility>

namespace zorvik::appshell {

using filekitcore::BlockStream;
using filekitcore::CloneOutcome;
using filekitcore::CommitMode;
using filekitcore::CommitStrategy;
using filekitcore::CreatedFile;
using filekitcore::Durability;
using filekitcore::EntryIdentity;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileOwnership;
using filekitcore::FileSystem;
using filekitcore::FileTimestamp;
using filekitcore::FSCapabilities;
using filekitcore::FSChange;
using filekitcore::FSPath;
using filekitcore::FSResult;
using filekitcore::ListingEvent;
using filekitcore::ListingOptions;
using filekitcore::ProgressCallback;
using filekitcore::Stream;
using filekitcore::TransferAttributes;
using filekitcore::VolumeCapacity;
using filekitcore::WriteError;

WriteFence::WriteFence(std::shared_ptr<FileSystem> base_, const UITestHome& home)
    : base(std::move(base_)),
      root(home.volumeRoot),
      remoteRoot(home.sftpRemoteRoot()),
      trashDirectory(&UITestHost::systemTrashDirectory),
      onViolation(&UITestHost::stopOnViolation),
      onTrashUnavailable(&UITestHost::reportTrashUnavailable) {}

FSResult<void> WriteFence::refuse(const FSPath& path, FenceMethod method) {
    if (onViolation) onViolation(FenceViolation{method, path});
    return std::unexpected(WriteError::posix(EPERM, path));
}

FSResult<void> WriteFence::check(const FSPath& path, FenceMethod method) {
    std::optional<FSPath> allowed;
    if (path.isLocal()) allowed = root;
    else if (remoteRoot) allowed = FSPath(path.endpoint(), *remoteRoot, true);
    if (!allowed) return refuse(path, method);

    std::optional<FSPath> resolvedParent;
    if (FenceRule::isWellFormed(path)) {
        auto resolved = base->resolvedPath(*path.parent());
        if (resolved) {
            resolvedParent = std::move(*resolved);
        } else if (!path.isLocal() && resolved.error().errnoValue() == ENOTCONN) {
            return std::unexpected(WriteError::posix(ENOTCONN, path));  // the server is gone: no report
        }
    }
    if (FenceRule::admits(path, *allowed, resolvedParent)) return {};
    return refuse(path, method);
}

bool WriteFence::isInside(const FSPath& path) const { return FenceRule::admits(path, root, path.parent()); }

std::string WriteFence::scheme() const { return base->scheme(); }
CommitStrategy WriteFence::commitStrategy() const { return base->commitStrategy(); }

FSResult<FSCapabilities> WriteFence::capabilities(const FSPath& from, const FSPath& to) {
    auto answer = base->capabilities(from, to);
    if (answer) answer->isLocalMount = false;
    return answer;
}

Stream<ListingEvent> WriteFence::list(const FSPath& folder) { return base->list(folder); }
Stream<ListingEvent> WriteFence::list(const FSPath& folder, const ListingOptions& options) {
    return base->list(folder, options);
}
FSResult<FileItem> WriteFence::stat(const FSPath& path) { return base->stat(path); }
FSResult<FileKind> WriteFence::resolvedKind(const FSPath& path) { return base->resolvedKind(path); }
FSResult<FSPath> WriteFence::resolvedPath(const FSPath& path) { return base->resolvedPath(path); }
FSResult<std::int64_t> WriteFence::availableCapacity(const FSPath& path) { return base->availableCapacity(path); }
FSResult<VolumeCapacity> WriteFence::volumeCapacity(const FSPath& path) { return base->volumeCapacity(path); }
BlockStream WriteFence::readContents(const FSPath& file) { return base->readContents(file); }
Stream<FSChange> WriteFence::watch(const FSPath& folder) { return base->watch(folder); }
Stream<FSChange> WriteFence::watch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID) {
    return base->watch(folder, sinceEventID);
}
Stream<FSChange> WriteFence::armedWatch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID,
                                        std::shared_ptr<filekitcore::WatchArming::Ticket> ticket) {
    return base->armedWatch(folder, sinceEventID, std::move(ticket));
}
std::optional<std::uint64_t> WriteFence::currentEventID(const FSPath& path) { return base->currentEventID(path); }

FSResult<CreatedFile> WriteFence::createExclusive(const FSPath& path) {
    if (auto checked = check(path, FenceMethod::createExclusive); !checked) return std::unexpected(checked.error());
    return base->createExclusive(path);
}

FSResult<CreatedFile> WriteFence::createExclusiveWithNotice(const FSPath& path,
                                                            const std::function<void(const EntryIdentity&)>& notice) {
    if (auto checked = check(path, FenceMethod::createExclusive); !checked) return std::unexpected(checked.error());
    return base->createExclusiveWithNotice(path, notice);
}

FSResult<void> WriteFence::copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) {
    if (auto checked = check(toTemp, FenceMethod::copyContents); !checked) return checked;
    return base->copyContents(from, toTemp, progress);
}

FSResult<CloneOutcome> WriteFence::cloneContents(const FSPath&, const FSPath&) { return CloneOutcome::unsupported; }

FSResult<void> WriteFence::writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                         const TransferAttributes& attributes, const ProgressCallback& progress) {
    if (auto checked = check(toTemp, FenceMethod::writeContents); !checked) return checked;
    return base->writeContents(std::move(source), toTemp, expectedBytes, attributes, progress);
}

FSResult<void> WriteFence::commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) {
    if (auto checked = check(temp, FenceMethod::commit); !checked) return checked;
    if (auto checked = check(to, FenceMethod::commit); !checked) return checked;
    return base->commit(temp, to, mode, durability);
}

FSResult<FSPath> WriteFence::swapKeepingDisplaced(const FSPath& temp, const FSPath& over) {
    if (auto checked = check(temp, FenceMethod::commit); !checked) return std::unexpected(checked.error());
    if (auto checked = check(over, FenceMethod::commit); !checked) return std::unexpected(checked.error());
    return base->swapKeepingDisplaced(temp, over);
}

FSResult<void> WriteFence::removeFile(const FSPath& path) {
    if (auto checked = check(path, FenceMethod::removeFile); !checked) return checked;
    return base->removeFile(path);
}

FSResult<void> WriteFence::makeDirectory(const FSPath& path) {
    if (auto checked = check(path, FenceMethod::makeDirectory); !checked) return checked;
    return base->makeDirectory(path);
}

FSResult<void> WriteFence::removeDirectory(const FSPath& path) {
    if (auto checked = check(path, FenceMethod::removeDirectory); !checked) return checked;
    return base->removeDirectory(path);
}

FSResult<FSPath> WriteFence::trashItem(const FSPath& path) {
    if (auto checked = check(path, FenceMethod::trashItem); !checked) return std::unexpected(checked.error());
    if (!path.isLocal()) return std::unexpected(WriteError::posix(ENOTSUP, path));
    const auto trash = trashDirectory ? trashDirectory(path) : std::nullopt;
    if (!trash) {
        if (onTrashUnavailable) onTrashUnavailable(path);
        return std::unexpected(WriteError::posix(ENOTSUP, path));
    }
    if (!isInside(*trash)) {
        (void)refuse(*trash, FenceMethod::trashItem);
        return std::unexpected(WriteError::posix(EPERM, *trash));
    }
    auto landed = base->trashItem(path);
    if (!landed) return landed;
    if (!isInside(*landed)) {
        (void)refuse(*landed, FenceMethod::trashItem);  // the item has moved already
        return std::unexpected(WriteError::posix(EPERM, *landed));
    }
    return landed;
}

FSResult<void> WriteFence::relocate(const FSPath& from, const FSPath& to) {
    if (auto checked = check(from, FenceMethod::relocate); !checked) return checked;
    if (auto checked = check(to, FenceMethod::relocate); !checked) return checked;
    return base->relocate(from, to);
}

FSResult<FileOwnership> WriteFence::ownership(const FSPath& path) { return base->ownership(path); }

FSResult<FileOwnership> WriteFence::adoptMetadata(const FSPath& from, const FSPath& onto) {
    if (auto checked = check(onto, FenceMethod::adoptMetadata); !checked) return std::unexpected(checked.error());
    return base->adoptMetadata(from, onto);
}

// Changes the entry's metadata like adoptMetadata does, so it is guarded under that name.
FSResult<void> WriteFence::setModificationTime(const FSPath& path, const FileTimestamp& modified) {
    if (auto checked = check(path, FenceMethod::adoptMetadata); !checked) return checked;
    return base->setModificationTime(path, modified);
}

FSResult<void> WriteFence::flushTemp(const FSPath& temp, Durability durability) {
    return base->flushTemp(temp, durability);
}

FSResult<std::vector<std::uint8_t>> WriteFence::readLink(const FSPath& path) { return base->readLink(path); }

}  // namespace zorvik::appshell
