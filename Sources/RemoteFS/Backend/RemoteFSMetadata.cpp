// Owner, mode and link count of server files for the editor, and the check after a file was
// written. SFTP version 3 attributes carry no link count: it is read from the `ls -l` style long
// name the server gives in its folder listing, only when the caller asks for it.

#include "RemoteFS/Backend/RemoteFS.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::FileKind;
using filekitcore::FileOwnership;
using filekitcore::FSResult;
using filekitcore::WriteError;

namespace {

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Attributes with owner, group and permissions, as the table of the ownership fills them.
FileOwnership ownershipOf(const SFTPAttributes& attributes, std::int64_t linkCount, FileKind kind) {
    const auto size = std::min<std::uint64_t>(attributes.size.value_or(0),
                                              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    return FileOwnership(*attributes.uid, *attributes.gid, *attributes.permissions & 07777u, linkCount, std::nullopt,
                         std::nullopt, static_cast<std::int64_t>(size),
                         {attributes.mtime ? static_cast<std::int64_t>(*attributes.mtime) : -1, 0}, std::nullopt, kind);
}

bool hasOwnerAndMode(const SFTPAttributes& attributes) {
    return attributes.uid && attributes.gid && attributes.permissions;
}

}  // namespace

std::int64_t RemoteFS::linkCountScanLimit() const {
    std::lock_guard guard(lock_);
    return linkCountScanLimit_;
}

void RemoteFS::setLinkCountScanLimit(std::int64_t limit) {
    std::lock_guard guard(lock_);
    linkCountScanLimit_ = limit;
}

std::optional<std::int64_t> RemoteFS::linkCount(std::span<const std::uint8_t> longname,
                                                std::span<const std::uint8_t> name) {
    const std::string_view line(reinterpret_cast<const char*>(longname.data()), longname.size());
    const std::string_view file(reinterpret_cast<const char*>(name.data()), name.size());
    if (file.empty() || file.size() + 1 >= line.size()) return std::nullopt;
    if (!line.ends_with(file) || line[line.size() - file.size() - 1] != ' ') return std::nullopt;

    std::vector<std::string_view> pieces;
    const std::string_view head = line.substr(0, line.size() - file.size());
    std::size_t at = 0;
    while (at < head.size()) {
        const auto end = std::min(head.find(' ', at), head.size());
        if (end > at) pieces.push_back(head.substr(at, end - at));
        at = end + 1;
    }
    if (pieces.size() < 8) return std::nullopt;
    if (!isDigits(pieces[pieces.size() - 4])) return std::nullopt;  // the size, before three date columns

    const std::string_view mode = pieces[0];
    if ((mode.size() != 10 && mode.size() != 11) || mode[0] != '-') return std::nullopt;
    for (std::size_t i = 1; i < 10; ++i)
        if (std::string_view("rwxsStT-").find(mode[i]) == std::string_view::npos) return std::nullopt;
    if (mode.size() == 11 && std::string_view("+@.").find(mode[10]) == std::string_view::npos) return std::nullopt;

    const std::string_view links = pieces[1];
    if (links.size() > 8 || !isDigits(links)) return std::nullopt;
    std::int64_t count = 0;
    for (const char c : links) count = count * 10 + (c - '0');
    if (count < 1) return std::nullopt;
    return count;
}

std::int64_t RemoteFS::scanLinkCount(const FSPath& path, const std::shared_ptr<SFTPSession>& session,
                                     SFTPRequestPriority priority) {
    const auto name = path.lastComponent();
    const auto parent = path.parent();
    if (!name || name->empty() || !parent) return 1;
    std::string folder = parent->isAbsolute() ? "/" : "";
    for (std::size_t i = 0; i < parent->components().size(); ++i) {
        if (i > 0) folder += '/';
        folder += parent->components()[i];
    }
    auto handle = session->openDirectory(folder, priority);
    if (!handle) return 1;

    const std::span<const std::uint8_t> nameBytes(reinterpret_cast<const std::uint8_t*>(name->data()), name->size());
    const std::int64_t limit = linkCountScanLimit();
    const auto& context = filekitcore::TaskContext::current();
    std::int64_t seen = 0;
    std::optional<std::int64_t> found;
    bool done = false;
    while (!done && !context.stopRequested()) {
        auto reply = session->readDirectory(*handle, priority);
        if (!reply || !*reply || (*reply)->empty()) break;
        for (const auto& entry : **reply) {
            if (++seen > limit) {
                done = true;
                break;
            }
            if (std::ranges::equal(entry.filename, nameBytes)) {
                found = linkCount(entry.longname, nameBytes);
                done = true;
                break;
            }
        }
    }
    (void)session->close(*handle, priority);
    return found.value_or(1);
}

FSResult<FileOwnership> RemoteFS::ownership(const FSPath& path) {
    const auto wire = wirePath(path);
    if (!wire) return std::unexpected(wire.error());
    const auto session = currentSession();
    if (!session) return std::unexpected(RemoteFSError::notConnected(connectionID_));
    const auto priority = priorityOf(filekitcore::currentRequestLane());
    const auto attributes = session->lstat(*wire, priority);
    if (!attributes) return std::unexpected(readError(attributes.error(), path));
    if (!hasOwnerAndMode(*attributes)) return std::unexpected(RemoteFSError::posix(ENOTSUP, path));
    const auto fileKind = kind(*attributes);
    std::int64_t links = 1;
    // Only where the server is one whose long names follow `ls -l`.
    if (filekitcore::linkCountWanted() && fileKind == FileKind::file && supports(SFTPExtension::posixRename, "1"))
        links = scanLinkCount(path, session, priority);
    return ownershipOf(*attributes, links, fileKind);
}

FSResult<FileOwnership> RemoteFS::adoptMetadata(const FSPath& from, const FSPath& onto) {
    if (auto wire = writeWire(from); !wire) return std::unexpected(wire.error());
    const auto wire = writeWire(onto);
    if (!wire) return std::unexpected(wire.error());
    const auto session = currentSession();
    if (!session) return std::unexpected(WriteError::posix(ENOTCONN, onto));
    const auto attributes = session->lstat(*wire, priorityOf(filekitcore::currentRequestLane()));
    if (!attributes) return std::unexpected(writeError(attributes.error(), onto));
    if (!hasOwnerAndMode(*attributes)) return std::unexpected(WriteError::posix(ENOTSUP, onto));
    if (kind(*attributes) != FileKind::file) return std::unexpected(WriteError::posix(EPERM, onto));
    return ownershipOf(*attributes, 1, FileKind::file);
}

}  // namespace zorvik::remotefs
