#include "FileOps/Leftovers/LeftoverSweep.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Leftovers/SweepSupport.h"
#include "LocalFS/Trash.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik::fileops {

using filekitcore::EntryIdentity;
using filekitcore::EntryNameRules;
using filekitcore::FileID;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::Uuid;
using sweep::FolderNames;

namespace {

// Both path hashes and equal, or both inodes with the same number. The device number is not
// compared: it may change when a volume is mounted again.
bool sameFile(const FileID& recorded, const FileID& found) {
    if (const auto* a = recorded.asPathHash(); a != nullptr) {
        const auto* b = found.asPathHash();
        return b != nullptr && a->value == b->value;
    }
    const auto* a = recorded.asInode();
    const auto* b = found.asInode();
    return a != nullptr && b != nullptr && a->ino == b->ino;
}

// The entry found is the one recorded: size, modification time and file number; no birth time.
bool matches(const std::optional<EntryIdentity>& identity, const FileItem& item) {
    return identity && identity->size == item.logicalSize && identity->modified == item.modified && sameFile(identity->id, item.id);
}

// The time is `at` or later.
bool notBefore(const filekitcore::FileTimestamp& time, const filekitcore::FileTimestamp& at) {
    return time.seconds > at.seconds || (time.seconds == at.seconds && time.nanoseconds >= at.nanoseconds);
}

// A placeholder whose launch ended before its identity was recorded: an empty file made no
// earlier than its claim. Whatever stood under the name before the claim is older, and the
// finished file that replaces a placeholder takes the record with it.
bool isUnrecordedPlaceholder(const LeftoverEntry& entry, const FileItem& item) {
    if (entry.identity || !entry.claimedAt) return false;
    // A folder placeholder is only ever removed while empty.
    if (item.kind != FileKind::directory && (item.kind != FileKind::file || item.logicalSize != 0)) return false;
    if (!notBefore(item.modified, *entry.claimedAt)) return false;
    return !item.born || notBefore(*item.born, *entry.claimedAt);
}

// A recorded name that is one entry name and cannot lead out of its folder.
std::optional<std::string> safeName(const std::optional<std::string>& name) {
    if (name && EntryNameRules::isTraversalSafe(*name)) return name;
    return std::nullopt;
}

void unlinkLedgerFile(const std::filesystem::path& url) { ::unlink(url.c_str()); }

}  // namespace

LeftoverSweep::LeftoverSweep(std::shared_ptr<LeftoverLedger> ledger, std::shared_ptr<filekitcore::FileSystem> fileSystem,
                             std::shared_ptr<const LeftoverVolumes> volumes, NameFunction previousName, NameFunction asideName,
                             TrashFunction trash)
    : ledger_(std::move(ledger)),
      fileSystem_(std::move(fileSystem)),
      volumes_(std::move(volumes)),
      previousName_(std::move(previousName)),
      asideName_(std::move(asideName)),
      trash_(std::move(trash)) {
    if (!trash_) {
        trash_ = [](const FSPath& entry, const std::string& name) {
            const auto parent = entry.parent();
            const auto leaf = entry.lastComponent();
            if (!entry.isLocal() || !parent || !leaf) return false;
            return localfs::Trash().trash(parent->posix(), *leaf, name).has_value();
        };
    }
}

SweepReport LeftoverSweep::run(const std::unordered_set<Uuid>& liveOwners) const {
    SweepReport report;
    struct Stored {
        std::filesystem::path url;
        std::vector<LedgerLine> lines;
    };
    // Placeholders go first: a name they hold is free again for the entry that a rename parked.
    // The files of ended jobs go last, once the entry files they name are settled.
    std::vector<Stored> placeholders, others, endedJobs;
    std::unordered_set<std::string> endedBackups;
    for (const auto& file : ledger_->storedFiles()) {
        if (liveOwners.contains(file.owner) || file.owner == ledger_->owner()) continue;
        if (file.isRewrite) {
            unlinkLedgerFile(file.url);  // an interrupted rewrite: the entry file beside it stands
            continue;
        }
        auto lines = LeftoverLedger::lines(file.url);
        if (!lines) {
            ++report.waiting;
            continue;
        }
        if (!lines->empty() && lines->front().endedBackups) {
            for (const auto& name : *lines->front().endedBackups) endedBackups.insert(name);
            endedJobs.push_back(Stored{file.url, std::move(*lines)});
            continue;
        }
        // Second names too: the name they took is free again for an entry a rename parked.
        const bool isPlaceholder = !lines->empty() && lines->front().entry &&
                                   (lines->front().entry->kind == LeftoverKind::probe ||
                                    lines->front().entry->kind == LeftoverKind::link);
        (isPlaceholder ? placeholders : others).push_back(Stored{file.url, std::move(*lines)});
    }
    for (auto& stored : others) placeholders.push_back(std::move(stored));
    // A backup's place recorded ahead says only that what lies there is kept. It goes last: a
    // line about the new text put there first removes that, and an undo or aside line of the same
    // place (the backup's own record, or what undo made of it) says more, and is followed alone.
    auto knowsLittle = [](const LeftoverEntry& entry) {
        return entry.kind == LeftoverKind::undo && !entry.identity && !entry.discard;
    };
    std::unordered_set<std::string> toldMore;
    for (const auto& stored : placeholders)
        for (const LedgerLine& line : stored.lines)
            if (line.entry && !knowsLittle(*line.entry) &&
                (line.entry->kind == LeftoverKind::undo || line.entry->kind == LeftoverKind::aside))
                toldMore.insert(line.entry->location.absolutePath);
    std::vector<Verdict> verdicts(placeholders.size(), Verdict::done);
    // A file may record several entries at once: it goes when every one is settled.
    auto sweepLines = [&](bool last) {
        for (std::size_t i = 0; i < placeholders.size(); ++i) {
            const auto& [url, lines] = placeholders[i];
            if (lines.empty()) continue;
            const LedgerLine& first = lines.front();
            if (first.entry) {
                const bool ofEndedJob = endedBackups.contains(url.filename().native());
                for (const LedgerLine& line : lines) {
                    if (!line.entry || knowsLittle(*line.entry) != last) continue;
                    if (last && toldMore.contains(line.entry->location.absolutePath)) continue;
                    if (sweepEntry(*line.entry, ofEndedJob, report) == Verdict::waiting) verdicts[i] = Verdict::waiting;
                }
            } else if (first.job && !last) {
                verdicts[i] = sweepJob(first, lines, report);
            }
        }
    };
    sweepLines(false);
    sweepLines(true);
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        if (verdicts[i] == Verdict::waiting)
            ++report.waiting;
        else
            unlinkLedgerFile(placeholders[i].url);
    }
    for (const auto& [url, lines] : endedJobs) {
        // Kept while an entry file it names waits for a later sweep.
        const auto& names = *lines.front().endedBackups;
        const bool named = std::ranges::any_of(names, [&](const std::string& name) {
            return EntryNameRules::isTraversalSafe(name) && std::filesystem::exists(ledger_->root() / name);
        });
        if (named)
            ++report.waiting;
        else
            unlinkLedgerFile(url);
    }
    return report;
}

// MARK: Entries

LeftoverSweep::Verdict LeftoverSweep::sweepEntry(const LeftoverEntry& entry, bool ofEndedJob, SweepReport& report) const {
    const auto path = place(entry.location);
    if (!path) return Verdict::waiting;
    const auto item = fileSystem_->stat(*path);
    if (!item) {
        if (!sweep::isGone(item.error())) return Verdict::waiting;
        if (volumeMissing(*path, entry.location)) return Verdict::waiting;
        return folderMissing(entry, *path, report);
    }
    const bool unchanged = matches(entry.identity, *item);
    auto removed = [&] { return remove(*path, report) ? Verdict::done : Verdict::waiting; };
    switch (entry.kind) {
        case LeftoverKind::temp:
            if (!entry.identity && entry.referenceName && item->kind == FileKind::file) {
                // New contents of a file that never took its place: shown beside it, unless it is
                // the empty start of the write.
                if (isUnrecordedPlaceholder(entry, *item)) return removed();
                return makeVisible(entry, *path, report);
            }
            return unchanged && item->kind != FileKind::directory ? removed() : Verdict::done;
        case LeftoverKind::probe:
            if (item->kind == FileKind::directory) {
                // The placeholder of a folder's rename; a folder that holds anything is not it.
                if (!isUnrecordedPlaceholder(entry, *item) && !unchanged) return Verdict::done;
                return removeEmptyFolder(*path, report) ? Verdict::done : Verdict::waiting;
            }
            if (isUnrecordedPlaceholder(entry, *item)) return removed();
            return unchanged && item->kind == FileKind::file && item->logicalSize == 0 ? removed() : Verdict::done;
        case LeftoverKind::undo:
            if (unchanged && entry.discard) return removed();
            // Its job had ended: the undo it served ended with the launch, and the user's folder
            // stays as the job left it.
            if (unchanged && ofEndedJob && item->kind == FileKind::file) return trashBackup(entry, *path, report);
            return makeVisible(entry, *path, report);
        case LeftoverKind::aside:
            return unchanged && item->kind == FileKind::file ? removed() : makeVisible(entry, *path, report);
        case LeftoverKind::rn:
            return restoreName(entry, *path, report);
        case LeftoverKind::link:
            return removeSecondName(entry, *path, *item, report);
    }
    return Verdict::waiting;
}

LeftoverSweep::Verdict LeftoverSweep::makeVisible(const LeftoverEntry& entry, const FSPath& path, SweepReport& report) const {
    const auto parent = path.parent();
    if (!parent) return Verdict::waiting;
    const std::string base = safeName(entry.referenceName).value_or(path.lastComponent().value_or(""));
    const bool isBackup = entry.kind == LeftoverKind::undo;
    const NameFunction& name = isBackup ? previousName_ : asideName_;
    for (int counter = 1; counter <= maxVisibleNames; ++counter) {
        const FSPath candidate = parent->appending(name(base, counter));
        // Both create the name and never replace what stands there.
        const auto moved = isBackup ? fileSystem_->commit(path, candidate, filekitcore::CommitMode::create)
                                    : fileSystem_->relocate(path, candidate);
        if (moved) {
            report.madeVisible.push_back(candidate);
            return Verdict::done;
        }
        if (!sweep::isTaken(moved.error())) return Verdict::waiting;
    }
    return Verdict::waiting;
}

LeftoverSweep::Verdict LeftoverSweep::trashBackup(const LeftoverEntry& entry, const FSPath& path, SweepReport& report) const {
    const auto name = safeName(entry.referenceName);
    if (name && trash_(path, *name)) {
        ++report.trashedBackups;
        return Verdict::done;
    }
    return makeVisible(entry, path, report);
}

LeftoverSweep::Verdict LeftoverSweep::removeSecondName(const LeftoverEntry& entry, const FSPath& path,
                                                       const FileItem& item, SweepReport& report) const {
    // A rename by link and unlink that ended between the two: the name is the one the launch gave
    // the file it recorded, and the old name still leads to that same file. Anything else under
    // the name is left alone: the rename finished, or the name is someone else's now.
    const auto parent = path.parent();
    const auto reference = safeName(entry.referenceName);
    if (!parent || !reference || item.kind != FileKind::file || !matches(entry.identity, item)) return Verdict::done;
    const auto old = fileSystem_->stat(parent->appending(*reference));
    if (!old || old->kind != FileKind::file || !sameFile(old->id, item.id)) return Verdict::done;
    return remove(path, report) ? Verdict::done : Verdict::waiting;
}

LeftoverSweep::Verdict LeftoverSweep::restoreName(const LeftoverEntry& entry, const FSPath& path, SweepReport& report) const {
    const auto parent = path.parent();
    const auto reference = safeName(entry.referenceName);
    if (!parent || !reference) return Verdict::waiting;
    const FSPath target = parent->appending(*reference);
    // A rename by link and unlink that ended between the two: both names lead to the one file,
    // and the intermediate name is all there is to remove.
    if (const auto parked = fileSystem_->stat(path), there = fileSystem_->stat(target);
        parked && there && parked->kind == FileKind::file && sameFile(parked->id, there->id)) {
        if (!remove(path, report)) return Verdict::waiting;
        report.restoredNames.push_back(target);
        return Verdict::done;
    }
    const auto moved = fileSystem_->relocate(path, target);
    if (moved) {
        report.restoredNames.push_back(target);
        return Verdict::done;
    }
    if (!sweep::isTaken(moved.error())) return Verdict::waiting;
    // Another entry has taken the name meanwhile (a rotation of names stopped halfway): this one
    // keeps its own name, tagged as set aside, for it is no earlier version of the other.
    for (int counter = 1; counter <= maxVisibleNames; ++counter) {
        const FSPath candidate = parent->appending(asideName_(*reference, counter));
        const auto beside = fileSystem_->relocate(path, candidate);
        if (beside) {
            report.interruptedRenames.push_back(candidate);
            return Verdict::done;
        }
        if (!sweep::isTaken(beside.error())) return Verdict::waiting;
    }
    return Verdict::waiting;
}

LeftoverSweep::Verdict LeftoverSweep::folderMissing(const LeftoverEntry& entry, const FSPath& path, SweepReport& report) const {
    const bool nothingToShow = entry.kind == LeftoverKind::temp || entry.kind == LeftoverKind::probe ||
                               entry.kind == LeftoverKind::link || (entry.kind == LeftoverKind::undo && entry.discard);
    if (nothingToShow) return Verdict::done;
    const auto parent = path.parent();
    if (!parent) return Verdict::done;
    const auto folder = fileSystem_->stat(*parent);
    if (folder) return Verdict::done;  // removed or moved by someone else
    if (!sweep::isGone(folder.error())) return Verdict::waiting;
    // The folder was renamed or moved (the entry may still lie hidden in it) or removed.
    report.inMissingFolder.push_back(path);
    return Verdict::done;
}

// MARK: Jobs and reservations

LeftoverSweep::Verdict LeftoverSweep::sweepJob(const LedgerLine& header, const std::vector<LedgerLine>& lines,
                                               SweepReport& report) const {
    const auto& job = *header.job;
    const auto token = sweep::readToken(job.token);
    if (!token) return Verdict::done;

    bool keep = false;
    for (const auto& folderText : job.folders) {
        const VolumeKey key = job.volume.sibling(folderText);
        const auto folder = place(key);
        if (!folder) {
            keep = true;
            continue;
        }
        const FolderNames found = sweep::tokenTemps(*fileSystem_, *folder, *token, /*withoutSidecarPrefix=*/true);
        switch (found.kind) {
            case FolderNames::Kind::folderGone:
                if (volumeMissing(*folder, key)) keep = true;
                break;
            case FolderNames::Kind::unreadable:
                keep = true;
                break;
            case FolderNames::Kind::names:
                for (const auto& name : found.names)
                    if (!remove(folder->appending(name), report)) keep = true;
                break;
        }
    }

    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].reservation) continue;
        const auto& reservation = *lines[i].reservation;
        const auto path = place(reservation.location);
        if (!path) {
            keep = true;
            continue;
        }
        const auto item = fileSystem_->stat(*path);
        if (!item) {
            if (!sweep::isGone(item.error()) || volumeMissing(*path, reservation.location)) keep = true;
            continue;
        }
        const auto& identity = reservation.identity;
        const bool stillTheProbe = item->kind == FileKind::file && item->logicalSize == 0 && identity.size == 0 &&
                                   identity.modified == item->modified && sameFile(identity.id, item->id);
        if (stillTheProbe && !remove(*path, report)) keep = true;
    }
    return keep ? Verdict::waiting : Verdict::done;
}

// MARK: Places

std::optional<FSPath> LeftoverSweep::place(const VolumeKey& key) const {
    if (key.isServer()) return std::nullopt;  // a server has no mount root; the server sweep handles it
    return volumes_->locate(key);
}

bool LeftoverSweep::volumeMissing(const FSPath& path, const VolumeKey& key) const {
    if (key.hasVolumeIdentity()) return false;  // already placed on its mounted volume
    return volumes_->liesOnMissingVolume(path);
}

bool LeftoverSweep::removeEmptyFolder(const FSPath& path, SweepReport& report) const {
    const auto removed = fileSystem_->removeDirectory(path);
    if (removed) {
        ++report.removed;
        return true;
    }
    const auto code = removed.error().errnoValue();
    return sweep::isGone(removed.error()) || code == ENOTEMPTY || code == EEXIST;
}

bool LeftoverSweep::remove(const FSPath& path, SweepReport& report) const {
    const auto removed = fileSystem_->removeFile(path);
    if (removed) {
        ++report.removed;
        return true;
    }
    return sweep::isGone(removed.error());
}

}  // namespace zorvik::fileops
