// Bringing rows up to date after files were written, without a new run: the given rows are read
// again on both sides, the folders above them are rebuilt from their fresh children (deepest
// first), rows gone on both sides are dropped, and everything is written back in one main-thread
// turn. Also the filter cache: the rows the current filter shows and the count of every filter.
//
// Every wait (the time rule, a stat, a content comparison) runs on a worker and continues on the
// main thread, where it first checks that the store still exists. Positions are looked up again
// after every wait.

#include "Commands/Compare/CompareStore.h"
#include "Commands/Compare/CompareStoreCaches.h"

#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/CompareEngine/CompareRules.h"
#include "Commands/CompareEngine/FolderComparer.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/StreamingDigest.h"

#include <algorithm>
#include <map>

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::TimestampRule;
using Path = std::vector<std::string>;

// The result of reading one file row again.
struct CompareStore::Fresh {
    enum class Kind : std::uint8_t { updated, vanished, unchanged };
    Kind kind = Kind::unchanged;
    CompareRow row;
};

// The working state of one call.
struct CompareStore::Reevaluation {
    std::vector<CompareRowID> ids;
    std::size_t nextID = 0;
    bool freshDirections = false;
    TimestampRule rule = TimestampRule::compareLocal();
    std::vector<Path> folderPaths;  // in the order first met
    RelativePathSet folderSet;
    IDSet removed;
    IDSet freshlyDirected;
    std::unordered_map<CompareRowID, CompareRow> fresh;
    std::vector<CompareRow> working;
    std::map<Path, std::size_t> folderPositions;
    std::map<Path, std::vector<std::size_t>> children;  // parent path -> positions in `working`
    std::size_t nextFolder = 0;
    std::function<void()> done;

    void addFolder(const Path& path) {
        if (folderSet.insert(path).second) folderPaths.push_back(path);
    }
};

void CompareStore::reevaluate(std::vector<CompareRowID> rows, bool freshDirections, std::function<void()> done) {
    if (rows.empty()) {
        if (done) done();
        return;
    }
    auto state = std::make_shared<Reevaluation>();
    IDSet seen;
    for (auto& id : rows)
        if (seen.insert(id).second) state->ids.push_back(std::move(id));
    state->freshDirections = freshDirections;
    state->done = std::move(done);

    std::weak_ptr<CompareStore> weak = weak_from_this();
    filekitcore::WorkerPool::general().submit(
        [weak, main = main_, left = left_, right = right_, volumes = volumes_, state] {
            const TimestampRule rule = FolderComparer::timestampRule(left, right, volumes.get(), {});
            main->post([weak, state, rule] {
                auto store = weak.lock();
                if (!store) return finishGone(state);
                state->rule = rule;
                store->reevaluateNextRow(state);
            });
        });
}

void CompareStore::finishGone(const std::shared_ptr<Reevaluation>& state) {
    if (auto done = std::exchange(state->done, {})) done();
}

std::optional<CompareDirection> CompareStore::defaultDirection(const CompareRow& row, const TimestampRule& rule) const {
    return CompareRules::defaultDirection(row, rule, options_.direction, archiveSides());
}

void CompareStore::reevaluateNextRow(const std::shared_ptr<Reevaluation>& state) {
    while (state->nextID < state->ids.size()) {
        const CompareRowID id = state->ids[state->nextID++];
        const CompareRow* found = findRow(id);
        if (found == nullptr) continue;
        const CompareRow row = *found;
        for (std::size_t n = row.relativePath.size(); n-- > 1;)
            state->addFolder(Path(row.relativePath.begin(), row.relativePath.begin() + static_cast<long>(n)));
        if (row.isFolder) {
            state->addFolder(row.relativePath);
            continue;
        }
        if (row.id.variant != 0 || row.state.is(CompareState::Kind::notCompared) ||
            row.state.is(CompareState::Kind::nameConflict))
            continue;
        freshRow(row, state->rule, [weak = weak_from_this(), state, id](Fresh fresh) {
            auto store = weak.lock();
            if (!store) return finishGone(state);
            if (fresh.kind == Fresh::Kind::updated) {
                if (state->freshDirections) {
                    fresh.row.direction = store->defaultDirection(fresh.row, state->rule);
                    state->freshlyDirected.insert(id);
                }
                state->fresh.insert_or_assign(id, std::move(fresh.row));
            } else if (fresh.kind == Fresh::Kind::vanished) {
                state->removed.insert(id);
            }
            store->reevaluateNextRow(state);
        });
        return;
    }
    startFolders(state);
}

void CompareStore::freshRow(const CompareRow& row, const TimestampRule& rule, std::function<void(Fresh)> done) {
    std::weak_ptr<CompareStore> weak = weak_from_this();
    probe(CompareSide::left, row.relativePath, [weak, row, rule, done = std::move(done)](Probe left) mutable {
        auto store = weak.lock();
        if (!store) return done(Fresh{});
        store->probe(CompareSide::right, row.relativePath,
                     [weak, row, rule, left = std::move(left), done = std::move(done)](Probe right) mutable {
                         auto store = weak.lock();
                         if (!store) return done(Fresh{});
                         store->judgeRow(row, rule, left, right, std::move(done));
                     });
    });
}

void CompareStore::judgeRow(const CompareRow& row, const TimestampRule& rule, const Probe& left, const Probe& right,
                            std::function<void(Fresh)> done) {
    if (left.kind == Probe::Kind::unreadable || right.kind == Probe::Kind::unreadable) return done(Fresh{});
    if (left.kind == Probe::Kind::absent && right.kind == Probe::Kind::absent)
        return done(Fresh{Fresh::Kind::vanished, {}});
    const std::optional<FileItem> l = left.kind == Probe::Kind::present ? left.item : std::nullopt;
    const std::optional<FileItem> r = right.kind == Probe::Kind::present ? right.item : std::nullopt;

    auto build = [weak = weak_from_this(), row, rule, l, r](std::optional<bool> contentEqual) {
        CompareRow fresh;
        fresh.id = row.id;
        fresh.relativePath = row.relativePath;
        fresh.left = l;
        fresh.right = r;
        fresh.state = CompareRules::state(l, r, rule, contentEqual);
        fresh.contentChecked = contentEqual.has_value() && !(l && l->kind == FileKind::other);
        fresh.insideBundle = row.insideBundle;
        if (fresh.state == row.state) {
            fresh.direction = row.direction;
        } else if (auto store = weak.lock()) {
            fresh.direction = store->defaultDirection(fresh, rule);
        }
        return Fresh{Fresh::Kind::updated, std::move(fresh)};
    };

    const bool compareContents = options_.checkContent && l && r && l->kind == FileKind::file &&
                                 r->kind == FileKind::file && l->logicalSize == r->logicalSize && !l->isDataless() &&
                                 !r->isDataless();
    // Links and special files are judged by what they are, as the comparison judged them.
    const bool compareSpecial = l && r && l->kind == r->kind && l->kind != FileKind::file &&
                                l->kind != FileKind::directory;
    if (!compareContents && !compareSpecial) return done(build(std::nullopt));

    const filekitcore::FSPath leftPath = sidePath(CompareSide::left, row.relativePath);
    const filekitcore::FSPath rightPath = sidePath(CompareSide::right, row.relativePath);
    const bool viaArchive = archive_ && (leftPath.isArchive() || rightPath.isArchive());
    filekitcore::WorkerPool::general().submit([weak = weak_from_this(), main = main_, fs = fileSystem_,
                                               archive = viaArchive ? archive_ : nullptr, leftPath, rightPath,
                                               special = compareSpecial ? std::optional(std::pair(*l, *r)) : std::nullopt,
                                               size = l->logicalSize, build = std::move(build),
                                               done = std::move(done)]() mutable {
        std::optional<bool> contentEqual;
        if (special) {
            contentEqual = CompareSpecialEntries::equal(*fs, special->first, special->second, leftPath, rightPath);
        } else {
            std::expected<bool, filekitcore::AnyError> equal =
                archive ? archive->contentEqual(leftPath, rightPath, size, *fs, [](std::int64_t) {})
                        : filekitcore::StreamingDigest::sameContent(leftPath, rightPath, *fs, [](std::int64_t) {}, {});
            // A comparison that failed leaves the row to size and time.
            if (equal) contentEqual = *equal;
        }
        main->post([weak, contentEqual, build = std::move(build), done = std::move(done)]() mutable {
            if (!weak.lock()) return done(Fresh{});
            done(build(contentEqual));
        });
    });
}

void CompareStore::startFolders(const std::shared_ptr<Reevaluation>& state) {
    state->working = rows_;
    for (auto& [id, fresh] : state->fresh)
        if (auto it = index_.find(id); it != index_.end()) state->working[it->second] = fresh;
    std::ranges::stable_sort(state->folderPaths, [](const Path& a, const Path& b) { return a.size() > b.size(); });
    for (std::size_t i = 0; i < state->working.size(); ++i) {
        const CompareRow& row = state->working[i];
        if (row.isFolder && row.id.variant == 0) state->folderPositions[row.relativePath] = i;
        if (!row.relativePath.empty())
            state->children[Path(row.relativePath.begin(), row.relativePath.end() - 1)].push_back(i);
    }
    rebuildNextFolder(state);
}

void CompareStore::rebuildNextFolder(const std::shared_ptr<Reevaluation>& state) {
    while (state->nextFolder < state->folderPaths.size()) {
        const Path path = state->folderPaths[state->nextFolder++];
        auto at = state->folderPositions.find(path);
        if (at == state->folderPositions.end()) continue;
        const std::size_t position = at->second;
        if (state->working[position].state.is(CompareState::Kind::notCompared)) continue;
        std::weak_ptr<CompareStore> weak = weak_from_this();
        probe(CompareSide::left, path, [weak, state, path, position](Probe left) mutable {
            auto store = weak.lock();
            if (!store) return finishGone(state);
            store->probe(CompareSide::right, path,
                         [weak, state, position, left = std::move(left)](Probe right) mutable {
                             auto store = weak.lock();
                             if (!store) return finishGone(state);
                             store->rebuildFolder(state, position, left, right);
                             store->rebuildNextFolder(state);
                         });
        });
        return;
    }
    writeBack(state);
}

void CompareStore::rebuildFolder(const std::shared_ptr<Reevaluation>& state, std::size_t position, const Probe& left,
                                 const Probe& right) {
    using K = CompareState::Kind;
    const CompareRow folder = state->working[position];
    if (left.kind == Probe::Kind::unreadable || right.kind == Probe::Kind::unreadable) return;
    const bool hasLeft = left.kind == Probe::Kind::present;
    const bool hasRight = right.kind == Probe::Kind::present;
    if (!hasLeft && !hasRight) {
        state->removed.insert(folder.id);
        return;
    }
    CompareState verdict = hasLeft && hasRight ? CompareState::same()
                           : hasLeft          ? CompareState::onlyLeft()
                                              : CompareState::onlyRight();
    if (hasLeft && hasRight) {
        if (auto kids = state->children.find(folder.relativePath); kids != state->children.end()) {
            for (std::size_t p : kids->second) {
                const CompareRow& child = state->working[p];
                if (state->removed.contains(child.id)) continue;
                if (child.state == CompareState::notCompared(CompareSkipReason::depthLimit)) {
                    if (verdict.is(K::same)) verdict = child.state;
                } else if (!child.state.is(K::same)) {
                    verdict = CompareState::different();
                    break;
                }
            }
        }
    }
    bool hidden = false;
    if (folder.hiddenNotCopied ||
        (hasLeft && hasRight && folder.hasUnlistedEntries && (folder.state.is(K::onlyLeft) || folder.state.is(K::onlyRight)))) {
        hidden = true;
        if (verdict.is(K::same)) verdict = CompareState::different();
    }
    CompareRow rebuilt;
    rebuilt.id = folder.id;
    rebuilt.relativePath = folder.relativePath;
    rebuilt.left = hasLeft ? left.item : std::nullopt;
    rebuilt.right = hasRight ? right.item : std::nullopt;
    rebuilt.state = verdict;
    rebuilt.isFolder = true;
    rebuilt.isBundle = folder.isBundle;
    rebuilt.insideBundle = folder.insideBundle;
    rebuilt.wasEntered = folder.wasEntered;
    rebuilt.hasUnlistedEntries = folder.hasUnlistedEntries;
    rebuilt.hiddenNotCopied = hidden;
    rebuilt.direction = verdict == folder.state ? folder.direction : defaultDirection(rebuilt, state->rule);
    state->working[position] = rebuilt;
    state->fresh.insert_or_assign(folder.id, std::move(rebuilt));
}

void CompareStore::writeBack(const std::shared_ptr<Reevaluation>& state) {
    for (auto& [id, fresh] : state->fresh) {
        auto it = index_.find(id);
        if (it == index_.end()) continue;
        const CompareRow& old = rows_[it->second];
        if (fresh.state == old.state && !state->freshlyDirected.contains(id)) fresh.direction = old.direction;
        rows_[it->second] = std::move(fresh);
        observers_.rows.notify();
    }
    std::erase_if(rows_, [&](const CompareRow& row) { return state->removed.contains(row.id); });
    observers_.rows.notify();
    rebuildIndex();
    IDSet marked = markedIDs_;
    for (const CompareRowID& id : state->removed) marked.erase(id);
    markedIDs_ = std::move(marked);
    observers_.markedIDs.notify();
    if (cursorID_ && state->removed.contains(*cursorID_)) setCursorID(std::nullopt);
    if (detailRowID_ && state->removed.contains(*detailRowID_)) setDetailRowID(std::nullopt);
    ++rowsRevision_;
    invalidateStructure();
    if (auto done = std::exchange(state->done, {})) done();
}

// MARK: Filter cache

const CompareStore::FilterCache& CompareStore::refreshedCache() const {
    if (filterCache_ && filterCache_->revision == rowsRevision_ && filterCache_->filter == filter_) return *filterCache_;
    auto cache = std::make_unique<FilterCache>();
    cache->revision = rowsRevision_;
    cache->filter = filter_;
    for (CompareFilter f : allCompareFilters) cache->counts[f] = 0;
    std::vector<bool> shown(rows_.size(), false);
    IDSet shownFolders;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const CompareRow& row = rows_[i];
        if (row.isFolder && foldersWithChildren_.contains(row.relativePath)) continue;
        for (CompareFilter f : allCompareFilters)
            if (CompareFilterRules::accepts(f, row.state)) ++cache->counts[f];
        if (!CompareFilterRules::accepts(filter_, row.state)) continue;
        shown[i] = true;
        Path path = row.relativePath;
        while (path.size() >= 2) {
            path.pop_back();
            if (!shownFolders.insert(CompareRowID{path, 0}).second) break;
        }
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const CompareRow& row = rows_[i];
        if (shown[i] || (row.isFolder && row.id.variant == 0 && shownFolders.contains(row.id)))
            cache->visible.push_back(row);
    }
    filterCache_ = std::move(cache);
    return *filterCache_;
}

const std::vector<CompareRow>& CompareStore::visibleRows() const { return refreshedCache().visible; }

const std::map<CompareFilter, std::int64_t>& CompareStore::counts() const { return refreshedCache().counts; }

}  // namespace zorvik::commands
