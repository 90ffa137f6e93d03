// Putting bytes on a server: writing a stream into a new temporary file, copying a file of the
// same server into one, and creating an empty file. Every file is created exclusively; nothing
// is ever opened, truncated or replaced in place. A failed write leaves its temporary file for
// the caller to clean up.

#include "RemoteFS/Backend/RemoteFS.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/TransferPump.h"
#include "Platform/Log.h"
#include "RemoteFS/Backend/RemoteFSWork.h"
#include "RemoteFS/Backend/RemoteFileReader.h"
#include "RemoteFS/Backend/RemoteWriteSink.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPSession.h"

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::Block;
using filekitcore::FSResult;
using filekitcore::RemoteRequestLane;
using filekitcore::TransferAttributes;
using filekitcore::WriteError;

namespace {

// Mode of a temporary file until its attributes are set, and of a file made by createExclusive.
constexpr std::uint32_t temporaryMode = 0600;
constexpr std::uint32_t createdMode = 0644;

// Times that fit the protocol's unsigned 32-bit seconds.
constexpr std::int64_t latestWireTime = 4294967295;

const SFTPOpenFlags exclusiveWrite = SFTPOpenFlags::write() | SFTPOpenFlags::create() | SFTPOpenFlags::exclusive();

}  // namespace

bool RemoteFS::isRefusal(const AnyError& error) {
    const auto status = statusOf(error);
    return status == SFTPStatusCode::permissionDenied || status == SFTPStatusCode::failure ||
           status == SFTPStatusCode::opUnsupported;
}

std::int64_t RemoteFS::writeChunk(const std::shared_ptr<SFTPSession>& session) {
    const auto info = serverInfo(session);
    return RemoteFSLimits::writeChunkBytes(info ? &*info : nullptr);
}

WriteError RemoteFS::spaceFailure(const std::string& wire, const FSPath& path, std::uint64_t room,
                                  const std::shared_ptr<SFTPSession>& session, SFTPRequestPriority priority) {
    const auto parent = parentWire(wire);
    if (parent && supports(SFTPExtension::statvfs, "2")) {
        if (auto vfs = session->statvfs(*parent, priority)) {
            std::uint64_t available = 0;
            if (!__builtin_mul_overflow(vfs->availableBlocks, vfs->fragmentSize, &available) && available < room)
                return WriteError::posix(ENOSPC, path);
        }
    }
    return WriteError::posix(EIO, path);
}

std::expected<SFTPHandle, WriteError> RemoteFS::openExclusive(const std::string& wire, const FSPath& path,
                                                              std::uint32_t permissions,
                                                              const std::shared_ptr<SFTPSession>& session,
                                                              SFTPRequestPriority priority, SFTPHandleSlots* slots) {
    SFTPAttributes attributes;
    attributes.permissions = permissions;
    auto handle = session->open(wire, exclusiveWrite, attributes, priority, slots);
    if (handle) return std::move(*handle);
    // Servers answer an existing name with the generic failure: look whether it is there.
    if (statusOf(handle.error()) == SFTPStatusCode::failure)
        return std::unexpected(WriteError::posix(session->lstat(wire, priority) ? EEXIST : EIO, path));
    return std::unexpected(writeError(handle.error(), path));
}

FSResult<void> RemoteFS::applyAttributes(const std::shared_ptr<SFTPSession>& session, const SFTPHandle& handle,
                                         const std::string& wire, const TransferAttributes& attributes,
                                         SFTPRequestPriority priority) {
    if (!attributes.adoption) {
        // A plain copy: the nine permission bits and the time, where the protocol can carry it.
        SFTPAttributes carried;
        carried.permissions = attributes.permissions & 0777u;
        const std::int64_t seconds = attributes.modified.seconds;
        if (seconds >= 0 && seconds <= latestWireTime) {
            carried.atime = static_cast<std::uint32_t>(seconds);
            carried.mtime = static_cast<std::uint32_t>(seconds);
        }
        if (auto set = session->fsetstat(handle, carried, priority); !set)
            RemoteFSWork::sessionLog().info("fsetstat failed, copy kept: {}", platform::Private(wire));
        return {};
    }

    const auto& adoption = *attributes.adoption;
    SFTPAttributes owner;
    owner.uid = adoption.uid;
    owner.gid = adoption.gid;
    if (auto owned = session->fsetstat(handle, owner, priority); !owned) {
        // A refusal, or a lost reply: the file itself tells whether the owner changed.
        if (!isRefusal(owned.error()) && !RemoteFSWork::replyLost(owned.error())) return std::unexpected(owned.error());
        auto now = session->fstat(handle, priority);
        if (!now) return std::unexpected(now.error());
        // Without the owner the mode is not adopted: set-id bits belong to the owner they came with.
        if (now->uid != adoption.uid || now->gid != adoption.gid) return {};
    }
    SFTPAttributes mode;
    mode.permissions = adoption.permissions;
    // After a lost reply the check below tells whether the mode was set.
    if (auto set = session->fsetstat(handle, mode, priority); !set && !RemoteFSWork::replyLost(set.error()))
        return std::unexpected(set.error());
    auto check = session->fstat(handle, priority);
    if (!check) return std::unexpected(check.error());
    if (!check->permissions || (*check->permissions & 07777u) == adoption.permissions) return {};
    // Changing the owner may have cleared set-id bits on the server: set the mode once more.
    if (auto set = session->fsetstat(handle, mode, priority); !set) return std::unexpected(set.error());
    return {};
}

FSResult<void> RemoteFS::closeWritten(const std::shared_ptr<SFTPSession>& session, const SFTPHandle& handle,
                                      const std::string& wire, const FSPath& path, std::int64_t chunk,
                                      SFTPRequestPriority priority) {
    auto closed = session->close(handle, priority);
    if (closed) return {};
    if (statusOf(closed.error()) == SFTPStatusCode::failure)
        return std::unexpected(spaceFailure(wire, path, static_cast<std::uint64_t>(chunk), session, priority));
    return std::unexpected(writeError(closed.error(), path));
}

FSResult<void> RemoteFS::writeContents(filekitcore::BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                       const TransferAttributes& attributes,
                                       const filekitcore::ProgressCallback& progress) {
    if (auto wire = writeWire(toTemp); !wire) return std::unexpected(wire.error());
    const auto session = currentSession();
    if (!session) return std::unexpected(WriteError::posix(ENOTCONN, toTemp));
    return writeStream(std::move(source), toTemp, expectedBytes, attributes, progress, session, nullptr);
}

FSResult<void> RemoteFS::writeStream(filekitcore::BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                     const TransferAttributes& attributes, const filekitcore::ProgressCallback& progress,
                                     const std::shared_ptr<SFTPSession>& session, SFTPHandleSlots* slots) {
    const auto wire = writeWire(toTemp);
    if (!wire) return std::unexpected(wire.error());
    const auto lane = filekitcore::currentRequestLane();
    const auto priority = priorityOf(lane);
    const auto chunk = writeChunk(session);

    auto handle = openExclusive(*wire, toTemp, temporaryMode, session, priority, slots);
    if (!handle) return std::unexpected(handle.error());
    std::optional<SFTPTransferID> transfer;
    auto dataPriority = priority;
    if (lane == RemoteRequestLane::job) {
        transfer = session->beginTransfer();
        dataPriority = SFTPRequestPriority::bulk;
    }

    RemoteWriteSink sink(session, *handle, dataPriority, transfer, RemoteFSLimits::transferWindow);
    auto pieces = std::make_shared<WritePieces>(std::move(source), chunk, sink);
    auto pumped = filekitcore::TransferPump::run(
        filekitcore::makePullStream<Block>([pieces](std::stop_token stop) { return pieces->next(std::move(stop)); }),
        toTemp, expectedBytes, clock_, progress, [&sink](const Block& piece) -> FSResult<void> {
            if (auto submitted = sink.submit(piece); !submitted) return std::unexpected(submitted.error());
            return {};
        });

    if (!pumped) {
        pieces.reset();  // lets go of the caller's stream
        sink.cancelAndWait();
        if (transfer) session->endTransfer(*transfer);
        RemoteFSWork::closeQuietly(session, *handle, priority);
        const WriteError reported = writeError(pumped.error(), toTemp);
        const auto failure = sink.failure();
        if (reported.kind != WriteError::Kind::posix || reported.path != toTemp || !failure)
            return std::unexpected(reported);
        if (statusOf(*failure) == SFTPStatusCode::failure)
            return std::unexpected(spaceFailure(*wire, toTemp, static_cast<std::uint64_t>(chunk), session, priority));
        return std::unexpected(writeError(*failure, toTemp));
    }
    if (transfer) session->endTransfer(*transfer);
    if (auto applied = applyAttributes(session, *handle, *wire, attributes, priority); !applied) {
        RemoteFSWork::closeQuietly(session, *handle, priority);
        return std::unexpected(writeError(applied.error(), toTemp));
    }
    return closeWritten(session, *handle, *wire, toTemp, chunk, priority);
}

FSResult<void> RemoteFS::copyContents(const FSPath& from, const FSPath& toTemp,
                                      const filekitcore::ProgressCallback& progress) {
    if (auto wire = writeWire(from); !wire) return std::unexpected(wire.error());
    if (auto wire = writeWire(toTemp); !wire) return std::unexpected(wire.error());
    const auto item = stat(from);
    if (!item) {
        if (item.error().isCancellation()) return std::unexpected(WriteError::cancelled(toTemp));
        return std::unexpected(WriteError::posix(item.error().errnoOrEIO(), from));
    }
    switch (item->kind) {
        case filekitcore::FileKind::directory: return std::unexpected(WriteError::posix(EISDIR, from));
        case filekitcore::FileKind::symlink:
        case filekitcore::FileKind::other: return std::unexpected(WriteError::posix(ENOTSUP, from));
        case filekitcore::FileKind::file: break;
    }

    const auto session = currentSession();
    if (!session) return std::unexpected(WriteError::posix(ENOTCONN, toTemp));
    const auto lane = filekitcore::currentRequestLane();
    const auto pullFailure = [&](const AnyError& error) {
        if (error.isCancellation()) return WriteError::cancelled(toTemp);
        return WriteError::posix(error.errnoOrEIO(), from);
    };
    // Source and destination are open together: their two handle slots are taken in one step,
    // so that copies waiting for each other's second slot cannot hold the server's last handles.
    auto slots = session->reserveHandleSlots(2, priorityOf(lane));
    if (!slots) return std::unexpected(writeError(slots.error(), toTemp));
    auto source = openForReading(from, lane, session, &*slots);
    if (!source) return std::unexpected(pullFailure(source.error()));
    auto reader = std::make_shared<RemoteFileReader>(shared_from_this(), from, RemoteFSLimits::transferWindow, lane,
                                                     std::move(*source));
    auto counter = std::make_shared<ByteCounter>();
    const std::int64_t size = item->logicalSize;
    auto input = filekitcore::makePullStream<Block>(
        [reader, counter, size, from](std::stop_token stop) -> filekitcore::StreamNext<Block> {
            auto chunk = reader->next(stop);
            if (!chunk) {
                if (chunk.error().isCancellation()) return std::optional<Block>();
                return std::unexpected(WriteError::posix(chunk.error().errnoOrEIO(), from));
            }
            if (*chunk) {
                counter->add(static_cast<std::int64_t>((*chunk)->size()));
                return chunk;
            }
            if (stop.stop_requested() || filekitcore::TaskContext::current().stopRequested()) return chunk;
            // The file ended before the size it was listed with: it shrank while being copied.
            if (counter->total() < size) return std::unexpected(WriteError::posix(EIO, from));
            return chunk;
        },
        [reader] { reader->finish(); });
    return writeStream(std::move(input), toTemp, size,
                       TransferAttributes(static_cast<std::uint16_t>(item->mode & 0777u), item->modified), progress,
                       session, &*slots);
}

FSResult<filekitcore::CreatedFile> RemoteFS::createExclusive(const FSPath& path) {
    const auto wire = writeWire(path);
    if (!wire) return std::unexpected(wire.error());
    const auto session = currentSession();
    if (!session) return std::unexpected(WriteError::posix(ENOTCONN, path));
    const auto priority = priorityOf(filekitcore::currentRequestLane());

    auto handle = openExclusive(*wire, path, createdMode, session, priority);
    if (!handle) return std::unexpected(handle.error());
    const auto attributes = session->fstat(*handle, priority);  // without it there is no identity
    auto closed = session->close(*handle, priority);

    const std::string name = path.lastComponent().value_or("/");
    const auto identityAt = [&](std::string_view canonical) {
        return filekitcore::EntryIdentity::of(item(name, *attributes, canonical));
    };
    if (closed) {
        filekitcore::CreatedFile created;
        const auto parent = parentWire(*wire);
        if (attributes && path.lastComponent() && parent) {
            if (auto folder = canonicalFolder(*parent, *session, priority))
                created.identity = identityAt((*folder == "/" ? "" : *folder) + "/" + name);
        }
        return created;
    }

    const WriteError failed = writeError(closed.error(), path);
    if (!attributes || attributes->size != std::optional<std::uint64_t>(0)) return std::unexpected(failed);
    // The new empty file may stay behind: remove it only when it is verifiably still ours.
    auto now = session->lstat(*wire, priority);
    if (!now) return std::unexpected(filekitcore::CreatedFileLeftBehind(failed, path, identityAt(*wire)));
    const bool unchanged = kind(*now) == filekitcore::FileKind::file && now->size == std::optional<std::uint64_t>(0) &&
                           now->mtime == attributes->mtime && now->uid == attributes->uid &&
                           now->gid == attributes->gid;
    if (!unchanged) return std::unexpected(failed);
    if (session->remove(*wire, priority)) return std::unexpected(failed);
    return std::unexpected(filekitcore::CreatedFileLeftBehind(failed, path, identityAt(*wire)));
}

}  // namespace zorvik::remotefs
