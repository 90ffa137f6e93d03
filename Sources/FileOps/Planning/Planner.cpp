#include "FileOps/Planning/Planner.h"

#include "FileKitCore/Operations/Verdict.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverReservations.h"
#include "FileOps/Planning/Accumulator.h"
#include "FileOps/Planning/NodePlanning.h"
#include "FileOps/Planning/PartedExamination.h"
#include "FileOps/Planning/PlanError.h"
#include "FileOps/Planning/PlanningContext.h"
#include "FileOps/Planning/PlanningProgress.h"
#include "FileOps/Planning/Preflight.h"
#include "FileOps/Planning/TargetProbes.h"
#include "FileOps/Planning/TreeWalker.h"
#include "FileKitCore/EntryBatches.h"
#include "FileKitCore/Listing.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "LocalFS/LocalFS.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::FileID;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSCapabilities;
using filekitcore::FSPath;
using filekitcore::Verdict;
using filekitcore::VolumeIdentityPolicy;

namespace {

using Decisions = std::unordered_map<Conflict, Verdict>;
using PlanResult = std::expected<OperationPlan, AnyError>;

struct Walked {
    std::unordered_map<FSPath, std::int32_t> unreadable;  // folders whose listing failed, with its errno
    std::vector<WalkedEntry> entries;
    bool gapless = true;
    std::int64_t gaps = 0;
};

// Whether a batch examination finds the local path as that of `first`, whose folder and name it
// takes: in the same folder, under a plain name. The folder's names are those of `first`.
bool examinedBeside(const FSPath& path, const FSPath& first) {
    const auto& names = path.components();
    const auto& firstNames = first.components();
    if (!path.isLocal() || path.isAbsolute() != first.isAbsolute() || names.size() != firstNames.size() ||
        !std::equal(names.begin(), names.end() - 1, firstNames.begin()))
        return false;
    const std::string& name = names.back();
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           filekitcore::EntryNameRules::isTraversalSafe(name);
}

// The sources' own items, read a folder at a time where the local file system can: the
// sources of one selection mostly share their folder, and one descriptor of it serves them all.
// The examination starts when made and runs beside the caller until `finish`. None for a source
// left to stat (which also tells why one cannot be read).
class RootExamination {
public:
    RootExamination(const std::vector<FSPath>& sources, FileSystem& fs) : items_(sources.size()) {
        auto* batches = dynamic_cast<filekitcore::EntryBatches*>(&fs);
        if (!batches || sources.size() < 2) return;
        for (std::size_t first = 0; first < sources.size();) {
            std::size_t end = first + 1;
            auto located = sources[first].isLocal() ? localfs::LocalFS::parentAndName(sources[first]) : std::nullopt;
            if (located)
                while (end < sources.size() && examinedBeside(sources[end], sources[first])) ++end;
            if (end - first >= 2) {
                std::vector<std::string> names;
                names.reserve(end - first);
                names.push_back(std::move(located->second));
                for (std::size_t i = first + 1; i < end; ++i) names.push_back(sources[i].components().back());
                runs_.emplace_back(first, PartedExamination(*batches, std::move(located->first), std::move(names)));
            }
            first = end;
        }
    }

    std::vector<std::optional<FileItem>> finish() && {
        for (auto& [first, examination] : runs_) {
            auto found = examination.finish();
            std::move(found.begin(), found.end(), items_.begin() + static_cast<std::ptrdiff_t>(first));
        }
        return std::move(items_);
    }

private:
    std::vector<std::optional<FileItem>> items_;
    std::vector<std::pair<std::size_t, PartedExamination>> runs_;  // (first source, its folder's examination)
};

std::vector<std::optional<FileItem>> rootItems(const std::vector<FSPath>& sources, FileSystem& fs) {
    return RootExamination(sources, fs).finish();
}

// The capabilities of the volumes the sources lie on, asked once per volume and folder rather than
// once per source: a selection of thousands of files mostly lies in one folder of one volume. Only
// plain files share an answer: a folder may be a mount point of its own, and a link is asked
// about what it leads to.
class SourceVolumes {
public:
    explicit SourceVolumes(FileSystem& fs) : fs_(fs) {}

    filekitcore::FSResult<FSCapabilities> of(const FSPath& path, const FileItem& item) {
        const auto* inode = item.id.asInode();
        if (!path.isLocal() || !inode || item.kind != FileKind::file) return fs_.capabilities(path, path);
        auto parent = path.parent();
        if (!parent) return fs_.capabilities(path, path);
        std::string key = std::to_string(inode->dev) + ':' + parent->posix();
        if (auto it = known_.find(key); it != known_.end()) return it->second;
        auto capabilities = fs_.capabilities(path, path);
        if (capabilities) known_.emplace(std::move(key), *capabilities);
        return capabilities;
    }

private:
    FileSystem& fs_;
    std::unordered_map<std::string, FSCapabilities> known_;
};

std::expected<Walked, AnyError> walkAll(const std::vector<FSPath>& sources, FileSystem& fs,
                                        const std::unordered_set<ArchiveSourceKey>& excluding,
                                        std::vector<std::optional<FileItem>> known = {},
                                        bool pastUnreadableFolders = false) {
    Walked out;
    out.entries.reserve(sources.size());
    if (known.size() != sources.size()) known = rootItems(sources, fs);
    auto walked = TreeWalker::walkEach(sources, fs, std::move(known), [&](std::size_t, WalkResult walk) {
        out.gapless = out.gapless && walk.isGapless();
        for (const auto& skipped : walk.skipped) out.gaps += skipped.count;
        out.gaps += static_cast<std::int64_t>(walk.cycles.size());
        for (auto& entry : walk.entries)
            if (!Planner::isExcluded(entry.path, excluding)) out.entries.push_back(std::move(entry));
        for (auto& folder : walk.unreadable) out.unreadable.insert_or_assign(std::move(folder.path), folder.code);
    }, pastUnreadableFolders);
    if (!walked) return std::unexpected(std::move(walked.error()));
    return out;
}

// Looks up the verdict of an operation-level conflict: true when it stays unresolved.
std::expected<bool, AnyError> unresolved(const Conflict& conflict, const Planner::Context& context) {
    auto answer = Planner::verdict(conflict, context);
    if (!answer) return std::unexpected(AnyError(std::move(answer.error())));
    if (!*answer || (*answer)->kind() == Verdict::Kind::retry) return true;
    if ((*answer)->kind() == Verdict::Kind::cancel) return std::unexpected(AnyError(PlanCancelled(conflict)));
    return false;
}

PlanResult planTrash(const std::vector<FSPath>& sources, FileSystem& fs, std::vector<std::optional<FileItem>> known) {
    OperationPlan plan;
    plan.operation = OperationKind::trash;
    plan.report.availableBytes = 0;
    if (known.size() != sources.size()) known = rootItems(sources, fs);
    SourceVolumes volumes(fs);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const FSPath& source = sources[i];
        auto item = known[i] ? filekitcore::FSResult<FileItem>(std::move(*known[i])) : fs.stat(source);
        if (!item) {
            if (isCancellation(item.error())) return std::unexpected(std::move(item.error()));
            return std::unexpected(AnyError(WalkError::rootNotFound(source)));
        }
        // A link is judged by the folder holding it, never by what it points to.
        const FSPath judged = item->kind == FileKind::symlink ? source.parent().value_or(source) : source;
        auto capabilities = judged == source ? volumes.of(source, *item) : fs.capabilities(judged, judged);
        if (!capabilities) return std::unexpected(std::move(capabilities.error()));
        if (!capabilities->probed || !capabilities->supportsTrash)
            return std::unexpected(AnyError(PlanError::trashUnavailable(source)));
        plan.entries.push_back({WalkedEntry{*item, source, {}, 0}, source, PlannedAction::trashItem(), std::nullopt});
        PlanningProgress::read(1);
    }
    return plan;
}

PlanResult planDeletion(const std::vector<FSPath>& sources, FileSystem& fs, std::string_view typeName,
                        const ConflictLedger& ledger, const Decisions& decisions) {
    auto walked = walkAll(sources, fs, {});
    if (!walked) return std::unexpected(std::move(walked.error()));
    OperationPlan plan;
    plan.operation = OperationKind::delete_;
    plan.report.availableBytes = 0;
    if (!walked->gapless && !walked->entries.empty()) {
        const FSPath& first = walked->entries.front().path;
        const Conflict gap{ConflictKind::sourceIncomplete, first, first, std::to_string(walked->gaps)};
        plan.report.conflicts.push_back(gap);
        const Planner::Context context{fs,     std::string(typeName), OperationKind::delete_, ledger, decisions,
                                       false, ProbeMode::reserveByCreate, false, nullptr};
        auto open = unresolved(gap, context);
        if (!open) return std::unexpected(std::move(open.error()));
        if (*open) plan.unresolvedOperationConflicts.push_back(gap);
    }
    for (auto it = walked->entries.rbegin(); it != walked->entries.rend(); ++it) {
        const bool folder = it->item.kind == FileKind::directory;
        plan.entries.push_back({*it, it->path,
                                folder ? PlannedAction::removeSourceDirectory() : PlannedAction::removeSourceFile(),
                                std::nullopt});
    }
    return plan;
}

void enrich(PreflightReport& report, std::int64_t gaps) {
    for (Conflict& conflict : report.conflicts)
        if (conflict.kind == ConflictKind::sourceIncomplete) conflict.detail = std::to_string(gaps);
}

void dropMetadataLossAcrossEndpoints(PreflightReport& report, OperationKind operation,
                                     const std::vector<FSPath>& sources, const FSPath& target) {
    const bool copyAcross = operation == OperationKind::copy &&
                            std::ranges::any_of(sources, [&](const FSPath& s) { return s.endpoint() != target.endpoint(); });
    const bool withinServer = target.isServer() &&
                              std::ranges::all_of(sources, [&](const FSPath& s) { return s.endpoint() == target.endpoint(); });
    if (copyAcross || withinServer)
        std::erase_if(report.conflicts, [](const Conflict& c) { return c.kind == ConflictKind::metadataLoss; });
}

// The target is a walked folder or lies inside one, whatever path leads to it.
bool targetInsideSource(const std::vector<FSPath>& sources, const FSPath& target, const Walked& walked,
                        FileSystem& fs) {
    if (std::ranges::none_of(sources, [&](const FSPath& s) { return s.endpoint() == target.endpoint(); })) return false;
    const FSPath resolved = fs.resolvedPath(target).value_or(target);
    auto item = fs.stat(resolved);
    if (!item) return false;
    return std::ranges::any_of(walked.entries, [&](const WalkedEntry& e) {
        return e.item.kind == FileKind::directory && e.item.id == item->id;
    });
}

// The local folder a move goes into, as one rename would reach it: its resolved path and device.
struct RenameTarget {
    FSPath folder;
    std::int32_t device = 0;

    static std::optional<RenameTarget> of(const FSPath& target, FileSystem& fs) {
        if (!target.isLocal()) return std::nullopt;
        FSPath resolved = fs.resolvedPath(target).value_or(target);
        auto item = fs.stat(resolved);
        if (!item || item->kind != FileKind::directory || !item->id.asInode()) return std::nullopt;
        return RenameTarget{std::move(resolved), item->id.asInode()->dev};
    }

    // Whether `source` is a folder that a rename alone brings here: local, on the same device,
    // and nothing under its name here yet.
    bool takesWhole(const FSPath& source, const FileItem& item, FileSystem& fs) const {
        const auto name = source.lastComponent();
        const auto* inode = item.id.asInode();
        if (!source.isLocal() || item.kind != FileKind::directory || !name || !inode || inode->dev != device)
            return false;
        auto taken = fs.stat(folder.appending(*name));
        return !taken && taken.error().errnoValue() == ENOENT;
    }
};

// Whether the target is one of `folders` (walked as roots alone) or lies anywhere below one:
// their insides were not walked, so the target's own folders are looked at up to the root.
bool targetBelowAny(const std::unordered_set<FSPath>& folders, const Walked& walked, const FSPath& target,
                    FileSystem& fs) {
    if (folders.empty()) return false;
    std::unordered_set<FileID> ids;
    for (const WalkedEntry& entry : walked.entries)
        if (folders.contains(entry.path)) ids.insert(entry.item.id);
    std::optional<FSPath> at = fs.resolvedPath(target).value_or(target);
    for (; at; at = at->parent()) {
        auto item = fs.stat(*at);
        if (item && ids.contains(item->id)) return true;
    }
    return false;
}

// Settles the reservation record at the end of transfer planning: its job file goes unless
// placeholders stayed behind, which the leftover sweep then removes.
void settle(LeftoverReservations* reservations, bool probesLeft) {
    if (!reservations || probesLeft) return;
    if (auto record = reservations->takeRecord()) reservations->ledger()->discardJobFile(record->file);
}

// How many of the target's entries its listing examines at once, beside the parts of the sources.
constexpr std::size_t kTargetExaminedAtOnce = 4;

// The preflight compares a target entry with a source only when both names fold alike, and the
// sources' top-level names are their own last names: of every other entry it reads the name
// alone, so the listing need not examine it. The filter knows the folded names by their hashes:
// an entry whose hash merely equals one is examined in full, which is never wrong. Where the file
// system examines entries by name in batches, the listing examines none: the preflight has the
// entries it keeps examined in parts on the general pool, which never waits between parts.
filekitcore::ListingOptions targetListingOptions(const std::vector<FSPath>& sources, bool examinedByName) {
    filekitcore::ListingOptions options;
    if (examinedByName) {
        options.examines = [](std::string_view, FileKind) { return false; };
        return options;
    }
    auto hashes = std::make_shared<std::vector<std::uint64_t>>();
    hashes->reserve(sources.size());
    for (const FSPath& source : sources)
        if (!source.components().empty()) hashes->push_back(Preflight::foldedHash(source.components().back()));
    std::ranges::sort(*hashes);
    options.examines = [hashes](std::string_view name, FileKind) {
        return std::ranges::binary_search(*hashes, Preflight::foldedHash(name));
    };
    // The planning waits for the whole listing, which runs beside the sources' examination.
    options.examinedAtOnce = kTargetExaminedAtOnce;
    return options;
}

PlanResult planTransfer(const std::vector<FSPath>& sources, const FSPath& target, OperationKind operation,
                        FileSystem& fs, std::string_view typeName, const ConflictLedger& ledger,
                        const Decisions& decisions, const std::unordered_set<ArchiveSourceKey>& excluding,
                        std::vector<std::optional<FileItem>> known) {
    // The target's listing, which the preflight reads first, is made while the sources are
    // examined: on a local disk both are a look at every entry, and neither waits for the other.
    // The calling thread takes in the listing while the pool examines the sources.
    std::optional<RootExamination> examination;
    if (known.size() != sources.size()) examination.emplace(sources, fs);
    std::optional<Preflight::TakenListing> targetListing;
    if (target.isLocal()) {
        auto* batches = dynamic_cast<filekitcore::EntryBatches*>(&fs);
        targetListing =
            Preflight::take(target, sources, fs.list(target, targetListingOptions(sources, batches != nullptr)), batches);
    }
    if (examination) known = std::move(*examination).finish();
    // A folder moved within its volume to a free name goes in one rename, whatever lies inside:
    // it is not walked. The others are, and a folder among them that cannot be listed is a failed
    // row of its own; the rest is done.
    std::vector<WalkedEntry> wholeFolders;
    std::vector<FSPath> walkedSources;
    std::vector<std::optional<FileItem>> walkedKnown;
    const auto renameTarget =
        operation == OperationKind::move && excluding.empty() ? RenameTarget::of(target, fs) : std::nullopt;
    for (std::size_t i = 0; renameTarget && i < sources.size(); ++i) {
        if (!known[i]) {
            if (auto item = fs.stat(sources[i])) known[i] = std::move(*item);
        }
        if (known[i] && renameTarget->takesWhole(sources[i], *known[i], fs)) {
            wholeFolders.push_back(WalkedEntry{std::move(*known[i]), sources[i], {}, 0});
            PlanningProgress::read(1);
            continue;
        }
        walkedSources.push_back(sources[i]);
        walkedKnown.push_back(std::move(known[i]));
    }
    // Without a rename target every source is walked, as given.
    auto walked = renameTarget ? walkAll(walkedSources, fs, excluding, std::move(walkedKnown), true)
                               : walkAll(sources, fs, excluding, std::move(known), true);
    if (!walked) return std::unexpected(std::move(walked.error()));
    std::unordered_set<FSPath> movedWhole;
    for (auto& folder : wholeFolders) movedWhole.insert(folder.path);
    walked->entries.insert(walked->entries.begin(), std::make_move_iterator(wholeFolders.begin()),
                           std::make_move_iterator(wholeFolders.end()));
    if (targetInsideSource(sources, target, *walked, fs) || targetBelowAny(movedWhole, *walked, target, fs))
        return std::unexpected(AnyError(PlanError::targetInsideSource(target)));

    const FSCapabilities capabilities = Planner::targetCapabilities(target, fs);
    std::shared_ptr<LeftoverReservations> reservations;
    if (target.isLocal()) reservations = LeftoverReservations::make(target);
    const bool allLocal = target.isLocal() && std::ranges::all_of(sources, [](const FSPath& s) { return s.isLocal(); });
    const Planner::Context context{fs,
                                   std::string(typeName),
                                   operation,
                                   ledger,
                                   decisions,
                                   capabilities.atomicReplace,
                                   target.isLocal() ? ProbeMode::reserveByCreate : ProbeMode::lookUpOnly,
                                   operation == OperationKind::move && !allLocal,
                                   reservations};

    auto report = Preflight::run(walked->entries, walked->gapless, target, fs, typeName, {}, reservations.get(),
                                 std::move(targetListing));
    if (!report) return std::unexpected(std::move(report.error()));

    Planner::Accumulator accumulator;
    // At most one row per walked entry: the rows are placed once and never moved (a move of
    // thousands of rows touches fresh memory page by page).
    accumulator.rows.reserve(walked->entries.size());
    auto finish = [&]() -> PlanResult {
        enrich(*report, walked->gaps);
        dropMetadataLossAcrossEndpoints(*report, operation, sources, target);

        OperationPlan plan;
        plan.operation = operation;
        for (const Conflict& conflict : report->conflicts) {
            if (conflict.kind != ConflictKind::sourceIncomplete && conflict.kind != ConflictKind::metadataLoss) continue;
            auto open = unresolved(conflict, context);
            if (!open) return std::unexpected(std::move(open.error()));
            if (*open) plan.unresolvedOperationConflicts.push_back(conflict);
        }

        // The walked entries and the preflight's conflicts are not needed after this: the rows and
        // the accumulator take them over.
        accumulator.seed(std::move(report->conflicts));
        const Planner::ConflictMap byPath = Planner::ConflictMap::over(accumulator.conflicts);
        auto planned = Planner::planLevelTaking(walked->entries, target, byPath, context, accumulator);
        Planner::releaseProbes(context, accumulator);
        if (!planned) return std::unexpected(std::move(planned.error()));
        if (!accumulator.unreleasedProbes.empty())
            return std::unexpected(AnyError(PreflightError::probeCleanupIncomplete(accumulator.unreleasedProbes)));

        plan.entries = std::move(accumulator.rows);
        for (PlannedEntry& row : plan.entries)
            if (row.action.form() == PlannedAction::Form::makeDirectory && movedWhole.contains(row.source.path))
                row.action = PlannedAction::move(filekitcore::CommitMode::create);
        std::erase_if(accumulator.movedDirectories, [&](const WalkedEntry& e) { return movedWhole.contains(e.path); });
        for (PlannedEntry& row : plan.entries) {
            const auto unreadable = walked->unreadable.find(row.source.path);
            if (unreadable == walked->unreadable.end()) continue;
            const auto* reason = row.action.skipReason();
            if (row.action.form() == PlannedAction::Form::makeDirectory ||
                (reason && std::holds_alternative<SkipReason::Verdict>(reason->value)))
                row.action = PlannedAction::skip(SkipReason::unreadableFolder(unreadable->second));
        }
        for (auto it = accumulator.movedDirectories.rbegin(); it != accumulator.movedDirectories.rend(); ++it)
            if (!walked->unreadable.contains(it->path))
                plan.entries.push_back({*it, it->path, PlannedAction::removeSourceDirectory(), std::nullopt});
        plan.report = {std::move(accumulator.conflicts), report->requiredBytes, report->availableBytes};
        return plan;
    };
    PlanResult result = finish();
    settle(reservations.get(), !accumulator.unreleasedProbes.empty());
    return result;
}

}  // namespace

FSCapabilities Planner::targetCapabilities(const FSPath& target, FileSystem& fs) {
    if (auto capabilities = fs.capabilities(target, target)) return *capabilities;
    FSCapabilities fallback;
    fallback.atomicReplace = target.isLocal();
    fallback.identityPolicy = VolumeIdentityPolicy::unchanged;
    return fallback;
}

bool Planner::isExcluded(const FSPath& path, const std::unordered_set<ArchiveSourceKey>& keys) {
    if (keys.empty()) return false;
    std::optional<FSPath> current = path;
    while (current) {
        if (keys.contains(ArchiveSourceKey::of(*current))) return true;
        current = current->parent();
    }
    return false;
}

std::expected<OperationPlan, AnyError> Planner::plan(const std::vector<FSPath>& sources, const FSPath& target,
                                                     OperationKind operation, FileSystem& fs,
                                                     std::string_view targetFSTypeName, const ConflictLedger& ledger,
                                                     const Decisions& decisions,
                                                     const std::unordered_set<ArchiveSourceKey>& excluding,
                                                     const std::unordered_map<FSPath, ListedIdentity>& listed) {
    // The sources' items read for the listing check serve the planning after it.
    std::vector<std::optional<FileItem>> known;
    if (!listed.empty()) {
        known = rootItems(sources, fs);
        SourceVolumes volumes(fs);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const FSPath& source = sources[i];
            if (source.isArchive()) continue;
            auto shown = listed.find(source);
            if (shown == listed.end()) continue;
            if (!known[i]) {
                auto item = fs.stat(source);
                if (!item) continue;
                known[i] = std::move(*item);
            }
            auto capabilities = volumes.of(source, *known[i]);
            const auto policy = capabilities ? capabilities->identityPolicy : VolumeIdentityPolicy::unchanged;
            if (!shown->second.matches(*known[i], policy))
                return std::unexpected(AnyError(PlanError::staleListing(source)));
        }
    }
    switch (operation) {
    case OperationKind::copy:
    case OperationKind::move:
        return planTransfer(sources, target, operation, fs, targetFSTypeName, ledger, decisions, excluding,
                            std::move(known));
    case OperationKind::trash: return planTrash(sources, fs, std::move(known));
    case OperationKind::delete_: return planDeletion(sources, fs, targetFSTypeName, ledger, decisions);
    case OperationKind::rename: break;
    }
    return std::unexpected(AnyError(PlanError::notPlannedFromSources(operation)));
}

}  // namespace zorvik::fileops
