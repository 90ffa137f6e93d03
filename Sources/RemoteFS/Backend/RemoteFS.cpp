#include "RemoteFS/Backend/RemoteFS.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPPathCheck.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <sys/stat.h>

#include <limits>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::CommitStrategy;
using filekitcore::FSResult;
using filekitcore::RemoteRequestLane;
using filekitcore::WriteError;
namespace unicode = filekitcore::unicode;

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// The real-path cache prunes entries older than its lifetime once it holds more than this.
constexpr std::size_t realpathCachePruneSize = 4096;

// Most folder entries a link-count scan looks at, until told otherwise.
constexpr std::int64_t initialLinkCountScanLimit = 5000;

bool isWireName(std::string_view name) {
    return filekitcore::EntryNameRules::isTraversalSafe(name) &&
           static_cast<std::int64_t>(unicode::utf16Length(name)) <= RemoteFSLimits::maxNameUTF16;
}

// a times b, or none when the product does not fit 64 unsigned bits.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

}  // namespace

std::shared_ptr<RemoteFS> RemoteFS::make(filekitcore::SFTPConnectionID connectionID,
                                         std::shared_ptr<SFTPSession> session, filekitcore::Clock& clock,
                                         PollDriver pollDriver) {
    std::shared_ptr<RemoteFS> fs(new RemoteFS(std::move(connectionID), nullptr, clock, pollDriver));
    if (session) fs->replaceSession(std::move(session));
    return fs;
}

RemoteFS::RemoteFS(filekitcore::SFTPConnectionID connectionID, std::shared_ptr<SFTPSession> session,
                   filekitcore::Clock& clock, PollDriver pollDriver)
    : connectionID_(std::move(connectionID)),
      clock_(clock),
      createdAt_(clock.now()),
      pollDriver_(pollDriver),
      strategy_(CommitStrategy::writeInPlace),
      session_(std::move(session)),
      listingEntryLimit_(RemoteFSLimits::maxEntriesPerListing),
      listingByteLimit_(RemoteFSLimits::maxListingNameBytes),
      linkCountScanLimit_(initialLinkCountScanLimit) {}

RemoteFS::~RemoteFS() {
    std::optional<PollLoop> loop;
    {
        std::lock_guard guard(lock_);
        loop = takePollLoopLocked();
    }
    stopPollLoop(std::move(loop));
}

filekitcore::ClockDuration RemoteFS::uptime() const { return clock_.now() - createdAt_; }

// MARK: Session

void RemoteFS::replaceSession(std::shared_ptr<SFTPSession> session) {
    {
        std::lock_guard guard(lock_);
        session_ = session;
        info_.reset();
        realpathCache_.clear();
    }
    setStrategy(CommitStrategy::writeInPlace);
    if (session) serverInfo(session);
    invalidateWatchers();
    startPollLoopIfNeeded();
}

void RemoteFS::sessionLost() {
    {
        std::lock_guard guard(lock_);
        session_.reset();
        info_.reset();
        realpathCache_.clear();
    }
    setStrategy(CommitStrategy::writeInPlace);
    invalidateWatchers();
}

std::shared_ptr<SFTPSession> RemoteFS::currentSession() const {
    std::lock_guard guard(lock_);
    return session_;
}

RemoteFS::Result<std::shared_ptr<SFTPSession>> RemoteFS::sessionFor() const {
    auto session = currentSession();
    if (!session) return std::unexpected(AnyError(RemoteFSError::notConnected(connectionID_)));
    return session;
}

std::optional<SFTPServerInfo> RemoteFS::serverInfo() {
    auto session = currentSession();
    if (!session) return std::nullopt;
    return serverInfo(session);
}

std::optional<SFTPServerInfo> RemoteFS::serverInfo(const std::shared_ptr<SFTPSession>& session) {
    {
        std::lock_guard guard(lock_);
        if (info_ && session_ == session) return *info_;
    }
    auto info = session->serverInfo();
    if (!info) return std::nullopt;
    bool current = false;
    {
        std::lock_guard guard(lock_);
        if (session_ == session) {
            info_ = std::make_shared<const SFTPServerInfo>(*info);
            current = true;
        }
    }
    if (current) {
        const auto rename = info->extensions.find(std::string(SFTPExtension::posixRename));
        const bool atomic = rename != info->extensions.end() && rename->second == "1";
        std::lock_guard guard(lock_);
        if (session_ == session) setStrategy(atomic ? CommitStrategy::tempThenRename : CommitStrategy::writeInPlace);
    }
    return info;
}

bool RemoteFS::supports(std::string_view name, std::string_view version) {
    auto info = serverInfo();
    if (!info) return false;
    const auto found = info->extensions.find(std::string(name));
    return found != info->extensions.end() && found->second == version;
}

CommitStrategy RemoteFS::commitStrategy() const {
    std::lock_guard guard(strategyLock_);
    return strategy_;
}

void RemoteFS::setStrategy(CommitStrategy strategy) {
    std::lock_guard guard(strategyLock_);
    strategy_ = strategy;
}

std::int64_t RemoteFS::listingEntryLimit() const {
    std::lock_guard guard(lock_);
    return listingEntryLimit_;
}

void RemoteFS::setListingEntryLimit(std::int64_t limit) {
    std::lock_guard guard(lock_);
    listingEntryLimit_ = limit;
}

std::int64_t RemoteFS::listingByteLimit() const {
    std::lock_guard guard(lock_);
    return listingByteLimit_;
}

void RemoteFS::setListingByteLimit(std::int64_t limit) {
    std::lock_guard guard(lock_);
    listingByteLimit_ = limit;
}

// MARK: Paths and errors

bool RemoteFS::isCanonical(std::string_view text) {
    return SFTPPathCheck::absolutePath({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).has_value();
}

std::expected<std::string, RemoteFSError> RemoteFS::wirePath(const FSPath& path) const {
    const auto* id = path.endpoint().sftpID();
    if (id == nullptr || *id != connectionID_ || !path.isAbsolute())
        return std::unexpected(RemoteFSError::posix(EINVAL, path));
    std::string wire;
    for (const auto& component : path.components()) {
        if (!isWireName(component)) return std::unexpected(RemoteFSError::posix(EINVAL, path));
        wire += '/';
        wire += component;
    }
    if (wire.empty()) wire = "/";
    if (static_cast<std::int64_t>(wire.size()) > RemoteFSLimits::maxPathBytes)
        return std::unexpected(RemoteFSError::posix(ENAMETOOLONG, path));
    return wire;
}

std::expected<std::string, WriteError> RemoteFS::writeWire(const FSPath& path) const {
    auto wire = wirePath(path);
    if (!wire) return std::unexpected(WriteError::posix(wire.error().errnoCode(), path));
    return std::move(*wire);
}

std::optional<std::string> RemoteFS::parentWire(std::string_view wire) {
    const auto slash = wire.rfind('/');
    if (wire == "/" || slash == std::string_view::npos) return std::nullopt;
    if (slash == 0) return std::string("/");
    return std::string(wire.substr(0, slash));
}

std::optional<std::uint32_t> RemoteFS::statusOf(const AnyError& error) {
    const auto* session = error.as<SFTPSessionError>();
    if (session == nullptr || session->kind != SFTPSessionError::Kind::status) return std::nullopt;
    return session->code;
}

std::int32_t RemoteFS::errnoOf(const AnyError& error) {
    if (error.isCancellation()) return ECANCELED;
    return error.errnoValue().value_or(EIO);
}

RemoteFSError RemoteFS::readFailure(std::int32_t errnoValue, const FSPath& path) const {
    switch (errnoValue) {
        case EPROTO: return RemoteFSError::protocolViolation(connectionID_);
        case ETIMEDOUT: return RemoteFSError::timedOut(path);
        case ENOTCONN: return RemoteFSError::notConnected(connectionID_);
        default: return RemoteFSError::posix(errnoValue, path);
    }
}

AnyError RemoteFS::readError(const AnyError& error, const FSPath& path) const {
    if (error.isCancellation() || error.is<RemoteFSError>()) return error;
    return readFailure(errnoOf(error), path);
}

WriteError RemoteFS::writeError(const AnyError& error, const FSPath& path) {
    if (const auto* write = error.as<WriteError>()) return *write;
    if (error.isCancellation()) return WriteError::cancelled(path);
    return WriteError::posix(errnoOf(error), path);
}

SFTPRequestPriority RemoteFS::priorityOf(RemoteRequestLane lane) {
    switch (lane) {
        case RemoteRequestLane::interactive: return SFTPRequestPriority::interactive;
        case RemoteRequestLane::job: return SFTPRequestPriority::job;
        case RemoteRequestLane::background: return SFTPRequestPriority::background;
    }
    return SFTPRequestPriority::interactive;
}

filekitcore::FileKind RemoteFS::kind(const SFTPAttributes& attributes) {
    if (!attributes.permissions) return filekitcore::FileKind::other;
    switch (*attributes.permissions & S_IFMT) {
        case S_IFDIR: return filekitcore::FileKind::directory;
        case S_IFREG: return filekitcore::FileKind::file;
        case S_IFLNK: return filekitcore::FileKind::symlink;
        default: return filekitcore::FileKind::other;
    }
}

filekitcore::FileItem RemoteFS::item(std::string name, const SFTPAttributes& attributes,
                                     std::string_view canonical) const {
    filekitcore::FileItem result;
    result.id = filekitcore::FileID::remote(FSPath(filekitcore::FSEndpoint::sftp(connectionID_), canonical));
    result.name = std::move(name);
    result.kind = kind(attributes);
    const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(attributes.size.value_or(0), int64Max));
    result.logicalSize = size;
    result.physicalSize = size;
    result.modified = {attributes.mtime ? static_cast<std::int64_t>(*attributes.mtime) : -1, 0};
    result.mode = static_cast<std::uint16_t>(attributes.permissions.value_or(0) & 0xFFFF);
    result.nlink = 1;
    return result;
}

// MARK: Real paths

RemoteFS::Result<std::string> RemoteFS::canonicalFolder(const std::string& wire, SFTPSession& session,
                                                        SFTPRequestPriority priority) {
    {
        std::lock_guard guard(lock_);
        const auto found = realpathCache_.find(wire);
        if (found != realpathCache_.end() && uptime() - found->second.storedAt < RemoteFSLimits::realpathCacheLifetime)
            return found->second.value;
    }
    auto resolved = session.realpath(wire, priority);
    if (!resolved) return std::unexpected(resolved.error());
    if (!isCanonical(*resolved)) return std::unexpected(AnyError(SFTPSessionError::invalidPath()));
    std::lock_guard guard(lock_);
    const auto now = uptime();
    realpathCache_[wire] = {*resolved, now};
    if (realpathCache_.size() > realpathCachePruneSize) {
        std::erase_if(realpathCache_, [&](const auto& entry) {
            return now - entry.second.storedAt >= RemoteFSLimits::realpathCacheLifetime;
        });
    }
    return std::move(*resolved);
}

std::size_t RemoteFS::realpathCacheSize() const {
    std::lock_guard guard(lock_);
    return realpathCache_.size();
}

// MARK: Small operations

FSResult<filekitcore::FileItem> RemoteFS::stat(const FSPath& path) {
    auto wire = wirePath(path);
    if (!wire) return std::unexpected(wire.error());
    auto session = sessionFor();
    if (!session) return std::unexpected(session.error());
    const auto priority = priorityOf(filekitcore::currentRequestLane());
    auto attributes = (*session)->lstat(*wire, priority);
    if (!attributes) return std::unexpected(readError(attributes.error(), path));
    const auto parent = parentWire(*wire);
    if (!parent) {
        auto canonical = canonicalFolder(*wire, **session, priority);
        if (!canonical) return std::unexpected(readError(canonical.error(), path));
        return item("/", *attributes, *canonical);
    }
    const std::string name = *path.lastComponent();
    auto folder = canonicalFolder(*parent, **session, priority);
    if (!folder) return std::unexpected(readError(folder.error(), path));
    return item(name, *attributes, (*folder == "/" ? "" : *folder) + "/" + name);
}

FSResult<filekitcore::FileKind> RemoteFS::resolvedKind(const FSPath& path) {
    auto wire = wirePath(path);
    if (!wire) return std::unexpected(wire.error());
    auto session = sessionFor();
    if (!session) return std::unexpected(session.error());
    auto attributes = (*session)->stat(*wire, priorityOf(filekitcore::currentRequestLane()));
    if (!attributes) return std::unexpected(readError(attributes.error(), path));
    return kind(*attributes);
}

FSResult<filekitcore::FSPath> RemoteFS::resolvedPath(const FSPath& path) {
    const auto* id = path.endpoint().sftpID();
    if (id == nullptr || *id != connectionID_) return std::unexpected(RemoteFSError::posix(EINVAL, path));
    std::string text = path.isAbsolute() ? "/" : "";
    for (std::size_t i = 0; i < path.components().size(); ++i) {
        if (i > 0) text += '/';
        text += path.components()[i];
    }
    if (text.empty() || text.find('\0') != std::string::npos) return std::unexpected(RemoteFSError::posix(EINVAL, path));
    if (static_cast<std::int64_t>(text.size()) > RemoteFSLimits::maxPathBytes)
        return std::unexpected(RemoteFSError::posix(ENAMETOOLONG, path));
    auto session = sessionFor();
    if (!session) return std::unexpected(session.error());
    auto resolved = (*session)->realpath(text, priorityOf(filekitcore::currentRequestLane()));
    if (!resolved) return std::unexpected(readError(resolved.error(), path));
    if (!isCanonical(*resolved)) return std::unexpected(RemoteFSError::posix(EINVAL, path));
    return FSPath(filekitcore::FSEndpoint::sftp(connectionID_), *resolved);
}

FSResult<filekitcore::VolumeCapacity> RemoteFS::volumeCapacity(const FSPath& path) {
    auto wire = wirePath(path);
    if (!wire) return std::unexpected(wire.error());
    auto session = sessionFor();
    if (!session) return std::unexpected(session.error());
    if (!supports(SFTPExtension::statvfs, "2")) return std::unexpected(RemoteFSError::posix(ENOTSUP, path));
    auto vfs = (*session)->statvfs(*wire, priorityOf(filekitcore::currentRequestLane()));
    if (!vfs) return std::unexpected(readError(vfs.error(), path));
    filekitcore::VolumeCapacity capacity;
    const auto available = product(vfs->availableBlocks, vfs->fragmentSize);
    capacity.available = !available || *available >= static_cast<std::uint64_t>(int64Max)
                             ? int64Max
                             : static_cast<std::int64_t>(*available);
    const auto total = product(vfs->totalBlocks, vfs->fragmentSize);
    if (!total || *total > static_cast<std::uint64_t>(int64Max)) {
        capacity.total = int64Max;
    } else if (*total != 0) {
        capacity.total = static_cast<std::int64_t>(*total);
    }
    return capacity;
}

FSResult<std::int64_t> RemoteFS::availableCapacity(const FSPath& path) {
    auto capacity = volumeCapacity(path);
    if (!capacity) return std::unexpected(capacity.error());
    return capacity->available;
}

FSResult<filekitcore::FSCapabilities> RemoteFS::capabilities(const FSPath& from, const FSPath& to) {
    if (auto wire = wirePath(from); !wire) return std::unexpected(wire.error());
    if (auto wire = wirePath(to); !wire) return std::unexpected(wire.error());
    auto session = sessionFor();
    if (!session) return std::unexpected(session.error());
    auto info = serverInfo(*session);
    if (!info) return std::unexpected(RemoteFSError::notConnected(connectionID_));
    const auto announces = [&](std::string_view name) {
        const auto found = info->extensions.find(std::string(name));
        return found != info->extensions.end() && found->second == "1";
    };
    filekitcore::FSCapabilities result;
    result.probed = true;
    result.renameExcl = true;
    result.caseSensitive = true;
    result.atomicReplace = announces(SFTPExtension::posixRename);
    result.durableCommit = announces(SFTPExtension::fsync);
    result.identityPolicy = filekitcore::VolumeIdentityPolicy::unchanged;
    return result;
}

FSResult<std::vector<std::uint8_t>> RemoteFS::readLink(const FSPath& path) {
    auto wire = wirePath(path);
    if (!wire) return std::unexpected(wire.error());
    auto session = sessionFor();
    if (!session) return std::unexpected(session.error());
    auto target = (*session)->readlink(*wire, priorityOf(filekitcore::currentRequestLane()));
    if (!target) return std::unexpected(readError(target.error(), path));
    return std::move(*target);
}

FSResult<filekitcore::FSPath> RemoteFS::trashItem(const FSPath& path) {
    if (auto wire = writeWire(path); !wire) return std::unexpected(wire.error());
    return std::unexpected(WriteError::posix(ENOTSUP, path));
}

FSResult<filekitcore::FSPath> RemoteFS::swapKeepingDisplaced(const FSPath&, const FSPath& over) {
    return std::unexpected(WriteError::posix(ENOTSUP, over));
}

}  // namespace zorvik::remotefs
