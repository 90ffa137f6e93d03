#include "Commands/Compare/SyncPlanner.h"

#include "FileKitCore/Text/EntryNameRules.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;
using fileops::EntryExpectation;
using fileops::FileFingerprint;
using fileops::FolderStamp;
using fileops::PlannedAction;
using fileops::PlannedEntry;
using Path = std::vector<std::string>;

namespace {

enum class Way : std::uint8_t { toRight, toLeft };

CompareSide sourceSide(Way way) { return way == Way::toRight ? CompareSide::left : CompareSide::right; }
CompareSide targetSide(Way way) { return way == Way::toRight ? CompareSide::right : CompareSide::left; }

const std::optional<FileItem>& itemOn(const CompareRow& row, CompareSide side) {
    return side == CompareSide::left ? row.left : row.right;
}

struct Piece {
    const CompareRow* row = nullptr;
    bool overwrite = false;
    bool unsupported = false;
};

struct Collected {
    std::vector<Piece> toRight;
    std::vector<Piece> toLeft;
    std::int64_t skipped = 0;
    std::int64_t protectedCount = 0;

    std::vector<Piece>& pieces(Way way) { return way == Way::toRight ? toRight : toLeft; }
};

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

Path prefixOf(const Path& path, std::size_t count) { return Path(path.begin(), path.begin() + static_cast<long>(count)); }

bool hasInternalComponent(const Path& path) {
    return std::ranges::any_of(path, [](const std::string& c) { return filekitcore::EntryNameRules::isInternalName(c); });
}

bool strictlyBelow(const Path& path, const Path& folder) {
    return path.size() > folder.size() && std::equal(folder.begin(), folder.end(), path.begin());
}

bool beyondDepth(const CompareRow& row, const CompareOptions& options) {
    return !options.recursive ||
           (options.maxDepth && static_cast<std::int64_t>(row.relativePath.size()) >= *options.maxDepth);
}

bool unusableSource(const std::optional<FileItem>& source) {
    return !source || source->kind == FileKind::other || source->isDataless();
}

// The contents of a one-sided bundle, all or nothing; none when one of them cannot be copied.
std::optional<std::vector<Piece>> bundleContents(const CompareRow& bundle, Way way, const std::vector<CompareRow>& rows,
                                                 const CompareOptions& options, const std::set<Path>& parents) {
    const CompareState::Kind wanted = way == Way::toRight ? CompareState::Kind::onlyLeft : CompareState::Kind::onlyRight;
    std::vector<Piece> pieces;
    for (const CompareRow& row : rows) {
        if (row.id.variant != 0 || !strictlyBelow(row.relativePath, bundle.relativePath)) continue;
        if (hasInternalComponent(row.relativePath)) continue;
        if (!row.state.is(wanted)) return std::nullopt;
        if (unusableSource(itemOn(row, sourceSide(way)))) return std::nullopt;
        if (parents.contains(row.relativePath)) {
            if (row.isFolder) continue;
        } else if (row.isFolder && beyondDepth(row, options)) {
            return std::nullopt;
        }
        pieces.push_back(Piece{&row, false, false});
    }
    return pieces;
}

Collected collect(const std::vector<CompareRow>& rows, const SyncPlanner::Sides& canReplace,
                  const CompareOptions& options, const SyncPlanner::Sides& protectedSides) {
    std::set<Path> parents;
    for (const CompareRow& row : rows)
        if (row.relativePath.size() >= 2) parents.insert(prefixOf(row.relativePath, row.relativePath.size() - 1));

    Collected out;
    auto add = [&](std::vector<Piece> pieces, Way way) {
        if (protectedSides.contains(targetSide(way))) {
            out.protectedCount += static_cast<std::int64_t>(pieces.size());
            return;
        }
        auto& list = out.pieces(way);
        list.insert(list.end(), pieces.begin(), pieces.end());
    };

    using K = CompareState::Kind;
    for (const CompareRow& row : rows) {
        if (row.id.variant != 0 || row.insideBundle || hasInternalComponent(row.relativePath)) continue;
        if (row.isFolder && !row.isBundle && parents.contains(row.relativePath)) continue;
        if (!row.direction) continue;
        if (*row.direction == CompareDirection::undecided) {
            ++out.skipped;
            continue;
        }
        const Way way = *row.direction == CompareDirection::toRight ? Way::toRight : Way::toLeft;
        const auto& source = itemOn(row, sourceSide(way));
        const auto& target = itemOn(row, targetSide(way));
        if (row.state.is(K::different) || row.state.is(K::probablySame)) {
            if (row.isFolder || row.isBundle) continue;
            if (!source || !target || source->kind != FileKind::file || target->kind != FileKind::file) continue;
            if (source->isDataless()) {
                ++out.skipped;
                continue;
            }
            add({Piece{&row, true, !canReplace.contains(targetSide(way))}}, way);
            continue;
        }
        if (!row.state.is(K::onlyLeft) && !row.state.is(K::onlyRight)) continue;
        if ((row.state.is(K::onlyLeft) && way == Way::toLeft) || (row.state.is(K::onlyRight) && way == Way::toRight))
            continue;
        if (!source || source->kind == FileKind::other) continue;
        if (source->isDataless()) {
            ++out.skipped;
            continue;
        }
        if (!row.isFolder) {
            add({Piece{&row, false, false}}, way);
            continue;
        }
        if (beyondDepth(row, options)) {
            ++out.skipped;
            continue;
        }
        if (row.isBundle && parents.contains(row.relativePath)) {
            auto contents = bundleContents(row, way, rows, options, parents);
            if (!contents || contents->empty()) {
                ++out.skipped;
                continue;
            }
            add(std::move(*contents), way);
            continue;
        }
        add({Piece{&row, false, false}}, way);
    }
    return out;
}

// Paths and folder identities on either side, spelled the way each side already spells them.
class PathBuilder {
public:
    PathBuilder(const std::vector<CompareRow>& rows, FSPath leftRoot, FSPath rightRoot)
        : leftRoot_(std::move(leftRoot)), rightRoot_(std::move(rightRoot)) {
        for (const CompareRow& row : rows)
            if (row.id.variant == 0) byPath_[row.relativePath] = &row;
    }

    const CompareRow* row(const Path& path) const {
        auto it = byPath_.find(path);
        return it == byPath_.end() ? nullptr : it->second;
    }

    FSPath path(const Path& relative, CompareSide side) const {
        FSPath out = side == CompareSide::left ? leftRoot_ : rightRoot_;
        const CompareSide other = side == CompareSide::left ? CompareSide::right : CompareSide::left;
        for (std::size_t i = 1; i <= relative.size(); ++i) {
            const CompareRow* found = row(prefixOf(relative, i));
            if (found != nullptr && itemOn(*found, side))
                out = out.appending(itemOn(*found, side)->name);
            else if (found != nullptr && itemOn(*found, other))
                out = out.appending(itemOn(*found, other)->name);
            else
                out = out.appending(relative[i - 1]);
        }
        return out;
    }

    std::vector<FolderStamp> folderStamps(const Path& relative, CompareSide side) const {
        std::vector<FolderStamp> stamps;
        if (relative.size() < 2) return stamps;
        for (std::size_t i = 1; i < relative.size(); ++i) {
            const Path prefix = prefixOf(relative, i);
            FolderStamp stamp{path(prefix, side), std::nullopt};
            if (const CompareRow* found = row(prefix); found != nullptr && itemOn(*found, side) &&
                                                        itemOn(*found, side)->id.asInode() != nullptr)
                stamp.fileID = itemOn(*found, side)->id;
            stamps.push_back(std::move(stamp));
        }
        return stamps;
    }

private:
    FSPath leftRoot_;
    FSPath rightRoot_;
    std::map<Path, const CompareRow*> byPath_;
};

PlannedEntry entryFor(const PathBuilder& paths, const Path& relative, const FileItem& source, Way way,
                      PlannedAction action, std::optional<FileFingerprint> target, bool withExpectation) {
    PlannedEntry entry;
    entry.source.item = source;
    entry.source.path = paths.path(relative, sourceSide(way));
    entry.source.relativePath = relative;
    entry.source.depth = static_cast<std::int64_t>(relative.size());
    entry.target = paths.path(relative, targetSide(way));
    entry.action = std::move(action);
    if (withExpectation)
        entry.expectation =
            EntryExpectation{FileFingerprint::of(source), std::move(target), paths.folderStamps(relative, targetSide(way))};
    return entry;
}

SyncPlan planFor(const std::vector<Piece>& pieces, Way way, const PathBuilder& paths) {
    struct FolderCreation {
        std::size_t depth;
        std::size_t order;
        PlannedEntry entry;
    };
    std::set<Path> planned;
    std::vector<FolderCreation> folders;
    std::vector<PlannedEntry> files;
    std::int64_t bytes = 0;
    const CompareSide from = sourceSide(way);
    const CompareSide to = targetSide(way);

    auto createFolder = [&](const Path& relative, const FileItem& source) {
        folders.push_back(FolderCreation{relative.size(), folders.size(),
                                         entryFor(paths, relative, source, way, PlannedAction::makeDirectory(),
                                                  std::nullopt, true)});
    };

    for (const Piece& piece : pieces) {
        const CompareRow& row = *piece.row;
        for (std::size_t i = 1; i < row.relativePath.size(); ++i) {
            const Path prefix = prefixOf(row.relativePath, i);
            const CompareRow* folder = paths.row(prefix);
            if (folder == nullptr || itemOn(*folder, to)) continue;
            if (planned.insert(prefix).second && itemOn(*folder, from)) createFolder(prefix, *itemOn(*folder, from));
        }
        const auto& source = itemOn(row, from);
        if (!source) continue;
        if (row.isFolder) {
            if (planned.insert(row.relativePath).second) createFolder(row.relativePath, *source);
            continue;
        }
        PlannedEntry entry;
        if (piece.unsupported) {
            entry = entryFor(paths, row.relativePath, *source, way,
                             PlannedAction::skip(fileops::SkipReason::overwriteUnsupported()), std::nullopt, false);
        } else if (piece.overwrite) {
            const auto& target = itemOn(row, to);
            entry = entryFor(paths, row.relativePath, *source, way,
                             PlannedAction::copyFile(filekitcore::CommitMode::overwrite),
                             target ? std::optional(FileFingerprint::of(*target)) : std::nullopt, target.has_value());
        } else if (source->kind == FileKind::symlink) {
            entry = entryFor(paths, row.relativePath, *source, way, PlannedAction::copySymlink(), std::nullopt, true);
        } else {
            entry = entryFor(paths, row.relativePath, *source, way,
                             PlannedAction::copyFile(filekitcore::CommitMode::create), std::nullopt, true);
        }
        if (entry.action.form() != PlannedAction::Form::skip && source->kind == FileKind::file)
            bytes = saturatingAdd(bytes, source->logicalSize);
        files.push_back(std::move(entry));
    }
    std::ranges::stable_sort(folders, [](const FolderCreation& a, const FolderCreation& b) {
        return a.depth != b.depth ? a.depth < b.depth : a.order < b.order;
    });

    fileops::OperationPlan plan;
    plan.entries.reserve(folders.size() + files.size());
    for (auto& folder : folders) plan.entries.push_back(std::move(folder.entry));
    for (auto& file : files) plan.entries.push_back(std::move(file));
    plan.operation = fileops::OperationKind::copy;
    plan.report.requiredBytes = bytes;
    plan.isSync = true;
    const auto rows = static_cast<std::int64_t>(std::ranges::count_if(pieces, [](const Piece& p) { return !p.unsupported; }));
    return SyncPlan::make(to, std::move(plan), rows);
}

}  // namespace

std::vector<SyncPlan> SyncPlanner::directedPlans(const std::vector<CompareRow>& rows, const FSPath& leftRoot,
                                                 const FSPath& rightRoot, const Sides& canReplace,
                                                 const CompareOptions& options, const Sides& protectedSides) {
    Collected collected = collect(rows, canReplace, options, protectedSides);
    const PathBuilder paths(rows, leftRoot, rightRoot);
    std::vector<SyncPlan> out;
    for (Way way : {Way::toRight, Way::toLeft})
        if (!collected.pieces(way).empty()) out.push_back(planFor(collected.pieces(way), way, paths));
    return out;
}

std::vector<fileops::OperationPlan> SyncPlanner::plans(const std::vector<CompareRow>& rows, const FSPath& leftRoot,
                                                       const FSPath& rightRoot, const Sides& canReplace,
                                                       const CompareOptions& options, const Sides& protectedSides) {
    std::vector<fileops::OperationPlan> out;
    for (auto& plan : directedPlans(rows, leftRoot, rightRoot, canReplace, options, protectedSides))
        out.push_back(std::move(plan.plan));
    return out;
}

SyncPreview SyncPlanner::preview(const std::vector<CompareRow>& rows, const filekitcore::TimestampRule& rule,
                                 const Sides& canReplace, const CompareOptions& options, const Sides& protectedSides,
                                 const Sides& archiveSides) {
    Collected collected = collect(rows, canReplace, options, protectedSides);
    SyncPreview out;
    out.untouched = collected.skipped;
    out.protectedUntouched = collected.protectedCount;
    const filekitcore::TimestampRule newer =
        rule == filekitcore::TimestampRule::compareLocal() ? filekitcore::TimestampRule::exact() : rule;
    auto onServer = [&](const std::optional<FileItem>& item, CompareSide side) {
        return item && item->id.asPathHash() != nullptr && !archiveSides.contains(side);
    };
    for (Way way : {Way::toRight, Way::toLeft}) {
        SyncSide side;
        for (const Piece& piece : collected.pieces(way)) {
            if (piece.unsupported) {
                ++out.untouched;
                continue;
            }
            const CompareRow& row = *piece.row;
            out.files.push_back(row.id);
            const auto& source = itemOn(row, sourceSide(way));
            const auto& target = itemOn(row, targetSide(way));
            if (source && source->kind == FileKind::file) side.bytes = saturatingAdd(side.bytes, source->logicalSize);
            if (!piece.overwrite) {
                ++side.newFiles;
                continue;
            }
            ++side.replaced;
            if (source && target) {
                if (newer.isStrictlyNewer(target->modified, source->modified)) ++out.replacesNewer;
                if (onServer(row.left, CompareSide::left) || onServer(row.right, CompareSide::right))
                    out.replacesOnServer = true;
            }
        }
        (way == Way::toRight ? out.toRight : out.toLeft) = side;
    }
    return out;
}

}  // namespace zorvik::commands
