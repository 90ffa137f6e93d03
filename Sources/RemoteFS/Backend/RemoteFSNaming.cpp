// Removing files and making and removing folders on a server. Servers report most refusals as
// the generic failure status: the entry is looked at again to give the number a local file
// system would have given.

#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/Backend/RemoteFSWork.h"

#include "FileKitCore/Operations/OutcomeUnknown.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPRequestLanes.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::FileKind;
using filekitcore::FSResult;
using filekitcore::WriteError;

namespace {

// Less than this much room for the user after a failed flush means the disk is full.
constexpr std::uint64_t nearlyFullBytes = 32768;

// Whether the entry is there: none when the server did not say.
std::optional<bool> present(const std::string& wire, SFTPSession& session, SFTPRequestPriority priority) {
    auto attributes = session.lstat(wire, priority);
    if (attributes) return true;
    if (RemoteFS::statusOf(attributes.error()) == SFTPStatusCode::noSuchFile) return false;
    return std::nullopt;
}

// What the server holds after a change whose reply was lost.
enum class Landed { done, notDone, unknown };

// A rename onto a name that was free: the source gone and the name taken is the rename done.
Landed renameLanded(const std::string& fromWire, const std::string& toWire, SFTPSession& session,
                    SFTPRequestPriority priority) {
    const auto source = present(fromWire, session, priority);
    const auto target = present(toWire, session, priority);
    if (source == false && target == true) return Landed::done;
    if (source == true && target == false) return Landed::notDone;
    return Landed::unknown;
}

// A replacing rename moves the temporary onto the name in one step: while the temporary is
// there it was not done; once it is gone, the name holding what was written is the rename done.
Landed replaceLanded(const std::string& tempWire, const std::string& toWire,
                     const std::optional<SFTPAttributes>& written, SFTPSession& session, SFTPRequestPriority priority) {
    const auto temp = present(tempWire, session, priority);
    if (temp == true) return Landed::notDone;
    if (temp != false || !written || !written->size || !written->mtime) return Landed::unknown;
    const auto target = session.lstat(toWire, priority);
    if (target && target->size == written->size && target->mtime == written->mtime &&
        target->permissions == written->permissions)
        return Landed::done;
    return Landed::unknown;
}

// A removal: the entry gone is the removal done.
Landed goneLanded(const std::string& wire, SFTPSession& session, SFTPRequestPriority priority) {
    const auto there = present(wire, session, priority);
    if (!there) return Landed::unknown;
    return *there ? Landed::notDone : Landed::done;
}

// The failure of a change whose reply was lost, by what the server was seen to hold.
FSResult<void> afterLostReply(Landed landed, const filekitcore::FSPath& reported, std::vector<filekitcore::FSPath> check) {
    switch (landed) {
        case Landed::done: return {};
        case Landed::notDone: return std::unexpected(WriteError::posix(ETIMEDOUT, reported));
        case Landed::unknown: break;
    }
    return std::unexpected(filekitcore::OutcomeUnknownError(std::move(check)));
}

}  // namespace

// MARK: Name reservations

// Holds the key for the operation's duration; a wait for it is bounded by the operation's lane.
class RemoteFS::NameReservation {
public:
    NameReservation(RemoteFS& fs, std::string key)
        : fs_(fs), key_(std::move(key)),
          held_(fs_.reserveName(key_, lanes::deadline(priorityOf(filekitcore::currentRequestLane())))) {}
    ~NameReservation() {
        if (held_) fs_.releaseName(key_);
    }
    NameReservation(const NameReservation&) = delete;
    NameReservation& operator=(const NameReservation&) = delete;

    explicit operator bool() const { return held_; }

private:
    RemoteFS& fs_;
    std::string key_;
    bool held_;
};

std::string RemoteFS::reservationKey(std::string_view wire) {
    const std::string composed = filekitcore::unicode::nfc(wire);
    if (!filekitcore::unicode::isValidUTF8(composed)) return filekitcore::unicode::lowercased(composed);
    std::string folded;
    icu::StringByteSink<std::string> sink(&folded, static_cast<std::int32_t>(composed.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, icu::StringPiece(composed.data(), static_cast<std::int32_t>(composed.size())),
                           sink, nullptr, status);
    return U_FAILURE(status) ? filekitcore::unicode::lowercased(composed) : folded;
}

bool RemoteFS::reserveName(const std::string& key, filekitcore::ClockDuration deadline) {
    auto turn = std::make_shared<std::stop_source>();
    const auto until = clock_.now() + deadline;
    {
        std::lock_guard guard(lock_);
        const auto found = nameReservations_.find(key);
        if (found == nameReservations_.end()) {
            nameReservations_.emplace(key, std::deque<std::shared_ptr<std::stop_source>>());
            return true;
        }
        found->second.push_back(turn);
    }
    if (!clock_.sleepUntil(until, turn->get_token())) return true;  // handed over
    std::lock_guard guard(lock_);
    const auto found = nameReservations_.find(key);
    if (found != nameReservations_.end()) {
        auto& line = found->second;
        if (const auto mine = std::find(line.begin(), line.end(), turn); mine != line.end()) {
            line.erase(mine);
            return false;
        }
    }
    return true;  // handed over just as the wait ran out
}

void RemoteFS::releaseName(const std::string& key) {
    std::shared_ptr<std::stop_source> next;
    {
        std::lock_guard guard(lock_);
        const auto found = nameReservations_.find(key);
        if (found == nameReservations_.end()) return;
        if (found->second.empty()) {
            nameReservations_.erase(found);
            return;
        }
        next = std::move(found->second.front());
        found->second.pop_front();
    }
    next->request_stop();
}

std::size_t RemoteFS::nameReservationCount() const {
    std::lock_guard guard(lock_);
    return nameReservations_.size();
}

std::size_t RemoteFS::nameWaiterCount(const std::string& key) const {
    std::lock_guard guard(lock_);
    const auto found = nameReservations_.find(key);
    return found == nameReservations_.end() ? 0 : found->second.size();
}

bool RemoteFS::isCaseOnlyRename(const FSPath& a, const FSPath& b) {
    const auto first = a.lastComponent();
    const auto second = b.lastComponent();
    if (!first || !second || a.parent() != b.parent()) return false;
    return !filekitcore::unicode::canonicallyEqual(*first, *second) &&
           filekitcore::unicode::lowercased(*first) == filekitcore::unicode::lowercased(*second);
}

// MARK: Commit and relocate

FSResult<void> RemoteFS::durableFlush(const std::string& tempWire, const FSPath& to,
                                      const std::shared_ptr<SFTPSession>& session, SFTPRequestPriority priority) {
    auto handle = session->open(tempWire, SFTPOpenFlags::read(), SFTPAttributes{}, priority);
    if (!handle) return std::unexpected(writeError(handle.error(), to));
    auto synced = session->fsync(*handle, priority);
    if (synced) {
        if (auto closed = session->close(*handle, priority); !closed) return std::unexpected(writeError(closed.error(), to));
        return {};
    }
    RemoteFSWork::closeQuietly(session, std::move(*handle), priority);
    if (statusOf(synced.error()) != SFTPStatusCode::failure) return std::unexpected(writeError(synced.error(), to));
    return std::unexpected(spaceFailure(tempWire, to, nearlyFullBytes, session, priority));
}

FSResult<void> RemoteFS::commit(const FSPath& temp, const FSPath& to, filekitcore::CommitMode mode,
                                filekitcore::Durability durability) {
    const auto tempWire = wirePath(temp);
    const auto toWire = wirePath(to);
    if (!tempWire || !toWire) return std::unexpected(WriteError::posix(EINVAL, to));
    NameReservation reserved(*this, reservationKey(*toWire));
    if (!reserved) return std::unexpected(WriteError::posix(ETIMEDOUT, to));
    const auto session = currentSession();
    if (!session) return std::unexpected(WriteError::posix(ENOTCONN, to));
    const auto priority = priorityOf(filekitcore::currentRequestLane());
    const auto fail = [&](std::int32_t errnoValue) { return std::unexpected(WriteError::posix(errnoValue, to)); };
    const bool durable = durability != filekitcore::Durability::standard;

    if (mode == filekitcore::CommitMode::create) {
        if (temp == to) return fail(EINVAL);
        if (durable) {
            if (!supports(SFTPExtension::fsync, "1")) return fail(ENOTSUP);
            if (auto flushed = durableFlush(*tempWire, to, session, priority); !flushed) return flushed;
        }
        auto existing = session->lstat(*toWire, priority);
        if (existing) return fail(EEXIST);
        if (statusOf(existing.error()) != SFTPStatusCode::noSuchFile) return std::unexpected(writeError(existing.error(), to));
        auto renamed = session->rename(*tempWire, *toWire, priority);
        clearRealpathCache();
        if (renamed) return {};
        if (RemoteFSWork::replyLost(renamed.error()))
            return afterLostReply(renameLanded(*tempWire, *toWire, *session, priority), to, {temp, to});
        const auto status = statusOf(renamed.error());
        if (status == SFTPStatusCode::noSuchFile) return fail(ENOENT);
        if (status == SFTPStatusCode::failure) return fail(session->lstat(*toWire, priority) ? EEXIST : EIO);
        return std::unexpected(writeError(renamed.error(), to));
    }

    if (!supports(SFTPExtension::posixRename, "1")) return fail(ENOTSUP);
    if (durable) {
        if (!supports(SFTPExtension::fsync, "1")) return fail(ENOTSUP);
        if (auto flushed = durableFlush(*tempWire, to, session, priority); !flushed) return flushed;
    }
    auto existing = session->lstat(*toWire, priority);
    if (!existing) {
        if (statusOf(existing.error()) == SFTPStatusCode::noSuchFile) return fail(ENOENT);
        return std::unexpected(writeError(existing.error(), to));
    }
    if (temp == to) return fail(EINVAL);
    // What was written, to know it under the name should the rename's reply be lost.
    std::optional<SFTPAttributes> written;
    if (auto attributes = session->lstat(*tempWire, priority)) written = *attributes;
    auto renamed = session->posixRename(*tempWire, *toWire, priority);
    clearRealpathCache();
    if (renamed) return {};
    if (RemoteFSWork::replyLost(renamed.error()))
        return afterLostReply(replaceLanded(*tempWire, *toWire, written, *session, priority), to, {temp, to});
    if (statusOf(renamed.error()) == SFTPStatusCode::failure) return fail(EIO);
    return std::unexpected(writeError(renamed.error(), to));
}

bool RemoteFS::foldsOntoSource(const std::string& parentWire, const FSPath& source, const FSPath& destination,
                               const std::shared_ptr<SFTPSession>& session, SFTPRequestPriority priority) {
    const auto sourceName = source.lastComponent();
    const auto destinationName = destination.lastComponent();
    if (!sourceName || !destinationName) return false;
    auto handle = session->openDirectory(parentWire, priority);
    if (!handle) return false;
    std::int64_t budget = listingEntryLimit();
    bool sourceSeen = false;
    bool answer = false;
    while (true) {
        auto reply = session->readDirectory(*handle, priority);
        if (!reply || !*reply) {
            answer = sourceSeen;
            break;
        }
        budget -= std::max<std::int64_t>(1, static_cast<std::int64_t>((*reply)->size()));
        if (budget < 0) break;
        bool distinct = false;
        for (const auto& entry : **reply) {
            const std::string_view name(reinterpret_cast<const char*>(entry.filename.data()), entry.filename.size());
            if (name == *destinationName) {
                distinct = true;
                break;
            }
            if (name == *sourceName) sourceSeen = true;
        }
        if (distinct) break;
    }
    RemoteFSWork::closeQuietly(session, std::move(*handle), priority);
    return answer;
}

FSResult<void> RemoteFS::relocate(const FSPath& from, const FSPath& to) {
    const auto fromWire = writeWire(from);
    if (!fromWire) return std::unexpected(fromWire.error());
    const auto toWire = writeWire(to);
    if (!toWire) return std::unexpected(toWire.error());
    const auto fail = [](std::int32_t errnoValue, const FSPath& path) {
        return std::unexpected(WriteError::posix(errnoValue, path));
    };
    if (from == to) return fail(EINVAL, to);
    NameReservation reserved(*this, reservationKey(*toWire));
    if (!reserved) return fail(ETIMEDOUT, to);
    const auto session = currentSession();
    if (!session) return fail(ENOTCONN, to);
    const auto priority = priorityOf(filekitcore::currentRequestLane());

    auto existing = session->lstat(*toWire, priority);
    if (existing) {
        const auto parent = parentWire(*toWire);
        if (isCaseOnlyRename(from, to) && parent)
            return fail(foldsOntoSource(*parent, from, to, session, priority) ? EINVAL : EEXIST, to);
        return fail(EEXIST, to);
    }
    if (statusOf(existing.error()) != SFTPStatusCode::noSuchFile) return std::unexpected(writeError(existing.error(), to));

    auto renamed = session->rename(*fromWire, *toWire, priority);
    clearRealpathCache();
    if (renamed) return {};
    if (RemoteFSWork::replyLost(renamed.error()))
        return afterLostReply(renameLanded(*fromWire, *toWire, *session, priority), to, {from, to});
    const auto status = statusOf(renamed.error());
    if (status == SFTPStatusCode::noSuchFile)
        return session->lstat(*fromWire, priority) ? fail(ENOENT, to) : fail(ENOENT, from);
    if (status != SFTPStatusCode::failure) return std::unexpected(writeError(renamed.error(), to));
    if (session->lstat(*toWire, priority)) return fail(EEXIST, to);
    const auto fromParent = parentWire(*fromWire);
    const auto toParent = parentWire(*toWire);
    if (!fromParent || !toParent || !supports(SFTPExtension::statvfs, "2")) return fail(EIO, to);
    auto fromVolume = session->statvfs(*fromParent, priority);
    if (!fromVolume) return fail(EIO, to);
    auto toVolume = session->statvfs(*toParent, priority);
    if (!toVolume) return fail(EIO, to);
    return fail(fromVolume->fileSystemID != toVolume->fileSystemID ? EXDEV : EIO, to);
}

// MARK: Files and folders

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
    if (RemoteFSWork::replyLost(removed.error())) return afterLostReply(goneLanded(*wire, *session, priority), path, {path});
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
    if (RemoteFSWork::replyLost(made.error())) {
        auto now = session->lstat(*wire, priority);
        Landed landed = Landed::unknown;
        if (now && kind(*now) == FileKind::directory) landed = Landed::done;
        if (!now && statusOf(now.error()) == SFTPStatusCode::noSuchFile) landed = Landed::notDone;
        return afterLostReply(landed, path, {path});
    }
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
    if (RemoteFSWork::replyLost(removed.error())) return afterLostReply(goneLanded(*wire, *session, priority), path, {path});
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
