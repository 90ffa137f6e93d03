// Removing files and making and removing folders on a server. Servers report most refusals as
// the generic failure status: the entry is looked at again to give the number a local file
// system would have given.

#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/Backend/RemoteFSWork.h"

#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPSession.h"

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::FileKind;
using filekitcore::FSResult;
using filekitcore::WriteError;

namespace {

// The status code of a failed request, when the server answered with a status.
std::optional<std::uint32_t> statusOf(const AnyError& error) {
    const auto* session = error.as<SFTPSessionError>();
    if (session == nullptr || session->kind != SFTPSessionError::Kind::status) return std::nullopt;
    return session->code;
}

}  // namespace

void RemoteFS::clearRealpathCache() {
    std::lock_guard guard(lock_);
    realpathCache_.clear();
}

bool RemoteFS::hasEntries(const std::string& wire, const std::shared_ptr<SFTPSession>& session,
                          SFTPRequestPriority priority) {
    auto handle = session->openDirectory(wire, priority);
    if (!handle) return false;
    std::int64_t budget = listingEntryLimit();
    bool found = false;
    while (true) {
        auto reply = session->readDirectory(*handle, priority);
        if (!reply || !*reply) break;
        for (const auto& entry : **reply) {
            const std::string_view name(reinterpret_cast<const char*>(entry.filename.data()), entry.filename.size());
            if (name != "." && name != "..") found = true;
        }
        if (found) break;
        budget -= std::max<std::int64_t>(1, static_cast<std::int64_t>((*reply)->size()));
        if (budget < 0) break;
    }
    RemoteFSWork::closeQuietly(session, std::move(*handle), priority);
    return found;
}

FSResult<void> RemoteFS::removeFile(const FSPath& path) {
    auto wire = writeWire(path);
    if (!wire) return std::unexpected(wire.error());
    auto session = currentSession();
    if (!session) return std::unexpected(WriteError::posix(ENOTCONN, path));
    const auto priority = priorityOf(filekitcore::currentRequestLane());
    auto removed = session->remove(*wire, priority);
    if (removed) return {};
    const auto status = statusOf(removed.error());
    if (status == SFTPStatusCode::permissionDenied || status == SFTPStatusCode::failure) {
        auto attributes = session->lstat(*wire, priority);
        if (attributes && kind(*attributes) == FileKind::directory) return std::unexpected(WriteError::posix(EPERM, path));
    }
    return std::unexpected(writeError(removed.error(), path));
}

FSResult<void> RemoteFS::makeDirectory(const FSPath& path) {
    auto wire = writeWire(path);
    if (!wire) return std::unexpected(wire.error());
    auto session = currentSession();
    if (!session) return std::unexpected(WriteError::posix(ENOTCONN, path));
    const auto priority = priorityOf(filekitcore::currentRequestLane());
    SFTPAttributes attributes;
    attributes.permissions = 0755;
    auto made = session->mkdir(*wire, attributes, priority);
    clearRealpathCache();
    if (made) return {};
    if (statusOf(made.error()) == SFTPStatusCode::failure)
        return std::unexpected(WriteError::posix(session->lstat(*wire, priority) ? EEXIST : EIO, path));
    return std::unexpected(writeError(made.error(), path));
}

FSResult<void> RemoteFS::removeDirectory(const FSPath& path) {
    auto wire = writeWire(path);
    if (!wire) return std::unexpected(wire.error());
    auto session = currentSession();
    if (!session) return std::unexpected(WriteError::posix(ENOTCONN, path));
    const auto priority = priorityOf(filekitcore::currentRequestLane());
    auto removed = session->rmdir(*wire, priority);
    clearRealpathCache();
    if (removed) return {};
    const auto status = statusOf(removed.error());
    if (status != SFTPStatusCode::noSuchFile && status != SFTPStatusCode::failure)
        return std::unexpected(writeError(removed.error(), path));
    auto attributes = session->lstat(*wire, priority);
    if (attributes) {
        if (kind(*attributes) != FileKind::directory) return std::unexpected(WriteError::posix(ENOTDIR, path));
        return std::unexpected(WriteError::posix(hasEntries(*wire, session, priority) ? ENOTEMPTY : EIO, path));
    }
    if (statusOf(attributes.error()) == SFTPStatusCode::noSuchFile) return std::unexpected(WriteError::posix(ENOENT, path));
    return std::unexpected(writeError(attributes.error(), path));
}

}  // namespace zorvik::remotefs
