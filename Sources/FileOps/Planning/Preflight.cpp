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
#include "FileOps/Planning/PartedExamination.h"
#include "FileOps/Planning/ProbeMode.h"
#include "FileOps/Planning/TargetProbes.h"
#include "FileOps/Planning/TreeWalker.h"
#include "Platform/Log.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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

constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// The names of one folded name: the direct entries' and the listed target entries' that fold to it.
struct PreflightNameGroup {
    std::string key;  // the folded name
    std::uint64_t hash = 0;
    std::uint32_t first = kUnset;  // the listed items of the name, chained by `PreflightTables::next`
    std::uint32_t last = kUnset;
    std::uint32_t count = 0;
    std::optional<std::string> probed;  // the first name of the group found free, as spelled
};

// What the run knows of the target folder, by the folded names of the direct entries: one group
// per folded name, found by an open-addressed index of their hashes. A listed item joins the
// group of its folded name; any other is dropped, since no entry asks about it.
struct PreflightTables {
    std::unordered_map<std::string, FSPath> reservedNames;  // folded name → holding source
    std::vector<PreflightNameGroup> groups;
    std::vector<std::uint32_t> slots;  // group numbers by hash; kUnset where free
    std::vector<FileItem> items;       // the listed items kept, in listing order
    std::vector<std::uint32_t> next;   // the next item of the same group
    // Names found free by this run, as spelled: with the listed names, the names on disk.
    std::unordered_set<std::string> claimed;
    // The kept items' examinations by name, where the listing left them unexamined: from the
    // first item of each run of kept items, started as the run is complete.
    std::vector<std::pair<std::uint32_t, PartedExamination>> examinations;
    std::uint32_t unexamined = 0;  // the first kept item no examination was started for

    // Starts the examination of the items kept since the last one.
    void examine(filekitcore::EntryBatches& examiner, const FSPath& folder) {
        if (unexamined == items.size()) return;
        std::vector<std::string> names;
        names.reserve(items.size() - unexamined);
        for (std::size_t i = unexamined; i < items.size(); ++i) names.push_back(items[i].name);
        examinations.emplace_back(unexamined, PartedExamination(examiner, folder, std::move(names)));
        unexamined = static_cast<std::uint32_t>(items.size());
    }

    explicit PreflightTables(std::size_t expected) {
        std::size_t size = 16;
        while (size < expected * 2) size *= 2;
        slots.assign(size, kUnset);
    }

    // The group of a folded name, made when new.
    std::uint32_t add(std::string key) {
        const std::uint64_t hash = Preflight::keyHash(key);
        std::size_t slot = hash & (slots.size() - 1);
        for (; slots[slot] != kUnset; slot = (slot + 1) & (slots.size() - 1)) {
            const PreflightNameGroup& group = groups[slots[slot]];
            if (group.hash == hash && group.key == key) return slots[slot];
        }
        const auto number = static_cast<std::uint32_t>(groups.size());
        groups.push_back({std::move(key), hash, kUnset, kUnset, 0, std::nullopt});
        slots[slot] = number;
        if (groups.size() * 2 > slots.size()) grow();
        return number;
    }

    // The group the name folds into; kUnset when no direct entry's name folds alike.
    std::uint32_t groupOf(std::string_view name) const {
        if (groups.empty()) return kUnset;
        std::string folded;
        const bool ascii = filekitcore::unicode::isASCII(name);
        if (!ascii) folded = Preflight::folded(name);
        const std::uint64_t hash = ascii ? Preflight::foldedHash(name) : Preflight::keyHash(folded);
        for (std::size_t slot = hash & (slots.size() - 1); slots[slot] != kUnset; slot = (slot + 1) & (slots.size() - 1)) {
            const PreflightNameGroup& group = groups[slots[slot]];
            if (group.hash == hash && (ascii ? Preflight::foldsTo(name, group.key) : group.key == folded))
                return slots[slot];
        }
        return kUnset;
    }

    void list(std::uint32_t number, FileItem&& item) {
        PreflightNameGroup& group = groups[number];
        const auto index = static_cast<std::uint32_t>(items.size());
        items.push_back(std::move(item));
        next.push_back(kUnset);
        (group.first == kUnset ? group.first : next[group.last]) = index;
        group.last = index;
        ++group.count;
    }

    // Takes the kept items' examination in: an item is what it found, and one it could not
    // examine is dropped, as the listing drops an entry it cannot examine. Then sorts.
    void settle() {
        if (!examinations.empty()) {
            std::vector<bool> examined(items.size(), false);
            for (auto& [first, examination] : examinations) {
                auto found = examination.finish();
                for (std::size_t i = 0; i < found.size(); ++i) {
                    if (!found[i]) continue;
                    items[first + i] = std::move(*found[i]);
                    examined[first + i] = true;
                }
            }
            examinations.clear();
            for (PreflightNameGroup& group : groups) {
                std::uint32_t* link = &group.first;
                group.last = kUnset;
                group.count = 0;
                for (std::uint32_t i = group.first; i != kUnset; i = next[i]) {
                    if (!examined[i]) continue;
                    *link = i;
                    link = &next[i];
                    group.last = i;
                    ++group.count;
                }
                *link = kUnset;
            }
        }
        sortShared();
    }

    // The items of one name in the order of their names' bytes, whatever order the folder was
    // listed in.
    void sortShared() {
        std::vector<std::uint32_t> chain;
        for (PreflightNameGroup& group : groups) {
            if (group.count < 2) continue;
            chain.clear();
            for (std::uint32_t i = group.first; i != kUnset; i = next[i]) chain.push_back(i);
            std::stable_sort(chain.begin(), chain.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return items[a].name < items[b].name; });
            group.first = chain.front();
            group.last = chain.back();
            for (std::size_t i = 0; i + 1 < chain.size(); ++i) next[chain[i]] = chain[i + 1];
            next[chain.back()] = kUnset;
        }
    }

    // The group's listed item of exactly this name, else none.
    const FileItem* listedAs(const PreflightNameGroup& group, std::string_view name) const {
        for (std::uint32_t i = group.first; i != kUnset; i = next[i])
            if (items[i].name == name) return &items[i];
        return nullptr;
    }

    // The name is listed in the target or was found free by this run.
    bool onDisk(const PreflightNameGroup& group, const std::string& name) const {
        return listedAs(group, name) || (!claimed.empty() && claimed.contains(name));
    }

private:
    void grow() {
        std::vector<std::uint32_t> wider(slots.size() * 2, kUnset);
        for (std::uint32_t number = 0; number < groups.size(); ++number) {
            std::size_t slot = groups[number].hash & (wider.size() - 1);
            while (wider[slot] != kUnset) slot = (slot + 1) & (wider.size() - 1);
            wider[slot] = number;
        }
        slots = std::move(wider);
    }
};

namespace {

struct Probe {
    std::string name;
    FSPath path;
    std::optional<EntryIdentity> identity;  // none until created
};

// An entry's planned target and what its name alone tells.
struct PlannedName {
    FSPath target;
    std::optional<std::string> name;      // the target's last name; none: the entry is passed over
    std::optional<Conflict> nameProblem;  // a name the target cannot take
    bool direct = false;                  // a name without problem directly in the target folder
    std::uint32_t group = kUnset;          // a direct name's group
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

Conflict classify(const WalkedEntry& entry, const std::string& name, const PreflightNameGroup& group, FSPath target,
                  const PreflightTables& tables) {
    const FileItem* exact = tables.listedAs(group, name);
    const FileItem* fold = exact ? exact : (group.first == kUnset ? nullptr : &tables.items[group.first]);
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
    } else if (group.probed) {
        conflict.kind = ConflictKind::sourceInternalCollision;
        conflict.detail = *group.probed;
    } else if (fold) {
        conflict.kind = filekitcore::unicode::nfc(fold->name) == filekitcore::unicode::nfc(name)
                            ? ConflictKind::normalizationFoldCollision
                            : ConflictKind::caseFoldCollision;
        conflict.detail = fold->name;
    }
    return conflict;
}

// Keeps a listed item in the group of its folded name; drops it when there is none.
void keep(PreflightTables& tables, FileItem&& item) {
    if (const std::uint32_t group = tables.groupOf(item.name); group != kUnset) tables.list(group, std::move(item));
}

}  // namespace

Preflight::TakenListing Preflight::take(const FSPath& target, std::span<const FSPath> sources,
                                       filekitcore::Stream<filekitcore::ListingEvent> listing,
                                       filekitcore::EntryBatches* examiner) {
    auto tables = std::make_shared<PreflightTables>(sources.size());
    for (const FSPath& source : sources)
        if (!source.components().empty()) tables->add(folded(source.components().back()));
    TakenListing out{tables, std::nullopt};
    // The items kept are examined in runs while the listing is still read.
    constexpr std::size_t kExaminedRun = 512;
    auto read = TreeWalker::listing(target, std::move(listing), [&](FileItem&& item) {
        keep(*tables, std::move(item));
        if (examiner && tables->items.size() - tables->unexamined >= kExaminedRun) tables->examine(*examiner, target);
    });
    if (!read)
        out.failure = std::move(read.error());
    else if (examiner)
        tables->examine(*examiner, target);
    return out;
}

FSPath Preflight::plannedTarget(const WalkedEntry& entry, const FSPath& target) {
    const auto& components = entry.path.components();
    const auto k = static_cast<std::ptrdiff_t>(components.size()) - 1 -
                   static_cast<std::ptrdiff_t>(entry.relativePath.size());
    std::vector<std::string> names;
    names.reserve(target.components().size() + 1 + entry.relativePath.size());
    names = target.components();
    if (k >= 0) names.push_back(components[static_cast<std::size_t>(k)]);
    names.insert(names.end(), entry.relativePath.begin(), entry.relativePath.end());
    return FSPath(target.endpoint(), std::move(names), target.isAbsolute());
}

std::expected<PreflightReport, AnyError> Preflight::run(std::span<const WalkedEntry> entries, bool walkGapless,
                                                        const FSPath& target, FileSystem& fs,
                                                        std::string_view targetFSTypeName,
                                                        const std::unordered_map<FSPath, FSPath>& reserved,
                                                        LeftoverReservations* reservations,
                                                        std::optional<TakenListing> targetListing) {
    // The target's entries by the folded names of the direct entries: taken in ahead by the
    // names of the roots, else listed here once the names are known.
    const std::shared_ptr<PreflightTables> taken = targetListing ? std::move(targetListing->tables) : nullptr;
    std::optional<AnyError> failure = targetListing ? std::move(targetListing->failure) : std::nullopt;
    PreflightTables own(taken ? 0 : entries.size());
    PreflightTables& tables = taken ? *taken : own;
    for (const auto& [path, source] : reserved) {
        auto name = path.lastComponent();
        if (name && path.parent() == target) tables.reservedNames.try_emplace(folded(*name), source);
    }
    std::vector<PlannedName> planned;
    planned.reserve(entries.size());
    for (const WalkedEntry& entry : entries) {
        PlannedName& p = planned.emplace_back(PlannedName{plannedTarget(entry, target), std::nullopt, std::nullopt, false, kUnset});
        p.name = p.target.lastComponent();
        if (!p.name) continue;
        p.nameProblem = NameRules::conflict(*p.name, entry.path, p.target, targetFSTypeName);
        // The planned target is the target's path with names appended: it lies directly in the
        // target when exactly one name was.
        p.direct = !p.nameProblem && p.target.components().size() == target.components().size() + 1;
        if (p.direct) p.group = tables.add(folded(*p.name));
    }
    // The taken listing's examinations ran while the names above were worked out.
    if (taken && !failure) taken->settle();
    if (!taken) {
        auto listing = TreeWalker::listing(target, fs.list(target), [&](FileItem&& item) { keep(tables, std::move(item)); });
        if (listing)
            tables.sortShared();
        else
            failure = std::move(listing.error());
    }
    if (failure) {
        if (isCancellation(*failure)) return std::unexpected(std::move(*failure));
        return std::unexpected(PreflightError::targetUnreadable(target));
    }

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

        PreflightNameGroup& group = tables.groups[p.group];
        const std::string& key = group.key;
        const auto probedAs = [&](const std::string& free) {
            if (!group.probed) group.probed = free;
        };
        if (target.isLocal()) {
            auto taken = [&] {
                if (auto holder = tables.reservedNames.find(key); holder != tables.reservedNames.end())
                    conflict(ConflictKind::sourceInternalCollision, entry, t, holder->second.posix());
                else
                    report.conflicts.push_back(classify(entry, *name, group, std::move(t), tables));
            };
            if (listingDecides && !folderTakesEntries && !folderProbed && name->size() <= kNameMax &&
                tables.onDisk(group, *name)) {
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
                if (tables.onDisk(group, *name)) {
                    taken();
                    continue;
                }
                tables.claimed.insert(*name);
                probedAs(*name);
                continue;
            }
            auto created = reservations ? reservations->createProbe(t, fs) : fs.createExclusive(t);
            if (created) {
                probes.push_back({*name, t, created->identity});
                probedAs(*name);
                tables.claimed.insert(*name);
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
        if (group.probed) {
            conflict(ConflictKind::sourceInternalCollision, entry, t, *group.probed);
            continue;
        }
        if (group.count == 0) {
            probedAs(*name);
            continue;
        }
        if (tables.listedAs(group, *name)) {
            report.conflicts.push_back(classify(entry, *name, group, std::move(t), tables));
            continue;
        }
        auto found = lookUp(t, fs);
        if (!found) return fail(std::move(found.error()));
        switch (found->kind) {
        case LookUpOutcome::Kind::absent: probedAs(*name); break;
        case LookUpOutcome::Kind::present:
            report.conflicts.push_back(classify(entry, *name, group, std::move(t), tables));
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
