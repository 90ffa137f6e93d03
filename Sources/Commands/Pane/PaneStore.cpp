#include "Commands/Pane/PaneStore.h"

#include "Commands/ArchiveBook.h"
#include "Commands/Pane/PaneLocationHooks.h"
#include "Commands/Pane/PaneStoreTask.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <algorithm>

namespace zorvik::commands {

using namespace filekitcore;

namespace {
// Watches and debounce timers wait for long stretches; they get threads of their own so that
// they never hold up listings.
WorkerPool& sharedWaitPool() {
    static auto* pool = &WorkerPool::lifelong("pane-wait", 512, std::chrono::seconds(10));
    return *pool;
}
// Walks of big trees, registrations of big archives and resolutions on dead mounts can hold their
// threads for long: each kind is bounded by a pool of its own.
WorkerPool& sharedSizePool() {
    static auto* pool = &WorkerPool::lifelong("pane-sizes", 2);
    return *pool;
}
WorkerPool& sharedArchivePool() {
    static auto* pool = &WorkerPool::lifelong("pane-archive", 2);
    return *pool;
}
WorkerPool& sharedResolvePool() {
    static auto* pool = &WorkerPool::lifelong("pane-resolve", 4);
    return *pool;
}
}  // namespace

std::shared_ptr<PaneStore> PaneStore::make(Config config, FSPath start) {
    std::shared_ptr<PaneStore> store(new PaneStore(std::move(config), std::move(start)));
    store->start();
    return store;
}

PaneStore::PaneStore(Config config, FSPath start)
    : config_(std::move(config)), stack_(PaneState(FSLocation(std::move(start)))) {
    if (!config_.workers) config_.workers = &WorkerPool::general();
    if (!config_.sizeWalkers) config_.sizeWalkers = &sharedSizePool();
    if (!config_.archiveWorkers) config_.archiveWorkers = &sharedArchivePool();
    if (!config_.resolvers) config_.resolvers = &sharedResolvePool();
    if (!config_.formatter) config_.formatter = RowFormatter::system();
}

void PaneStore::start() {
    if (config_.archives) config_.archives->attach(weak_from_this());
    startListingAndWatching(CursorRestore::fresh());
}

PaneStore::~PaneStore() {
    // Work still running holds the store weakly and ends at its next step; stopping it here only
    // frees the threads that wait on streams and timers.
    for (auto* task : {&listingTask_, &resolveTask_, &watchTask_, &debounceTask_}) {
        if (*task) (*task)->cancel();
    }
    for (auto& [id, task] : backgroundWatches_) task->cancel();
    for (auto& [key, walk] : inFlightFolderSizes_) walk.task->cancel();
    if (archiveReopenTask_) archiveReopenTask_->cancel();
}

filekitcore::Subscription PaneStore::observe(std::function<void(Change)> handler) {
    return changes_.subscribe(std::move(handler));
}

void PaneStore::tell(Change change) { changes_.notify(change); }

WorkerPool& PaneStore::waiters() const { return config_.waiters ? *config_.waiters : sharedWaitPool(); }

Clock& PaneStore::clock() const {
    return config_.clock ? *config_.clock : static_cast<Clock&>(ContinuousClock::shared());
}

PaneStore::TaskHandle PaneStore::newTask() const { return std::make_shared<Task>(); }

void PaneStore::resumeLater(Callback done) {
    if (done) config_.mainQueue->post(std::move(done));
}

std::optional<std::size_t> PaneStore::tabIndex(const Uuid& id) const {
    for (std::size_t i = 0; i < stack_.tabs.size(); ++i) {
        if (stack_.tabs[i].id == id) return i;
    }
    return std::nullopt;
}

// MARK: Writes

PaneState PaneStore::takeActive() { return std::move(stack_.active().pane); }

void PaneStore::setStack(PaneStack stack) {
    bool same = stack == stack_;
    if (!same) dropRunKeys();  // they follow the order of the entries they were made for
    stack_ = std::move(stack);
    visibleCache_.reset();
    positionCache_.reset();
    rowCache_.reset();
    if (!same) tell(Change::stack);
}

void PaneStore::mutateStack(const std::function<void(PaneStack&)>& change) {
    change(stack_);
    visibleCache_.reset();
    positionCache_.reset();
    rowCache_.reset();
    tell(Change::stack);
}

void PaneStore::writeActive(PaneState state) {
    mutateStack([&](PaneStack& s) { s.active().pane = std::move(state); });
}

void PaneStore::setHasPendingInvalidation(bool pending) {
    if (stack_.active().hasPendingInvalidation == pending) return;
    mutateStack([&](PaneStack& s) { s.active().hasPendingInvalidation = pending; });
}

void PaneStore::setWatcherStatus(WatcherStatus status) {
    if (watcherStatus_ == status) return;
    watcherStatus_ = status;
    tell(Change::watcherStatus);
}

std::optional<FileItem> PaneStore::cursorItem() const {
    const PaneState& state = pane();
    if (const auto* id = state.cursor ? state.cursor->itemID() : nullptr) {
        if (auto position = visiblePosition(*id)) return visibleEntries()[*position];
    }
    return state.cursorItem();
}

std::vector<FileItem> PaneStore::effectiveSelection() const {
    const PaneState& state = pane();
    if (!state.marked.empty()) return state.effectiveSelection();
    if (state.marksNotRestoredAt && state.marksNotRestoredAt->cursor == state.cursor) return {};
    auto item = cursorItem();
    if (!item || EntryNameRules::isInternalName(item->name)) return {};
    return {*item};
}

std::optional<std::size_t> PaneStore::visiblePosition(const EntryKey& key) const {
    const auto& visible = visibleEntries();
    if (!positionCache_) {
        const PaneState& state = pane();
        positionCache_.emplace();
        positionCache_->reserve(visible.size());
        for (std::size_t i = 0; i < visible.size(); ++i) positionCache_->try_emplace(state.key(visible[i]), i);
    }
    auto it = positionCache_->find(key);
    return it == positionCache_->end() ? std::nullopt : std::optional(it->second);
}

const std::vector<FileItem>& PaneStore::visibleEntries() const {
    const PaneState& state = pane();
    if (!visibleCache_) {
        // With nothing hidden the entries themselves are on show: a large folder is not copied.
        visibleIsAll_ = state.showsAllEntries() || std::all_of(state.entries.begin(), state.entries.end(),
                                                               [&](const FileItem& i) { return state.isVisible(i); });
        visibleCache_ = visibleIsAll_ ? std::vector<FileItem>() : state.visibleEntries();
    }
    return visibleIsAll_ ? state.entries.items() : *visibleCache_;
}

const std::vector<RowSnapshot>& PaneStore::rows() const { return *sharedRows(); }

std::shared_ptr<const std::vector<RowSnapshot>> PaneStore::sharedRows() const {
    if (rowCache_) return rowCache_;
    const PaneState& state = pane();
    std::optional<CommandEffect::Tint> tint;
    if (commandTint_ && commandTint_->folder == state.location.path && !state.location.isVirtual()) tint = commandTint_;
    auto built = config_.formatter->rows(state, visibleEntries(), tint);
    if (state.location.path.isArchive()) built = annotatedRows(std::move(built));
    rowCache_ = std::make_shared<std::vector<RowSnapshot>>(std::move(built));
    ++rowRevision_;
    rowPatches_.clear();
    rowPatchFloor_ = rowRevision_;
    return rowCache_;
}

std::optional<std::vector<std::size_t>> PaneStore::rowsPatchedSince(std::uint64_t revision) const {
    if (!rowCache_ || revision < rowPatchFloor_ || revision > rowRevision_) return std::nullopt;
    std::vector<std::size_t> positions;
    for (const auto& [patched, position] : rowPatches_) {
        if (patched > revision) positions.push_back(position);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

std::optional<std::size_t> PaneStore::rowPosition(const CursorRow& row) const {
    const std::size_t parentRows = pane().hasParentRow() ? 1 : 0;
    if (row.isParent()) return parentRows == 1 ? std::optional<std::size_t>(0) : std::nullopt;
    const auto* key = row.itemID();
    if (!key) return std::nullopt;
    auto position = visiblePosition(*key);
    if (!position) return std::nullopt;
    return *position + parentRows;
}

bool PaneStore::patchCursorRows(const std::optional<CursorRow>& before, const std::optional<CursorRow>& after) {
    if (!rowCache_) return true;  // built with the new cursor when next asked for
    auto& rows = *rowCache_;
    std::optional<std::size_t> from = before ? rowPosition(*before) : std::nullopt;
    std::optional<std::size_t> to = after ? rowPosition(*after) : std::nullopt;
    // The rows follow the visible entries one to one; anything else is built again.
    if (from && (*from >= rows.size() || !(rows[*from].id == *before))) return false;
    if (to && (*to >= rows.size() || !(rows[*to].id == *after))) return false;
    if (before && !from && std::any_of(rows.begin(), rows.end(), [](const RowSnapshot& r) { return r.isCursor; })) {
        return false;
    }
    constexpr std::size_t kRememberedPatches = 512;
    const auto record = [&](std::size_t position) {
        if (rowPatches_.size() >= kRememberedPatches) {
            rowPatchFloor_ = rowPatches_.front().first;
            rowPatches_.erase(rowPatches_.begin());
        }
        rowPatches_.emplace_back(rowRevision_, position);
    };
    ++rowRevision_;
    if (from && rows[*from].isCursor) {
        rows[*from].isCursor = false;
        record(*from);
    }
    if (to && !rows[*to].isCursor) {
        rows[*to].isCursor = true;
        record(*to);
    }
    return true;
}

void PaneStore::setSizeColumnStyle(SizeColumnStyle style) {
    if (config_.formatter->sizeStyle == style) return;
    config_.formatter->sizeStyle = style;
    rowCache_.reset();
    ++cellStyleRevision_;
    tell(Change::cellStyleRevision);
}

void PaneStore::setCommandTint(std::optional<CommandEffect::Tint> tint) {
    bool same = tint == commandTint_;
    commandTint_ = std::move(tint);
    rowCache_.reset();
    if (!same) tell(Change::commandTint);
}

// MARK: Relocation and announcements

void PaneStore::relocate(PaneState& state, const FSLocation& location) {
    // Going back from a list to the list shown before it finds that one among the left lists.
    std::optional<SearchResultsSnapshot> leftBefore;
    if (state.results) leftBefore = std::exchange(state.archivedResults, state.results);
    if (state.hiddenBeforeResults) {
        state.showsHiddenEntries = *state.hiddenBeforeResults;
        state.hiddenBeforeResults.reset();
    }
    state.results.reset();
    state.location = location;
    state.resolvedLocation.reset();
    state.marksNotRestoredAt.reset();
    state.listingEventID.reset();
    state.topRowWish.reset();
    state.marked.clear();
    state.returnMarks.clear();
    state.folderSizes.clear();
    state.filter = FilterSpec();
    if (location.results && state.archivedResults && state.archivedResults->id() == *location.results) {
        install(*state.archivedResults, state);
        return;
    }
    if (location.results && leftBefore && leftBefore->id() == *location.results) {
        install(std::move(*leftBefore), state);
        return;
    }
    state.location.results.reset();
    state.location.comparison.reset();
    if (state.sort.key == SortKey::path) state.sort.key = SortKey::name;
}

void PaneStore::install(SearchResultsSnapshot snapshot, PaneState& state) const {
    state.location = FSLocation(snapshot.root, snapshot.id());
    state.hiddenBeforeResults = state.showsHiddenEntries;
    state.showsHiddenEntries = true;
    std::vector<FileItem> items;
    items.reserve(snapshot.hits().size());
    for (const auto& hit : snapshot.hits()) {
        items.push_back(hit.item);
        items.back().id = hit.key();
    }
    state.twinIDs.clear();
    state.results = std::move(snapshot);
    state.entries = sorted(std::move(items), state);
    state.listing = ListingState::complete(0);
    state.cursor.reset();
    for (const auto& item : state.entries) {
        if (state.isVisible(item)) {
            state.cursor = CursorRow::item(state.key(item));
            break;
        }
    }
    applyDefaultCursor(state);
    enforceVisibilityInvariants(state);
}

void PaneStore::didChangeLocation(LocationChangeCause cause) {
    if (commandTint_) setCommandTint(std::nullopt);
    LocationChangeCause effective = cause;
    if (cause == LocationChangeCause::navigation && locationCauseOverride_) effective = *locationCauseOverride_;
    const FSLocation& location = pane().location;
    if ((effective == LocationChangeCause::navigation || effective == LocationChangeCause::relocation) &&
        !location.isVirtual()) {
        auto it = previewDepartures_.find(stack_.active().id);
        if (it != previewDepartures_.end() && !(it->second.shown == location.path)) previewDepartures_.erase(it);
    }
    if (config_.archives) config_.archives->sweep();
    stopDepartedFolderSizes();
    FSPath path = pane().location.path;
    if (onLocationChanged) onLocationChanged(path);
    if (!locationObservers_.empty()) {
        LocationChange change{path, pane().location.isVirtual(), effective};
        auto observers = locationObservers_;
        for (auto& observer : observers) observer(change);
    }
}

void PaneStore::withLocationCause(LocationChangeCause cause, const std::function<void()>& body) {
    auto saved = locationCauseOverride_;
    locationCauseOverride_ = cause;
    body();
    locationCauseOverride_ = saved;
}

void PaneStore::notifyTabClosed(const Uuid& id) {
    stopDepartedFolderSizes();
    if (onTabClosed) onTabClosed(id);
    auto observers = tabClosedObservers_;
    for (auto& observer : observers) observer(id);
}

void PaneStore::addTabClosedObserver(std::function<void(const Uuid&)> observer) {
    tabClosedObservers_.push_back(std::move(observer));
}

void PaneStore::addLocationObserver(std::function<void(const LocationChange&)> observer) {
    locationObservers_.push_back(std::move(observer));
}

// MARK: Waiting

void PaneStore::awaitListingSettled(Callback done) {
    if (!pane().listing.isLoading()) {
        done();
        return;
    }
    settledWaiters_.push_back({std::move(done), false});
}

void PaneStore::awaitListingSettledAfterOwnWrite(Callback done) {
    if (!pane().listing.isLoading()) {
        done();
        return;
    }
    settledWaiters_.push_back({std::move(done), stagedRefresh_.has_value() && refreshAgainAfterSwap_});
}

void PaneStore::settle() {
    auto waiters = std::exchange(settledWaiters_, {});
    for (auto& w : waiters) resumeLater(std::move(w.done));
}

void PaneStore::settleBeforeFollowUp() {
    std::vector<Waiter> kept;
    for (auto& w : settledWaiters_) {
        if (w.needsFollowUp) {
            kept.push_back({std::move(w.done), false});
        } else {
            resumeLater(std::move(w.done));
        }
    }
    settledWaiters_ = std::move(kept);
}

void PaneStore::finishResolve() {
    --resolveTasksInFlight_;
    if (resolveTasksInFlight_ == 0) {
        auto waiters = std::exchange(resolveSettledWaiters_, {});
        for (auto& w : waiters) resumeLater(std::move(w));
    }
}

void PaneStore::awaitResolveSettled(Callback done) {
    if (resolveTasksInFlight_ < 1) {
        done();
        return;
    }
    resolveSettledWaiters_.push_back(std::move(done));
}

void PaneStore::awaitFolderSizesSettled(Callback done) {
    if (folderSizeTasksInFlight_ < 1) {
        done();
        return;
    }
    folderSizeSettledWaiters_.push_back(std::move(done));
}

void PaneStore::guardMarksThroughNextListing() {
    if (pane().marked.empty()) {
        marksGuardedThroughListing_.reset();
    } else {
        marksGuardedThroughListing_ = MarksGuard{pane().marked, listingGeneration_};
    }
}

// MARK: Locations

std::optional<std::vector<FileItem>> PaneStore::commandSnapshotItems() const {
    const PaneState& state = pane();
    if (!state.location.path.isLocal() || state.location.isVirtual() || !state.listing.isComplete())
        return std::nullopt;
    return state.entries.items();
}

std::optional<std::pair<FSPath, std::string>> PaneStore::archiveExit(const FSPath& path) const {
    auto* id = path.endpoint().archiveID();
    if (!id || !path.components().empty() || !config_.archives) return std::nullopt;
    auto origin = config_.archives->origin(*id);
    if (!origin) return std::nullopt;
    auto parent = origin->parent();
    auto name = origin->lastComponent();
    if (!parent || !name) return std::nullopt;
    return std::pair{*parent, *name};
}

std::optional<FSPath> PaneStore::archiveOrigin(const FSPath& path) const {
    auto* id = path.endpoint().archiveID();
    if (!id || !config_.archives) return std::nullopt;
    return config_.archives->origin(*id);
}

std::optional<PaneStore::ArchiveFallback> PaneStore::innerArchiveFallback(const FSPath& archiveFile) const {
    if (!archiveFile.isArchive()) return std::nullopt;
    FSPath outermost = archiveFile;
    for (int step = 0; step < 16; ++step) {
        auto origin = archiveOrigin(outermost);
        if (!origin) break;
        outermost = *origin;
    }
    if (!outermost.isArchive()) {
        if (auto parent = outermost.parent()) return ArchiveFallback{FSLocation(*parent), outermost.lastComponent()};
    }
    return ArchiveFallback{pane().location, std::nullopt};
}

}  // namespace zorvik::commands
