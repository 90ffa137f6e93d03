// The store's side of a sync: choosing the rows, the preview completed with undo tiers and the
// bytes that pass through this machine, the caller's confirmation and run, and writing the
// per-row results back as sync marks, incomplete bundles, open rows and re-evaluated rows.
//
// Every wait runs on a worker or in the caller's callbacks and continues on the main thread,
// where it first checks that the store still exists. `isSyncing` is cleared on every way out.

#include "Commands/Compare/CompareStore.h"

#include "Commands/Compare/SyncPlanner.h"
#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/CompareEngine/CompareRules.h"
#include "Commands/CompareEngine/FolderComparer.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/NamePattern.h"
#include "FileKitCore/TimestampRule.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Undo/UndoPlanner.h"

namespace zorvik::commands {

using filekitcore::FSCapabilities;
using filekitcore::FSPath;
using Path = std::vector<std::string>;

struct CompareStore::SyncState {
    IDSet marked;
    fileops::UndoPolicy undoPolicy = fileops::UndoPolicy::capture();
    SyncConfirm confirm;
    SyncRun run;
    std::function<void(SyncResult)> done;
    std::set<CompareSide> protectedSides;
    std::vector<CompareRow> rows;
    SyncPreview preview;
    std::vector<SyncPlan> plans;
    std::unordered_map<CompareRowID, CompareSyncMark> remembered;
};

namespace {

bool strictlyInside(const Path& path, const Path& folder) {
    if (folder.size() >= path.size()) return false;
    return CompareRelativePathEqual{}(Path(path.begin(), path.begin() + static_cast<long>(folder.size())), folder);
}

std::string foldedPath(const Path& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += '/';
        out += filekitcore::NamePattern::foldCaseAndDiacritics(path[i]);
    }
    return out;
}

}  // namespace

std::optional<CompareSyncMark> CompareStore::syncMark(const CompareRowID& id) const {
    auto it = syncMarks_.find(id);
    if (it == syncMarks_.end()) return std::nullopt;
    return it->second;
}

std::function<bool(const CompareRow&)> CompareStore::syncSelection(const IDSet& marked, bool directed) const {
    const std::string search =
        searchText_.empty() ? std::string() : filekitcore::NamePattern::foldCaseAndDiacritics(searchText_);
    auto passes = [this, search, directed](const CompareRow& row) {
        if (row.isFolder && !row.isBundle && foldersWithChildren_.contains(row.relativePath)) return false;
        if (directed && !CompareRules::mayHaveDirection(row)) return false;
        if (!CompareFilterRules::accepts(filter_, row.state)) return false;
        return search.empty() || foldedPath(row.relativePath).find(search) != std::string::npos;
    };
    std::vector<Path> markedFolders;
    for (const CompareRowID& id : marked)
        if (const CompareRow* found = findRow(id); found != nullptr && found->isFolder)
            markedFolders.push_back(found->relativePath);
    return [marked, markedFolders = std::move(markedFolders), passes](const CompareRow& row) {
        if (marked.empty()) return passes(row);
        if (marked.contains(row.id)) return true;
        if (markedFolders.empty() || !passes(row)) return false;
        for (const Path& folder : markedFolders)
            if (folder.size() < row.relativePath.size() && strictlyInside(row.relativePath, folder)) return true;
        return false;
    };
}

std::vector<CompareRow> CompareStore::syncInput(const IDSet& marked) const {
    const auto selected = syncSelection(marked, true);
    std::vector<CompareRow> out = rows_;
    for (CompareRow& row : out) {
        if (!selected(row)) {
            row.direction = std::nullopt;
        } else if (row.direction && *row.direction != CompareDirection::undecided && !isFullyCompared(row)) {
            row.direction = CompareDirection::undecided;
        }
    }
    return out;
}

std::int64_t CompareStore::syncByHand(const IDSet& marked) const {
    const auto selected = syncSelection(marked, false);
    return std::ranges::count_if(rows_, [&](const CompareRow& row) {
        using Kind = CompareState::Kind;
        const bool differs = row.state.is(Kind::different) || row.state.is(Kind::probablySame) ||
                             row.state.is(Kind::kindMismatch) || row.state.is(Kind::nameConflict);
        return differs && !(row.isFolder && hasChildRows(row.relativePath)) && !CompareRules::mayHaveDirection(row) &&
               selected(row);
    });
}

void CompareStore::sync(const IDSet& marked, fileops::UndoPolicy undoPolicy, SyncConfirm confirm, SyncRun run,
                        std::function<void(SyncResult)> done) {
    if (isSyncing_ || isRunning_) {
        if (done) done(SyncResult::notStarted());
        return;
    }
    setSyncing(true);
    auto state = std::make_shared<SyncState>();
    state->marked = marked;
    state->undoPolicy = undoPolicy;
    state->confirm = std::move(confirm);
    state->run = std::move(run);
    state->done = std::move(done);
    state->protectedSides = protectedSides();
    auto finish = [](const std::shared_ptr<SyncState>& s, CompareStore* store, SyncResult result) {
        if (store != nullptr) store->setSyncing(false);
        if (auto d = std::exchange(s->done, {})) d(result);
    };
    if (state->protectedSides.contains(CompareSide::left) && state->protectedSides.contains(CompareSide::right))
        return finish(state, this, SyncResult::writeProtected());
    state->rows = syncInput(marked);

    struct Probed {
        filekitcore::TimestampRule rule = filekitcore::TimestampRule::compareLocal();
        FSCapabilities left;
        FSCapabilities right;
    };
    std::weak_ptr<CompareStore> weak = weak_from_this();
    filekitcore::WorkerPool::general().submit([weak, main = main_, fs = fileSystem_, left = left_, right = right_,
                                               volumes = volumes_, state, finish] {
        Probed probed;
        probed.rule = FolderComparer::timestampRule(left, right, volumes.get(), {});
        probed.left = fileops::Planner::targetCapabilities(left, *fs);
        probed.right = fileops::Planner::targetCapabilities(right, *fs);
        main->post([weak, state, probed, finish] {
            auto store = weak.lock();
            if (!store) return finish(state, nullptr, SyncResult::notStarted());
            std::set<CompareSide> canReplace;
            if (probed.left.atomicReplace) canReplace.insert(CompareSide::left);
            if (probed.right.atomicReplace) canReplace.insert(CompareSide::right);
            state->preview = SyncPlanner::preview(state->rows, probed.rule, canReplace, store->options_,
                                                  state->protectedSides, store->archiveSides());
            state->preview.byHand = store->syncByHand(state->marked);
            if (state->preview.isEmpty())
                return finish(state, store.get(),
                              state->preview.protectedUntouched > 0 ? SyncResult::writeProtected()
                                                                    : SyncResult::nothingToSync());
            state->plans = SyncPlanner::directedPlans(state->rows, store->left_, store->right_, canReplace,
                                                      store->options_, state->protectedSides);
            // The undo tier of each plan under its target's capabilities; a later plan for the
            // same side replaces the earlier tier.
            for (const SyncPlan& plan : state->plans) {
                const FSCapabilities& caps = plan.target == CompareSide::left ? probed.left : probed.right;
                const auto tier = fileops::UndoPlanner::tier(plan.plan, caps, state->undoPolicy);
                (plan.target == CompareSide::right ? state->preview.undoTierToRight : state->preview.undoTierToLeft) =
                    tier;
            }
            store->throughMacBytes(state->preview, [weak, state, finish](std::optional<std::int64_t> bytes) {
                auto store = weak.lock();
                if (!store) return finish(state, nullptr, SyncResult::notStarted());
                state->preview.throughMacBytes = bytes;
                store->confirmAndRun(state);
            });
        });
    });
}

void CompareStore::confirmAndRun(const std::shared_ptr<SyncState>& state) {
    std::weak_ptr<CompareStore> weak = weak_from_this();
    auto finish = [](const std::shared_ptr<SyncState>& s, CompareStore* store, SyncResult result) {
        if (store != nullptr) store->setSyncing(false);
        if (auto d = std::exchange(s->done, {})) d(result);
    };
    if (!state->confirm) return finish(state, this, SyncResult::cancelled());
    state->confirm(state->preview, [weak, state, finish](bool go) {
        auto store = weak.lock();
        if (!store) return finish(state, nullptr, SyncResult::notStarted());
        if (!go) return finish(state, store.get(), SyncResult::cancelled());
        for (const CompareRowID& id : state->preview.files) {
            auto it = store->syncMarks_.find(id);
            if (it == store->syncMarks_.end()) continue;
            state->remembered.insert_or_assign(id, it->second);
            store->syncMarks_.erase(it);
            store->observers_.syncMarks.notify();
        }
        if (!state->run) {
            store->restoreMarks(state);
            return finish(state, store.get(), SyncResult::notStarted());
        }
        state->run(state->plans, [weak, state, finish](std::optional<std::vector<SyncRowResult>> results) {
            auto store = weak.lock();
            if (!store) return finish(state, nullptr, SyncResult::notStarted());
            if (!results) {
                store->restoreMarks(state);
                return finish(state, store.get(), SyncResult::notStarted());
            }
            store->applyResults(*results, [weak, state, finish](SyncResult result) {
                auto store = weak.lock();
                finish(state, store.get(), result);
            });
        });
    });
}

void CompareStore::restoreMarks(const std::shared_ptr<SyncState>& state) {
    for (auto& [id, mark] : state->remembered) {
        syncMarks_.insert_or_assign(id, mark);
        observers_.syncMarks.notify();
    }
}

const CompareRow* CompareStore::enclosingBundle(const CompareRow& row) const {
    if (row.relativePath.size() < 2) return nullptr;
    Path path = row.relativePath;
    while (path.size() > 1) {
        path.pop_back();
        if (const CompareRow* found = findRow(CompareRowID{path, 0}); found != nullptr && found->isBundle) return found;
    }
    return nullptr;
}

void CompareStore::applyResults(const std::vector<SyncRowResult>& results, std::function<void(SyncResult)> done) {
    using Kind = SyncRowResult::Outcome::Kind;
    std::int64_t doneCount = 0;
    std::int64_t changed = 0;
    std::int64_t failed = 0;
    std::int64_t notRun = 0;
    IDSet written;
    IDSet incomplete;
    std::vector<CompareRowID> writtenOrder;
    auto addWritten = [&](const CompareRowID& id) {
        if (written.insert(id).second) writtenOrder.push_back(id);
    };
    for (const SyncRowResult& result : results) {
        const CompareRowID id{result.relativePath, 0};
        const CompareRow* found = findRow(id);
        if (found == nullptr) continue;
        const CompareRow row = *found;
        const bool counts = !(row.isFolder && foldersWithChildren_.contains(row.relativePath));
        const CompareRow* bundle = row.insideBundle ? enclosingBundle(row) : nullptr;
        if (result.outcome.kind == Kind::done) {
            if (counts) ++doneCount;
            addWritten(id);
            if (bundle != nullptr) addWritten(bundle->id);
            continue;
        }
        if (row.isBundle) incomplete.insert(id);
        if (bundle != nullptr) incomplete.insert(bundle->id);
        switch (result.outcome.kind) {
            case Kind::failed:
                if (counts) ++failed;
                syncMarks_.insert_or_assign(id, CompareSyncMark::failed(result.outcome.errnoValue));
                observers_.syncMarks.notify();
                break;
            case Kind::changedSinceCompare:
                if (counts) ++changed;
                syncMarks_.insert_or_assign(id, CompareSyncMark::changedSinceCompare());
                observers_.syncMarks.notify();
                break;
            case Kind::notRun:
                if (counts) ++notRun;
                break;
            case Kind::done:
                break;
        }
    }
    std::erase_if(writtenOrder, [&](const CompareRowID& id) { return syncMarks_.contains(id); });
    for (const CompareRowID& id : incomplete) {
        syncMarks_.insert_or_assign(id, CompareSyncMark::incompleteBundle());
        observers_.syncMarks.notify();
    }
    std::vector<CompareRow> copies;
    for (const CompareRowID& id : incomplete)
        if (const CompareRow* found = findRow(id)) copies.push_back(*found);

    std::weak_ptr<CompareStore> weak = weak_from_this();
    reevaluate(std::move(writtenOrder), false,
               [weak, copies = std::move(copies), incomplete, notRun, result = SyncResult::finished(doneCount, changed, failed),
                done = std::move(done)] {
                   auto store = weak.lock();
                   if (store) {
                       for (const CompareRow& copy : copies) {
                           auto it = store->index_.find(copy.id);
                           if (it == store->index_.end()) continue;
                           store->rows_[it->second] = copy;
                           store->observers_.rows.notify();
                           ++store->rowsRevision_;
                           store->invalidateStructure();
                       }
                       store->setLastSyncOpenRows(notRun);
                       store->setLastSyncIncompleteBundles(incomplete);
                       store->advanceDisplayTick();
                   }
                   done(result);
               });
}

void CompareStore::throughMacBytes(const SyncPreview& preview, std::function<void(std::optional<std::int64_t>)> done) {
    if (!archive_) return done(std::nullopt);
    struct Pair {
        filekitcore::ArchiveID archive;
        FSPath otherRoot;
        std::int64_t bytes;
    };
    std::vector<Pair> pairs;
    auto consider = [&](const FSPath& root, const FSPath& other, const SyncSide& side) {
        const filekitcore::ArchiveID* id = root.endpoint().archiveID();
        if (id == nullptr || side.isEmpty()) return;
        pairs.push_back(Pair{*id, other, side.bytes});
    };
    consider(left_, right_, preview.toRight);
    consider(right_, left_, preview.toLeft);
    if (pairs.empty()) return done(std::nullopt);
    filekitcore::WorkerPool::general().submit(
        [main = main_, archive = archive_, pairs = std::move(pairs), done = std::move(done)]() mutable {
            std::optional<std::int64_t> bytes;
            for (const Pair& pair : pairs) {
                const std::optional<FSPath> origin = archive->outermostOrigin(pair.archive);
                if (!origin || origin->endpoint().kind() != filekitcore::FSEndpoint::Kind::sftp) continue;
                if (origin->endpoint() == pair.otherRoot.endpoint()) {
                    bytes = pair.bytes;
                    break;
                }
            }
            main->post([bytes, done = std::move(done)] { done(bytes); });
        });
}

}  // namespace zorvik::commands
