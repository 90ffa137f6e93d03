#include "LocalFS/CommitPrimitives.h"

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/DirectoryReader.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/WriteSupport.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::localfs {

using filekitcore::CommitMode;
using filekitcore::Durability;
using filekitcore::EntryIdentity;

namespace {

bool flushUnsupported(int err) { return err == ENOTTY || err == EOPNOTSUPP || err == ENOTSUP; }

// The sync step on an open descriptor: the full flush, and with the falling-back level a plain
// fsync where the full flush is not supported. 0 or the errno.
int syncDescriptor(int fd, Durability durability, const FullSyncFunction& fullSync) {
    int result = fullSync ? fullSync(fd) : LocalFS::fullSyncViaFsync(fd);
    if (durability == Durability::fullFallingBackToFsync && flushUnsupported(result)) {
        result = ::fsync(fd) == 0 ? 0 : errno;
    }
    return result;
}

}  // namespace

int flushEntry(int dirfd, const std::string& name, Durability durability, const FullSyncFunction& fullSync) {
    if (durability == Durability::standard) return 0;
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err != ELOOP) return err;
        // A symbolic link: its text lives in the folder's metadata, which a flush of the
        // folder brings to the medium. The destination is never touched.
        auto st = statAt(dirfd, name);
        if (!st) return st.error();
        if (!S_ISLNK(st->st_mode)) return ELOOP;
        return syncDescriptor(dirfd, durability, fullSync);
    }
    UniqueFD file(fd);
    int result = syncDescriptor(file.get(), durability, fullSync);
    int closed = closeReporting(file);
    return result != 0 ? result : closed;
}

int flushFolder(int dirfd, Durability durability, const FullSyncFunction& fullSync) {
    if (durability == Durability::standard) return 0;
    return syncDescriptor(dirfd, durability, fullSync);
}

namespace {

// Whether the temporary entry may take the target's place: not the same object (EINVAL), and
// never a file for a folder or a folder for a file (EISDIR / ENOTDIR). Answers whether the
// target is a folder.
std::expected<bool, int> checkExchangeable(int tempDir, const std::string& tempName, int targetDir,
                                           const std::string& targetName) {
    auto target = statAt(targetDir, targetName);
    if (!target) return std::unexpected(target.error());
    auto temp = statAt(tempDir, tempName);
    if (!temp) return std::unexpected(temp.error());
    if (ObjectID::of(*target) == ObjectID::of(*temp)) return std::unexpected(EINVAL);
    const bool targetIsFolder = S_ISDIR(target->st_mode);
    const bool tempIsFolder = S_ISDIR(temp->st_mode);
    if (targetIsFolder && !tempIsFolder) return std::unexpected(EISDIR);
    if (tempIsFolder && !targetIsFolder) return std::unexpected(ENOTDIR);
    return targetIsFolder;
}

// Puts the temporary file under the target name where the volume has no exclusive rename. A hard
// link claims the name atomically (EEXIST when taken) with the complete file, so a crash at any
// moment leaves the target name absent or complete; the temporary name is dropped afterwards
// while it still names the same file. Only where the volume refuses hard links is the name taken
// by an empty placeholder that the temporary file then replaces. 0 or the errno.
int claimByLinkOrPlaceholder(const CommitRequest& r) {
    auto temp = HeldEntry::at(r.tempDir, r.tempName);
    if (!temp) return temp.error();
    int linked = r.hardLink ? r.hardLink(r.tempDir, r.tempName, r.targetDir, r.targetName)
                            : hardLinkAt(r.tempDir, r.tempName, r.targetDir, r.targetName);
    if (linked == 0) {
        if (r.nameClaimed) r.nameClaimed();
        if (int err = removeIfStillOurs(r.tempDir, r.tempName, *temp)) {
            // The file is complete under its final name; a second name of it is all that is left.
            LocalFS::log().notice("Temporaere Zweitbenennung blieb liegen: {} errno={}",
                                  platform::Private(r.targetForLog), err);
        }
        return 0;
    }
    if (!refusesHardLinks(linked)) return linked;
    auto placeholder = claimWithPlaceholder(r.targetDir, r.targetName, filekitcore::FSPath::local(r.targetForLog),
                                            r.placeholderTrail.get(), r.placeholderMade);
    if (!placeholder) return placeholder.error();
    if (r.nameClaimed) r.nameClaimed();
    if (int err = renamePlain(r.tempDir, r.tempName, r.targetDir, r.targetName)) {
        placeholder->abandon(r.targetDir, r.targetName);
        return err;
    }
    placeholder->replaced();
    return 0;
}

// The placeholder as a look-up of its name reports it; none when it cannot be examined.
std::optional<EntryIdentity> identityOf(const HeldEntry& held, const std::string& name) {
    struct statx record {};
    if (::statx(held.fd(), "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, DirectoryReader::statxMask(), &record) != 0)
        return std::nullopt;
    return EntryIdentity::of(DirectoryReader::item(name, record));
}

}  // namespace

void ClaimedPlaceholder::replaced() {
    if (record) record->settle();
}

void ClaimedPlaceholder::abandon(int dirfd, const std::string& name) {
    const int err = removeIfStillOurs(dirfd, name, entry, isFolder);
    // EEXIST: another entry has the name now, so the placeholder is gone as well.
    if (record && (err == 0 || err == ENOENT || err == EEXIST)) record->settle();
}

namespace {

std::expected<ClaimedPlaceholder, int> claimRecorded(int dirfd, const std::string& name, const filekitcore::FSPath& target,
                                                     filekitcore::PlaceholderTrail* trail,
                                                     const std::function<void()>& madeSeam, bool isFolder) {
    // The record, with the time of the claim, is on the medium before the placeholder exists.
    auto record = trail ? trail->claim(target) : nullptr;
    auto made = isFolder ? createPlaceholderFolder(dirfd, name) : createPlaceholderFile(dirfd, name);
    if (!made) {
        if (record) record->settle();
        return std::unexpected(made.error());
    }
    if (madeSeam) madeSeam();
    if (record) {
        // Without the identity the next launch cannot tell the placeholder from a file someone
        // else made under the name, and leaves it.
        if (auto identity = identityOf(*made, name)) record->made(*identity);
    }
    return ClaimedPlaceholder{std::move(*made), std::move(record), isFolder};
}

}  // namespace

std::expected<ClaimedPlaceholder, int> claimWithPlaceholder(int dirfd, const std::string& name,
                                                            const filekitcore::FSPath& target,
                                                            filekitcore::PlaceholderTrail* trail,
                                                            const std::function<void()>& made) {
    return claimRecorded(dirfd, name, target, trail, made, false);
}

std::expected<ClaimedPlaceholder, int> claimWithPlaceholderFolder(int dirfd, const std::string& name,
                                                                  const filekitcore::FSPath& target,
                                                                  filekitcore::PlaceholderTrail* trail,
                                                                  const std::function<void()>& made) {
    return claimRecorded(dirfd, name, target, trail, made, true);
}

std::expected<void, int> commitAt(const CommitRequest& r, const FullSyncFunction& fullSync) {
    if (r.durability != Durability::standard) {
        if (int err = flushEntry(r.tempDir, r.tempName, r.durability, fullSync)) return std::unexpected(err);
    }

    if (r.mode == CommitMode::create) {
        // A taken name fails the rename (or link) with EEXIST; only then is it examined, to tell a
        // commit onto a hard link of the temporary file itself (EINVAL) from any other entry.
        auto taken = [&](int err) -> std::expected<void, int> {
            if (err != EEXIST) return std::unexpected(err);
            auto target = statAt(r.targetDir, r.targetName);
            auto temp = statAt(r.tempDir, r.tempName);
            if (target && temp && ObjectID::of(*target) == ObjectID::of(*temp)) return std::unexpected(EINVAL);
            return std::unexpected(EEXIST);
        };
        bool renamed = false;
        if (r.renames.renameExcl) {
            int err = renameNoReplace(r.tempDir, r.tempName, r.targetDir, r.targetName);
            if (err == 0) {
                renamed = true;
            } else if (!lacksRenameFlag(err)) {
                return taken(err);
            }
        }
        if (!renamed) {
            if (int err = claimByLinkOrPlaceholder(r)) return taken(err);
        }
    } else {
        auto exchangeable = checkExchangeable(r.tempDir, r.tempName, r.targetDir, r.targetName);
        if (!exchangeable) return std::unexpected(exchangeable.error());
        const bool targetIsFolder = *exchangeable;

        bool renamed = false;
        if (r.renames.renameSwap) {
            auto displaced = HeldEntry::at(r.targetDir, r.targetName);
            if (!displaced) return std::unexpected(displaced.error());
            int err = renameExchange(r.tempDir, r.tempName, r.targetDir, r.targetName);
            if (err == 0) {
                renamed = true;
                // The previous version now lies under the temporary name.
                if (int restErr = removeIfStillOurs(r.tempDir, r.tempName, *displaced, targetIsFolder)) {
                    LocalFS::log().error("Tausch-Rest blieb liegen: {} errno={}", platform::Private(r.targetForLog),
                                       restErr);
                }
            } else if (!lacksRenameFlag(err)) {
                return std::unexpected(err);
            }
        }
        if (!renamed) {
            if (int err = renamePlain(r.tempDir, r.tempName, r.targetDir, r.targetName)) return std::unexpected(err);
        }
    }

    if (int err = flushFolder(r.targetDir, r.durability, fullSync)) return std::unexpected(err);
    return {};
}

std::expected<void, int> swapAt(int tempDir, const std::string& tempName, int targetDir, const std::string& targetName,
                                RenameSupport renames) {
    if (!renames.renameSwap) return std::unexpected(ENOTSUP);
    if (auto exchangeable = checkExchangeable(tempDir, tempName, targetDir, targetName); !exchangeable)
        return std::unexpected(exchangeable.error());
    int err = renameExchange(tempDir, tempName, targetDir, targetName);
    if (err == 0) return {};
    return std::unexpected(lacksRenameFlag(err) ? ENOTSUP : err);
}

}  // namespace zorvik::localfs
