#include "FileOps/Planning/CloneDecision.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/HashCombine.h"
#include "LocalFS/VolumeMemo.h"

#include <optional>
#include <unordered_map>

namespace zorvik::fileops {

using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSPath;

namespace {

// The key of the per-call cache: the source's folder and the nearest existing target folder.
struct PlannedPair {
    FSPath sourceFolder;
    FSPath ancestor;
    bool operator==(const PlannedPair&) const = default;
};

struct PlannedPairHash {
    std::size_t operator()(const PlannedPair& pair) const noexcept {
        std::size_t h = 0;
        filekitcore::hashField(h, pair.sourceFolder);
        filekitcore::hashField(h, pair.ancestor);
        return h;
    }
};

// `path` names an entry directly inside `folder`.
bool isChildOf(const FSPath& path, const FSPath& folder) {
    return path.components().size() == folder.components().size() + 1 && path.isDescendant(folder, false);
}

bool clonesByAction(const PlannedAction& action) {
    switch (action.form()) {
        case PlannedAction::Form::copyFile:
            return true;
        case PlannedAction::Form::move:
            // Of the moves, only those that replace their target are made through a clone.
            return action.mode() == filekitcore::CommitMode::overwrite;
        default:
            return false;
    }
}

}  // namespace

bool CloneDecision::pairClones(const FSPath& source, const FSPath& folder, FileSystem& fs) {
    if (!source.isLocal() || !folder.isLocal()) return false;
    auto caps = fs.capabilities(source, folder);
    return caps && caps->probed && caps->clone && caps->isLocalMount;
}

bool CloneDecision::shouldClone(const FSPath& source, const FSPath& existingTargetAncestor, FileKind kind,
                                bool isDataless, FileSystem& fs) {
    if (kind != FileKind::file || isDataless) return false;
    return pairClones(source, existingTargetAncestor, fs);
}

std::optional<FSPath> CloneDecision::nearestFolder(const FSPath& target, const std::unordered_set<FSPath>& created) {
    for (auto folder = target.parent(); folder; folder = folder->parent())
        if (!created.contains(*folder)) return folder;
    return std::nullopt;
}

bool CloneDecision::shouldClone(const PlannedEntry& row, FileSystem& fs) {
    auto parent = row.target.parent();
    if (!parent) return false;
    // Within a job the answer is the same for every file of one source folder into one target
    // folder, as for the planned clones: the job's memo asks the volumes once per pair.
    const auto memo = localfs::VolumeMemo::current();
    const auto sourceFolder = row.source.path.parent();
    const bool clones = memo && sourceFolder
                            ? memo->pairClones(*sourceFolder, *parent,
                                               [&] { return pairClones(row.source.path, *parent, fs); })
                            : pairClones(row.source.path, *parent, fs);
    if (!clones) return false;
    auto item = fs.stat(row.source.path);
    return item && item->kind == FileKind::file && !item->isDataless();
}

RowIndices CloneDecision::plannedClones(const OperationPlan& plan, FileSystem& fs) {
    RowIndices result;
    if (plan.operation != OperationKind::copy && plan.operation != OperationKind::move) return result;
    std::unordered_set<FSPath> created;
    for (const PlannedEntry& row : plan.entries)
        if (row.action.form() == PlannedAction::Form::makeDirectory) created.insert(row.target);

    std::unordered_map<PlannedPair, bool, PlannedPairHash> cache;
    // The rows of one folder follow each other: a row from the previous row's source folder into
    // its target folder has the same pair, and takes its answer without looking the pair up.
    struct Previous {
        FSPath sourceFolder;
        FSPath targetFolder;
        bool clones = false;
    };
    std::optional<Previous> previous;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& row = plan.entries[i];
        if (!clonesByAction(row.action)) continue;
        const auto& item = row.source.item;
        if (item.kind != FileKind::file || item.isDataless()) continue;
        if (!row.source.path.isLocal() || !row.target.isLocal()) continue;
        if (previous && isChildOf(row.source.path, previous->sourceFolder) &&
            isChildOf(row.target, previous->targetFolder)) {
            if (previous->clones) result.insert(i);
            continue;
        }
        auto sourceFolder = row.source.path.parent();
        if (!sourceFolder) continue;
        auto targetFolder = row.target.parent();
        auto ancestor = nearestFolder(row.target, created);
        if (!ancestor || !targetFolder) continue;
        PlannedPair pair{*sourceFolder, std::move(*ancestor)};
        auto cached = cache.find(pair);
        if (cached == cache.end()) {
            const bool clones = shouldClone(row.source.path, pair.ancestor, FileKind::file, false, fs);
            cached = cache.emplace(std::move(pair), clones).first;
        }
        previous = Previous{std::move(*sourceFolder), std::move(*targetFolder), cached->second};
        if (cached->second) result.insert(i);
    }
    return result;
}

}  // namespace zorvik::fileops
