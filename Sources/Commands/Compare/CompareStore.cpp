#include "Commands/Compare/CompareStore.h"
#include "Commands/Compare/CompareStoreCaches.h"

#include "Commands/Compare/CompareCommandState.h"
#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/CompareEngine/CompareRules.h"
#include "Commands/CompareEngine/FolderComparer.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/HashCombine.h"

#include <pthread.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::FSPath;
using filekitcore::TaskContext;

std::size_t CompareRelativePathHash::operator()(const std::vector<std::string>& path) const noexcept {
    std::size_t h = path.size();
    for (const auto& c : path) filekitcore::hashCombine(h, std::hash<std::string>{}(c));
    return h;
}

bool CompareRelativePathEqual::operator()(const std::vector<std::string>& a,
                                          const std::vector<std::string>& b) const noexcept {
    return a == b;
}

namespace {

// What a runner that threw instead of failing reports: an error without an errno.
struct RunnerFault final : filekitcore::ErrorOf<RunnerFault> {
    std::string describe() const override { return "compare runner threw"; }
    bool operator==(const RunnerFault&) const { return true; }
};

template <class T>
void assign(T& field, const T& value, const filekitcore::Observable<>& observers) {
    if (field == value) return;
    field = value;
    observers.notify();
}

std::vector<std::string> parentPath(const std::vector<std::string>& path) {
    return std::vector<std::string>(path.begin(), path.end() - 1);
}

}  // namespace

// The engine's thread and the context that stops it. The thread is joined on the main thread by
// the step that settles the run, which it posts as its last act.
struct CompareStore::EngineRun {
    TaskContext context = TaskContext::makeRoot();
    std::thread thread;

    void join() {
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    ~EngineRun() {
        if (thread.joinable()) thread.detach();  // its queue was dropped without running the settle step
    }
};

std::shared_ptr<CompareStore> CompareStore::make(Setup setup) {
    return std::shared_ptr<CompareStore>(new CompareStore(std::move(setup)));
}

CompareStore::CompareStore(Setup setup)
    : left_(std::move(setup.left)),
      right_(std::move(setup.right)),
      options_(setup.options),
      fileSystem_(std::move(setup.fileSystem)),
      main_(setup.mainQueue),
      volumes_(std::move(setup.volumes)),
      archive_(std::move(setup.archive)),
      runner_(std::move(setup.runner)) {
    if (!runner_) {
        runner_ = [left = left_, right = right_, fs = fileSystem_, volumes = volumes_, archive = archive_](
                      const CompareOptions& options, const Emit& emit) {
            return FolderComparer::run(left, right, options,
                                       FolderComparer::defaultSetup(fs, volumes.get(), archive.get()), emit);
        };
    }
}

CompareStore::~CompareStore() {
    if (producer_) producer_->context.requestStop();
}

// MARK: Run

void CompareStore::start(std::function<void()> done) {
    if (isRunning_) {
        if (done) done();
        return;
    }
    resetRows();
    assign(outcome_, std::optional<CompareOutcome>{}, observers_.outcome);
    assign(progress_, CompareProgress{}, observers_.progress);
    assign(isRunning_, true, observers_.isRunning);
    if (done) startDone_.push_back(std::move(done));

    auto run = std::make_shared<EngineRun>();
    producer_ = run;
    const std::uint64_t generation = ++runGeneration_;
    std::weak_ptr<CompareStore> weak = weak_from_this();
    filekitcore::MainQueue* main = main_;
    run->thread = std::thread([run, weak, main, generation, runner = runner_, options = options_] {
        pthread_setname_np(pthread_self(), "zorvik.compare");
        TaskContext::Scope scope(run->context);
        const Emit emit = [weak, main, generation](const CompareEvent& event) {
            main->post([weak, generation, event] {
                if (auto store = weak.lock()) store->apply(generation, event);
            });
        };
        std::expected<void, AnyError> result;
        try {
            result = runner(options, emit);
        } catch (...) {
            result = std::unexpected(AnyError(RunnerFault{}));
        }
        main->post([run, weak, result = std::move(result)] {
            run->join();
            if (auto store = weak.lock()) store->finishRun(run, result);
        });
    });
}

void CompareStore::recompare(std::function<void()> done) {
    cancel();
    awaitFinished([weak = weak_from_this(), done = std::move(done)]() mutable {
        if (auto store = weak.lock())
            store->start(std::move(done));
        else if (done)
            done();
    });
}

void CompareStore::cancel() {
    if (producer_) producer_->context.requestStop();
}

void CompareStore::cancelForShutdown() {
    cancel();
    if (archive_) archive_->endRun();
}

void CompareStore::awaitFinished(std::function<void()> done) {
    if (!done) return;
    if (!isRunning_) {
        done();
        return;
    }
    finishedWaiters_.push_back(std::move(done));
}

void CompareStore::apply(std::uint64_t generation, const CompareEvent& event) {
    if (generation != runGeneration_ || !isRunning_) return;
    if (const auto* rows = std::get_if<CompareEvent::Rows>(&event.value)) {
        appendBatch(rows->rows);
    } else if (const auto* p = std::get_if<CompareEvent::Progress>(&event.value)) {
        assign(progress_, CompareProgress{p->folders, p->files, p->bytes}, observers_.progress);
        if (onProgress) onProgress(progress_);
    } else if (const auto* end = std::get_if<CompareEvent::End>(&event.value)) {
        if (end->complete)
            setOutcome(CompareOutcome::complete());
        else
            setOutcome(CompareOutcome::incomplete(end->reason.value_or(CompareEndReason::cancelled())));
    }
}

void CompareStore::finishRun(const std::shared_ptr<EngineRun>& run, const std::expected<void, AnyError>& result) {
    if (producer_ != run) return;
    producer_.reset();
    settle(result);
    assign(isRunning_, false, observers_.isRunning);
    auto waiters = std::exchange(finishedWaiters_, {});
    auto starters = std::exchange(startDone_, {});
    if (onFinished && outcome_) onFinished(*outcome_);
    for (auto& waiter : waiters) waiter();
    for (auto& starter : starters) starter();
}

void CompareStore::settle(const std::expected<void, AnyError>& result) {
    if (outcome_) return;
    if (result) {
        setOutcome(CompareOutcome::complete());
    } else if (const auto* error = result.error().as<CompareError>()) {
        setOutcome(CompareOutcome::failed(*error));
    } else if (result.error().isCancellation()) {
        setOutcome(CompareOutcome::incomplete(CompareEndReason::cancelled()));
    } else {
        setOutcome(CompareOutcome::failed(CompareError::rootUnreadable(CompareSide::left, result.error().errnoValue())));
    }
}

// MARK: Rows

void CompareStore::resetRows() {
    assign(syncMarks_, {}, observers_.syncMarks);
    if (!rows_.empty()) {
        rows_.clear();
        observers_.rows.notify();
    }
    index_.clear();
    foldersWithChildren_.clear();
    ++rowsRevision_;
    setDetailRowID(std::nullopt);
    invalidateStructure();
}

void CompareStore::appendBatch(const std::vector<CompareRow>& batch) {
    if (batch.empty()) return;
    std::vector<CompareRow> added;
    added.reserve(batch.size());
    const std::size_t base = rows_.size();
    for (const CompareRow& row : batch) {
        if (auto it = index_.find(row.id); it != index_.end()) {
            const std::size_t p = it->second;
            if (p < base) {
                rows_[p] = row;
                setSortEntry(p, CompareSortEntry::of(row));
            } else {
                added[p - base] = row;
            }
            continue;
        }
        index_.emplace(row.id, base + added.size());
        if (row.id.relativePath.size() >= 2) foldersWithChildren_.insert(parentPath(row.id.relativePath));
        added.push_back(row);
    }
    // Grown geometrically: an exact reservation per batch would copy every row at every batch.
    if (rows_.capacity() < rows_.size() + added.size())
        rows_.reserve(std::max(rows_.size() + added.size(), rows_.capacity() * 2));
    for (auto& row : added) rows_.push_back(std::move(row));
    for (std::size_t i = base; i < rows_.size(); ++i) setSortEntry(i, sortKeys_.make(rows_[i]));
    observers_.rows.notify();
    ++rowsRevision_;
    noteContentChanged();
}

void CompareStore::rebuildIndex() {
    index_.clear();
    foldersWithChildren_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        index_[rows_[i].id] = i;
        if (rows_[i].id.relativePath.size() >= 2) foldersWithChildren_.insert(parentPath(rows_[i].id.relativePath));
    }
}

const CompareRow* CompareStore::findRow(const CompareRowID& id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &rows_[it->second];
}

std::optional<CompareRow> CompareStore::row(const CompareRowID& id) const {
    if (const CompareRow* found = findRow(id)) return *found;
    return std::nullopt;
}

std::optional<std::size_t> CompareStore::rowIndex(const CompareRowID& id) const {
    auto it = index_.find(id);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

bool CompareStore::hasChildRows(const std::vector<std::string>& relativePath) const {
    return foldersWithChildren_.contains(relativePath);
}

bool CompareStore::isComplete() const {
    return outcome_ && std::holds_alternative<CompareOutcome::Complete>(outcome_->value);
}

std::set<CompareSide> CompareStore::archiveSides() const {
    std::set<CompareSide> sides;
    if (left_.isArchive()) sides.insert(CompareSide::left);
    if (right_.isArchive()) sides.insert(CompareSide::right);
    return sides;
}

std::set<CompareSide> CompareStore::protectedSides() const {
    std::set<CompareSide> sides = protectedSidesProvider ? protectedSidesProvider() : std::set<CompareSide>{};
    for (CompareSide side : archiveSides()) sides.insert(side);
    return sides;
}

bool CompareStore::isWriteProtectedOnBothSides() const {
    const std::set<CompareSide> sides = protectedSides();
    return sides.contains(CompareSide::left) && sides.contains(CompareSide::right);
}

CompareStore::IDSet CompareStore::selectionIDs() const {
    if (!markedIDs_.empty()) return markedIDs_;
    if (cursorID_) return IDSet{*cursorID_};
    return {};
}

bool CompareStore::isFullyCompared(const CompareRow& row) const {
    if (row.state.is(CompareState::Kind::notCompared)) return false;
    if (isComplete()) return true;
    std::vector<std::string> path = row.id.relativePath;
    if (path.size() <= 1) return true;
    while (true) {
        path.pop_back();
        const CompareRow* ancestor = findRow(CompareRowID{path, 0});
        if (ancestor == nullptr || ancestor->state.is(CompareState::Kind::notCompared)) return false;
        if (path.size() <= 1) return true;
    }
}

FSPath CompareStore::sidePath(CompareSide side, const std::vector<std::string>& relativePath) const {
    return sideRootAppending(side, sideNames(side, relativePath));
}

std::vector<std::string> CompareStore::sideNames(CompareSide side, const std::vector<std::string>& relativePath,
                                                 const filekitcore::FileItem* last) const {
    std::vector<std::string> names;
    names.reserve(relativePath.size());
    std::vector<std::string> prefix;
    prefix.reserve(relativePath.size());
    for (const std::string& component : relativePath) {
        prefix.push_back(component);
        if (last != nullptr && prefix.size() == relativePath.size()) {
            names.push_back(last->name);
            break;
        }
        const CompareRow* found = findRow(CompareRowID{prefix, 0});
        const std::optional<filekitcore::FileItem>* own = nullptr;
        const std::optional<filekitcore::FileItem>* other = nullptr;
        if (found != nullptr) {
            own = side == CompareSide::left ? &found->left : &found->right;
            other = side == CompareSide::left ? &found->right : &found->left;
        }
        if (own != nullptr && own->has_value())
            names.push_back((*own)->name);
        else if (other != nullptr && other->has_value())
            names.push_back((*other)->name);
        else
            names.push_back(component);
    }
    return names;
}

FSPath CompareStore::sideRootAppending(CompareSide side, const std::vector<std::string>& names) const {
    FSPath path = side == CompareSide::left ? left_ : right_;
    for (const std::string& name : names) path = path.appending(name);
    return path;
}

void CompareStore::probe(CompareSide side, const std::vector<std::string>& relativePath,
                         std::function<void(Probe)> done) const {
    const FSPath path = sidePath(side, relativePath);
    filekitcore::WorkerPool::general().submit([fs = fileSystem_, main = main_, path, done = std::move(done)]() mutable {
        Probe probe;
        if (auto item = fs->stat(path)) {
            probe = Probe{Probe::Kind::present, std::move(*item)};
        } else {
            const auto e = item.error().errnoValue();
            probe.kind = (e == ENOENT || e == ENOTDIR) ? Probe::Kind::absent : Probe::Kind::unreadable;
        }
        main->post([done = std::move(done), probe = std::move(probe)]() mutable {
            if (done) done(std::move(probe));
        });
    });
}

// MARK: Observable setters

void CompareStore::setOptions(const CompareOptions& value) { assign(options_, value, observers_.options); }
void CompareStore::setOutcome(const std::optional<CompareOutcome>& value) { assign(outcome_, value, observers_.outcome); }
void CompareStore::setFilter(CompareFilter value) { assign(filter_, value, observers_.filter); }
void CompareStore::setParked(bool value) { assign(isParked_, value, observers_.isParked); }
void CompareStore::setCursorID(const std::optional<CompareRowID>& value) { assign(cursorID_, value, observers_.cursorID); }
void CompareStore::setMarkedIDs(const IDSet& value) { assign(markedIDs_, value, observers_.markedIDs); }
void CompareStore::setSearchText(const std::string& value) { assign(searchText_, value, observers_.searchText); }
void CompareStore::setDetailRowID(const std::optional<CompareRowID>& value) {
    assign(detailRowID_, value, observers_.detailRowID);
}
void CompareStore::setSyncMarks(const std::unordered_map<CompareRowID, CompareSyncMark>& value) {
    assign(syncMarks_, value, observers_.syncMarks);
}
void CompareStore::setSyncing(bool value) { assign(isSyncing_, value, observers_.isSyncing); }
void CompareStore::setLastSyncOpenRows(std::int64_t value) {
    assign(lastSyncOpenRows_, value, observers_.lastSyncOpenRows);
}
void CompareStore::setLastSyncIncompleteBundles(const IDSet& value) {
    assign(lastSyncIncompleteBundles_, value, observers_.lastSyncIncompleteBundles);
}
void CompareStore::advanceDisplayTick() {
    ++displayTick_;
    observers_.displayTick.notify();
}

// MARK: Directions

bool CompareStore::mayHaveDirection(const CompareRow& row) const {
    if (!CompareRules::mayHaveDirection(row)) return false;
    const bool leftArchive = left_.isArchive();
    const bool rightArchive = right_.isArchive();
    if (leftArchive && rightArchive) return false;
    if (row.state.is(CompareState::Kind::onlyLeft)) return !rightArchive;
    if (row.state.is(CompareState::Kind::onlyRight)) return !leftArchive;
    return true;
}

bool CompareStore::allows(const CompareRow& row, CompareDirection direction) const {
    if (!mayHaveDirection(row)) return false;
    if (direction == CompareDirection::toRight && (right_.isArchive() || row.state.is(CompareState::Kind::onlyRight)))
        return false;
    if (direction == CompareDirection::toLeft && (left_.isArchive() || row.state.is(CompareState::Kind::onlyLeft)))
        return false;
    return true;
}

namespace {

bool startsWithComponents(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    if (path.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (path[i] != prefix[i]) return false;
    return true;
}

}  // namespace

void CompareStore::setDirection(std::optional<CompareDirection> direction, const IDSet& ids) {
    if (isSyncing_) return;
    const CompareDirection value = direction.value_or(CompareDirection::undecided);
    const bool current = isStructureCurrent() && structure_.rowCount == static_cast<std::int64_t>(rows_.size());
    bool changed = false;
    auto give = [&](CompareRow& r) {
        if (!allows(r, value) || r.direction == value) return;
        r.direction = value;
        changed = true;
    };
    for (const CompareRowID& id : ids) {
        auto it = index_.find(id);
        if (it == index_.end()) continue;
        const std::size_t p = it->second;
        if (!rows_[p].isFolder) {
            give(rows_[p]);
            continue;
        }
        const std::vector<std::string> path = rows_[p].id.relativePath;
        auto leafByRows = [&](const CompareRow& r) {
            return !r.isFolder || r.isBundle || !foldersWithChildren_.contains(r.id.relativePath);
        };
        if (current) {
            for (auto k = static_cast<std::size_t>(structure_.sortedIndexOfRow[p]) + 1; k < structure_.order.size(); ++k) {
                CompareRow& r = rows_[static_cast<std::size_t>(structure_.order[k])];
                if (CompareRelativePathEqual{}(r.id.relativePath, path)) continue;
                if (!startsWithComponents(r.id.relativePath, path)) break;
                const bool leaf = !r.isFolder || r.isBundle || structure_.isLeaf[k];
                if (leaf && CompareRules::mayHaveDirection(r)) give(r);
            }
        } else {
            for (CompareRow& r : rows_) {
                if (!startsWithComponents(r.id.relativePath, path)) continue;
                if (leafByRows(r) && CompareRules::mayHaveDirection(r)) give(r);
            }
        }
        CompareRow& folder = rows_[p];
        if (folder.isBundle || !foldersWithChildren_.contains(folder.id.relativePath)) give(folder);
    }
    if (changed) {
        observers_.rows.notify();
        ++rowsRevision_;
        advanceDisplayTick();
    }
}

bool CompareStore::isDirectionMixed(const CompareRow& row) const {
    return directionShownOrMixed(row).kind == CompareDirectionShown::Kind::mixed;
}

std::optional<CompareDirection> CompareStore::directionShown(const CompareRow& row) const {
    const CompareDirectionShown shown = directionShownOrMixed(row);
    if (shown.kind == CompareDirectionShown::Kind::direction) return shown.value;
    return std::nullopt;
}

CompareDirectionShown CompareStore::directionShownOrMixed(const CompareRow& row) const {
    if (!row.isFolder) return CompareDirectionShown::of(row.direction);
    std::uint8_t bits = 0;
    for (const CompareRow& r : rows_) {
        if (!startsWithComponents(r.id.relativePath, row.id.relativePath)) continue;
        const bool leaf = !r.isFolder || r.isBundle || !foldersWithChildren_.contains(r.id.relativePath);
        if (!leaf || !r.direction || !CompareRules::mayHaveDirection(r)) continue;
        bits = static_cast<std::uint8_t>(bits | (1u << static_cast<unsigned>(*r.direction)));
    }
    if (bits == 0) return CompareDirectionShown::of(row.direction);
    if ((bits & (bits - 1)) != 0) return CompareDirectionShown::mixed();
    for (CompareDirection d : {CompareDirection::toRight, CompareDirection::toLeft, CompareDirection::undecided})
        if (bits == (1u << static_cast<unsigned>(d))) return CompareDirectionShown::direction(d);
    return CompareDirectionShown::of(row.direction);
}

// MARK: Command state

CompareCommandState CompareStore::commandState() const { return CompareCommandState::of(*this); }

filekitcore::Subscription CompareStore::observe(std::function<void()> changed) {
    auto subscriptions = std::make_shared<std::vector<filekitcore::Subscription>>();
    for (filekitcore::Observable<>* field : {&observers_.detailRowID, &observers_.outcome, &observers_.isParked})
        subscriptions->push_back(field->subscribe(changed));
    return filekitcore::Subscription([subscriptions] { subscriptions->clear(); });
}

CompareCommandState CompareCommandState::of(const CompareStore& store) {
    CompareCommandState state;
    if (const auto& cursor = store.cursorID()) {
        if (const CompareRow* row = store.findRow(*cursor); row != nullptr && !row->isFolder) {
            // Each side's own spelling, down to the row's own entry on that side.
            for (CompareSide side : {CompareSide::left, CompareSide::right}) {
                const auto& item = side == CompareSide::left ? row->left : row->right;
                if (item)
                    state.cursorPaths[side] =
                        store.sideRootAppending(side, store.sideNames(side, row->relativePath, &*item));
            }
        }
    }
    state.isParked = store.isParked();
    state.isRunning = store.isRunning();
    state.isSyncing = store.isSyncing();
    state.isWriteProtectedOnBothSides = store.isWriteProtectedOnBothSides();
    state.hasTargets = !store.selectionIDs().empty();
    state.isDetailOpen = store.detailRowID().has_value();
    return state;
}

}  // namespace zorvik::commands
