#include "FileOps/Planning/Preflight.h"

#include "FileKitCore/ByteSum.h"
#include "FileKitCore/EntryBatches.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/TimestampRule.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Leftovers/LeftoverReservations.h"
#include "FileOps/Planning/NameRules.h"
#include "FileOps/Planning/ProbeMode.h"
#include "FileOps/Planning/TargetProbes.h"
#include "FileOps/Planning/TreeWalker.h"
#include "Platform/Log.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::EntryIdentity;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::WriteError;

namespace {

struct Probe {
    std::string name;
    FSPath path;
    std::optional<EntryIdentity> identity;  // none until created
};

struct Tables {
    std::unordered_map<std::string, FSPath> reservedNames;        // folded name → holding source
    std::unordered_map<std::string, std::vector<FileItem>> occupants;  // folded name → listed items
    std::unordered_map<std::string, std::string> probedNames;    // folded name → free name as spelled
    std::unordered_set<std::string> onDisk;  // exact names: the listing's, then those this run found free
};

// An entry's planned target and what its name alone tells.
struct PlannedName {
    FSPath target;
    std::optional<std::string> name;      // the target's last name; none: the entry is passed over
    std::optional<Conflict> nameProblem;  // a name the target cannot take
    bool direct = false;                  // a name without problem directly in the target folder
    std::string key;                      // a direct name folded
};

// The longest name a local volume takes, in bytes; a longer one is left to the volume to refuse.
constexpr std::size_t kNameMax = 255;

// The paths of the probes that could not be removed, in creation order.
std::vector<FSPath> removeProbes(const std::vector<Probe>& probes, FileSystem& fs) {
    std::vector<FSPath> left;
    for (const Probe& probe : probes) {
        if (Planner::removePlaceholder(probe.path, probe.identity, fs)) continue;
        FileOpsLog::preflight().error("Sondier-Eintrag blieb im Ziel liegen: {}", platform::Private(probe.path.posix()));
        left.push_back(probe.path);
    }
    return left;
}

// `key`: the name folded.
Conflict classify(const WalkedEntry& entry, const std::string& name, const std::string& key, FSPath target,
                  const Tables& tables) {
    static const std::vector<FileItem> none;
    const auto found = tables.occupants.find(key);
    const std::vector<FileItem>& candidates = found == tables.occupants.end() ? none : found->second;
    const FileItem* exact = nullptr;
    for (const FileItem& item : candidates)
        if (item.name == name) {
            exact = &item;
            break;
        }
    const FileItem* fold = exact ? exact : (candidates.empty() ? nullptr : &candidates.front());
    const auto rule = filekitcore::TimestampRule::between(entry.path.endpoint(), target.endpoint());
    Conflict conflict{ConflictKind::fileCollision, entry.path, std::move(target), std::nullopt};

    if (fold && fold->id == entry.item.id) {
        conflict.kind = ConflictKind::sameFile;
        conflict.detail = fold->name;
    } else if (exact) {
        conflict.detail = exact->name;
        if (exact->kind == FileKind::directory)
            conflict.kind = ConflictKind::directoryCollision;
        else if (entry.item.kind == FileKind::file && exact->kind == FileKind::file &&
                 entry.item.logicalSize == exact->logicalSize && rule.isSame(entry.item.modified, exact->modified))
            conflict.kind = ConflictKind::identicalFile;
    } else if (auto probed = tables.probedNames.find(key); probed != tables.probedNames.end()) {
        conflict.kind = ConflictKind::sourceInternalCollision;
        conflict.detail = probed->second;
    } else if (fold) {
        conflict.kind = filekitcore::unicode::nfc(fold->name) == filekitcore::unicode::nfc(name)
                            ? ConflictKind::normalizationFoldCollision
                            : ConflictKind::caseFoldCollision;
        conflict.detail = fold->name;
    }
    return conflict;
}

}  // namespace

FSPath Preflight::plannedTarget(const WalkedEntry& entry, const FSPath& target) {
    const auto& components = entry.path.components();
    const auto k = static_cast<std::ptrdiff_t>(components.size()) - 1 -
                   static_cast<std::ptrdiff_t>(entry.relativePath.size());
    std::vector<std::string> names = target.components();
    if (k >= 0) names.push_back(components[static_cast<std::size_t>(k)]);
    names.insert(names.end(), entry.relativePath.begin(), entry.relativePath.end());
    return FSPath(target.endpoint(), std::move(names), target.isAbsolute());
}

std::expected<PreflightReport, AnyError> Preflight::run(std::span<const WalkedEntry> entries, bool walkGapless,
                                                        const FSPath& target, FileSystem& fs,
                                                        std::string_view targetFSTypeName,
                                                        const std::unordered_map<FSPath, FSPath>& reserved,
                                                        LeftoverReservations* reservations,
                                                        std::optional<filekitcore::Stream<filekitcore::ListingEvent>> targetListing) {
    Tables tables;
    for (const auto& [path, source] : reserved) {
        auto name = path.lastComponent();
        if (name && path.parent() == target) tables.reservedNames.try_emplace(folded(*name), source);
    }
    // The entries' planned targets and names do not depend on the target's entries: they are
    // worked out, and the tables filled batch by batch, while the listing is still being read.
    std::vector<PlannedName> planned;
    planned.reserve(entries.size());
    for (const WalkedEntry& entry : entries) {
        PlannedName& p = planned.emplace_back(PlannedName{plannedTarget(entry, target), std::nullopt, std::nullopt, false, {}});
        p.name = p.target.lastComponent();
        if (!p.name) continue;
        p.nameProblem = NameRules::conflict(*p.name, entry.path, p.target, targetFSTypeName);
        // The planned target is the target's path with names appended: it lies directly in the
        // target when exactly one name was.
        p.direct = !p.nameProblem && p.target.components().size() == target.components().size() + 1;
        if (p.direct) p.key = folded(*p.name);
    }
    bool sharedKeys = false;
    const auto take = [&](FileItem&& item) {
        if (target.isLocal()) tables.onDisk.insert(item.name);
        std::string key = folded(item.name);
        if (tables.reservedNames.contains(key)) return;
        auto& occupants = tables.occupants[std::move(key)];
        occupants.push_back(std::move(item));
        sharedKeys = sharedKeys || occupants.size() > 1;
    };
    auto listing = TreeWalker::listing(target, targetListing ? std::move(*targetListing) : fs.list(target), take);
    if (!listing) {
        if (isCancellation(listing.error())) return std::unexpected(std::move(listing.error()));
        return std::unexpected(PreflightError::targetUnreadable(target));
    }
    // The items of one name are compared in the order of their names' bytes, whatever order the
    // folder was listed in.
    if (sharedKeys)
        for (auto& [key, items] : tables.occupants)
            std::stable_sort(items.begin(), items.end(),
                             [](const FileItem& a, const FileItem& b) { return a.name < b.name; });

    // Where the volume tells names apart by their bytes, the listing answers for every name once
    // one placeholder showed that the folder takes new entries: an exact name already there is
    // taken, any other is free. Only the first free name then costs a placeholder.
    auto* batches = dynamic_cast<filekitcore::EntryBatches*>(&fs);
    const bool listingDecides = target.isLocal() && batches && batches->namesAreExact(target);
    bool folderTakesEntries = false;
    bool folderProbed = false;

    PreflightReport report;
    const FSPath from = entries.empty() ? target : entries.front().path;
    if (!walkGapless) report.conflicts.push_back({ConflictKind::sourceIncomplete, from, target, std::nullopt});
    if (auto capabilities = fs.capabilities(from, target); capabilities && capabilities->probed &&
                                                           !capabilities->extendedAttr)
        report.conflicts.push_back({ConflictKind::metadataLoss, from, target, std::string(targetFSTypeName)});
    if (auto available = fs.availableCapacity(target)) {
        report.availableBytes = *available;
    } else {
        const auto err = available.error().errnoValue();
        if (err != ENOTSUP && err != EOPNOTSUPP) return std::unexpected(std::move(available.error()));
    }
    for (const WalkedEntry& entry : entries)
        if (entry.item.kind == FileKind::file)
            report.requiredBytes = filekitcore::ByteSum::clamped(report.requiredBytes, entry.item.physicalSize);

    std::vector<Probe> probes;
    auto fail = [&](AnyError error) -> std::expected<PreflightReport, AnyError> {
        removeProbes(probes, fs);
        return std::unexpected(std::move(error));
    };
    auto conflict = [&](ConflictKind kind, const WalkedEntry& entry, const FSPath& t, std::optional<std::string> detail) {
        report.conflicts.push_back({kind, entry.path, t, std::move(detail)});
    };

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const WalkedEntry& entry = entries[i];
        PlannedName& p = planned[i];
        const std::optional<std::string>& name = p.name;
        if (!name) continue;
        FSPath t = std::move(p.target);
        if (p.nameProblem) report.conflicts.push_back(std::move(*p.nameProblem));
        if (entry.item.isDataless()) conflict(ConflictKind::dataless, entry, t, std::nullopt);
        if (!p.direct) continue;

        const std::string& key = p.key;
        if (target.isLocal()) {
            auto taken = [&] {
                if (auto holder = tables.reservedNames.find(key); holder != tables.reservedNames.end())
                    conflict(ConflictKind::sourceInternalCollision, entry, t, holder->second.posix());
                else
                    report.conflicts.push_back(classify(entry, *name, key, std::move(t), tables));
            };
            if (listingDecides && !folderTakesEntries && !folderProbed && name->size() <= kNameMax &&
                tables.onDisk.contains(*name)) {
                // A name the listing shows is taken; whether the folder takes new entries at all
                // (else the creation's refusal decides) one probe under an internal name of its
                // own tells for every name, instead of a refused creation per taken name.
                folderProbed = true;
                const FSPath probe = target.appending(std::string(filekitcore::EntryNameRules::internalPrefix) + "probe-" +
                                                      filekitcore::Uuid::random().text() + ".tmp");
                auto made = reservations ? reservations->createProbe(probe, fs) : fs.createExclusive(probe);
                if (made) {
                    probes.push_back({*probe.lastComponent(), probe, made->identity});
                    folderTakesEntries = true;
                }
            }
            if (listingDecides && folderTakesEntries && name->size() <= kNameMax) {
                if (!tables.onDisk.insert(*name).second) {
                    taken();
                    continue;
                }
                tables.probedNames.try_emplace(key, *name);
                continue;
            }
            auto created = reservations ? reservations->createProbe(t, fs) : fs.createExclusive(t);
            if (created) {
                probes.push_back({*name, t, created->identity});
                tables.probedNames.try_emplace(key, *name);
                tables.onDisk.insert(*name);
                folderTakesEntries = true;
                continue;
            }
            const auto* failure = created.error().as<WriteError>();
            const std::int32_t err = failure && failure->kind == WriteError::Kind::posix ? failure->code : 0;
            if (err == EEXIST) {
                taken();
            } else if (err == EPERM || err == EACCES) {
                conflict(ConflictKind::permissionDenied, entry, t, std::to_string(err));
            } else {
                return fail(std::move(created.error()));
            }
            continue;
        }

        if (auto holder = tables.reservedNames.find(key); holder != tables.reservedNames.end()) {
            conflict(ConflictKind::sourceInternalCollision, entry, t, holder->second.posix());
            continue;
        }
        if (auto probed = tables.probedNames.find(key); probed != tables.probedNames.end()) {
            conflict(ConflictKind::sourceInternalCollision, entry, t, probed->second);
            continue;
        }
        const auto occupied = tables.occupants.find(key);
        if (occupied == tables.occupants.end()) {
            tables.probedNames.try_emplace(key, *name);
            continue;
        }
        if (std::ranges::any_of(occupied->second, [&](const FileItem& item) { return item.name == *name; })) {
            report.conflicts.push_back(classify(entry, *name, key, std::move(t), tables));
            continue;
        }
        auto found = lookUp(t, fs);
        if (!found) return fail(std::move(found.error()));
        switch (found->kind) {
        case LookUpOutcome::Kind::absent: tables.probedNames.try_emplace(key, *name); break;
        case LookUpOutcome::Kind::present:
            report.conflicts.push_back(classify(entry, *name, key, std::move(t), tables));
            break;
        case LookUpOutcome::Kind::denied:
            conflict(ConflictKind::permissionDenied, entry, t, std::to_string(found->errnoValue));
            break;
        }
    }

    if (auto left = removeProbes(probes, fs); !left.empty())
        return std::unexpected(PreflightError::probeCleanupIncomplete(std::move(left)));
    return report;
}

}  // namespace zorvik::fileops
