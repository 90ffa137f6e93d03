// The workspace store: construction, its observed values, the job side the runner uses, and
// the write protection of its tabs.

#include "Commands/Workspace/WorkspaceStore.h"

#include "Commands/ArchiveBook.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/Archives/ArchivePaneHooks.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Pane/ListingShares.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/TrackedActivity.h"
#include "Commands/Jobs/TrackedQueue.h"
#include "Commands/Jobs/WorkspaceWriteProtection.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/Undo/UndoStack.h"
#include "FileOps/Engine/Journal.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <fmt/format.h>

namespace zorvik::commands {

std::string CommandError::describe() const {
    return fmt::format("command {} {}", id.rawValue, kind == Kind::disabled ? "disabled" : "unknown");
}

std::shared_ptr<WorkspaceStore> WorkspaceStore::make(Config config) {
    auto store = std::shared_ptr<WorkspaceStore>(new WorkspaceStore(std::move(config)));
    store->wire();
    return store;
}

WorkspaceStore::WorkspaceStore(Config config)
    : config_(std::move(config)),
      registry_(config_.registry ? config_.registry : std::make_shared<const CommandRegistry>()),
      main_(config_.mainQueue),
      clock_(config_.clock ? config_.clock : &filekitcore::ContinuousClock::shared()),
      workers_(config_.workers ? config_.workers : &filekitcore::WorkerPool::general()),
      waiters_(config_.waiters),
      defaults_(services_.defaults),
      keymap_(config_.keymap) {
    if (waiters_ == nullptr) {
        ownWaiters_ = std::make_unique<filekitcore::WorkerPool>("zv-status", 4, std::chrono::seconds(5));
        waiters_ = ownWaiters_.get();
    }
    auto shares = config_.pane.listingShares ? config_.pane.listingShares : std::make_shared<ListingShares>();
    auto paneConfig = [&] {
        PaneStore::Config c = config_.pane;
        c.listingShares = shares;
        c.fileSystem = services_.fileSystem;
        c.archives = services_.archives;
        c.watchDebounce = config_.watchDebounce;
        c.mainQueue = main_;
        if (c.clock == nullptr) c.clock = clock_;
        return c;
    };
    left_ = PaneStore::make(paneConfig(), config_.leftStart);
    right_ = PaneStore::make(paneConfig(), config_.rightStart);
    auto queue = config_.trackedQueue ? config_.trackedQueue : TrackedQueue::over(services_.queue);
    jobs_ = JobTracker::make(std::move(queue), config_.pollInterval, *clock_, *main_);
    undo_ = std::make_unique<UndoStack>(config_.undoCapacity);
}

WorkspaceStore::~WorkspaceStore() {
    cancelExpiry();
    // A pass still running holds its store until it returns: let it return soon.
    if (compareStore_) compareStore_->cancel();
    if (jobs_) jobs_->setOnJobTerminal({});
    if (auto* book = dynamic_cast<WindowArchiveBook*>(services_.archives.get())) book->onArchiveDropped = nullptr;
}

void WorkspaceStore::wire() {
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    // A dropped archive lets go of its staged copy.
    if (auto* book = dynamic_cast<WindowArchiveBook*>(services_.archives.get())) {
        book->onArchiveDropped = [weak](const filekitcore::ArchiveID& id) {
            auto self = weak.lock();
            if (!self) return;
            if (auto* b = dynamic_cast<WindowArchiveBook*>(self->services_.archives.get()); b && b->stage()) {
                b->stage()->release(id);
            }
            // The archive's view copies go with it.
            if (auto cache = self->remoteViewCache_)
                self->workers_->submit([cache, id] { cache->purge(ViewCopyOrigin(id)); });
        };
    }
    for (auto* pane : {left_.get(), right_.get()}) {
        pane->setLocationHooks(std::make_shared<ArchivePaneHooks>());
        pane->onMarksNotRestored = [weak] {
            if (auto self = weak.lock()) self->post(marksNotRestoredStatus());
        };
    }
    installCompareObservers();
    jobs_->setOnJobTerminal([weak](const TrackedJob& job, const std::shared_ptr<const fileops::Journal>& journal) {
        if (auto self = weak.lock()) self->onJobTerminal(job, journal);
    });
}

filekitcore::Subscription WorkspaceStore::observe(std::function<void(Change)> handler) {
    return changes_.subscribe(std::move(handler));
}

void WorkspaceStore::tell(Change change) { changes_.notify(change); }

filekitcore::Subscription WorkspaceStore::observeJobWrites(
    std::function<void(const std::vector<filekitcore::FSPath>& folders)> handler) {
    return jobWrites_.subscribe(std::move(handler));
}

// --- Observed values ------------------------------------------------------------------------

void WorkspaceStore::setActiveSideValue(PaneSide side) { assign(activeSide_, side, Change::activeSide); }
void WorkspaceStore::setDefaults(OperationDefaults defaults) { assign(defaults_, std::move(defaults), Change::defaults); }
void WorkspaceStore::setKeymap(Keymap keymap) { assign(keymap_, std::move(keymap), Change::keymap); }
void WorkspaceStore::setPageSize(std::int64_t rows) { assign(pageSize_, rows, Change::pageSize); }

void WorkspaceStore::setShowsHiddenEntries(bool show) {
    if (!assign(showsHiddenEntries_, show, Change::showsHiddenEntries)) return;
    left_->setShowsHiddenEntries(show);
    right_->setShowsHiddenEntries(show);
}

void WorkspaceStore::setSizeColumnStyle(SizeColumnStyle style) {
    if (!assign(sizeColumnStyle_, style, Change::sizeColumnStyle)) return;
    left_->setSizeColumnStyle(style);
    right_->setSizeColumnStyle(style);
}

void WorkspaceStore::setShowsExtensionColumn(bool show) {
    assign(showsExtensionColumn_, show, Change::showsExtensionColumn);
}
void WorkspaceStore::setQuickViewSide(std::optional<PaneSide> side) {
    assign(quickViewSide_, side, Change::quickViewSide);
}
void WorkspaceStore::setEditorSide(std::optional<PaneSide> side) { assign(editorSide_, side, Change::editorSide); }
void WorkspaceStore::setEditorIsFullWidth(bool on) { assign(editorIsFullWidth_, on, Change::editorIsFullWidth); }
void WorkspaceStore::setEditorOpenRequest(std::int64_t value) {
    assign(editorOpenRequest_, value, Change::editorOpenRequest);
}

void WorkspaceStore::setEditor(std::shared_ptr<WorkspaceEditor> editor) {
    editor_ = std::move(editor);
    tell(Change::editor);
}

void WorkspaceStore::setCompare(std::shared_ptr<WorkspaceCompare> compare) {
    compareStore_ = std::dynamic_pointer_cast<CompareStore>(compare);
    compare_ = std::move(compare);
    tell(Change::compare);
}

PaneStore* WorkspaceStore::quickViewStore() const {
    return quickViewSide_ ? pane(*quickViewSide_).get() : nullptr;
}
PaneStore* WorkspaceStore::quickViewSource() const {
    return quickViewSide_ ? pane(otherSide(*quickViewSide_)).get() : nullptr;
}
PaneStore* WorkspaceStore::editorSource() const { return editorSide_ ? pane(otherSide(*editorSide_)).get() : nullptr; }

bool WorkspaceStore::hasRunningJobs() const { return jobs_->hasOpenJobs(); }

void WorkspaceStore::cancelViewDownloads(const std::optional<filekitcore::FSEndpoint>& endpoint) {
    if (onCancelViewDownloads) onCancelViewDownloads(endpoint);
}

filekitcore::Subscription WorkspaceStore::observeFunctionBarState(std::function<void()> changed) {
    return observe([changed = std::move(changed)](Change change) {
        if (change == Change::activeSide || change == Change::quickViewSide || change == Change::keymap) changed();
    });
}

// --- Jobs -----------------------------------------------------------------------------------

void WorkspaceStore::acceptJob(JobAcceptedKind kind, std::int64_t count, const std::vector<FSPath>& sources) {
    if (!onJobAccepted) return;
    auto cursor = source().cursorItem();
    const bool originIsFolder = cursor && cursor->kind == filekitcore::FileKind::directory;
    std::optional<FSPath> origin = sources.empty() ? std::nullopt : std::optional(sources.front());
    onJobAccepted(JobAccepted::make(kind, count < 2 ? 1 : count, activeSide_, std::move(origin), originIsFolder));
}

namespace {

bool isPlain(const FSLocation& location) { return !location.results && !location.comparison; }

}  // namespace

void WorkspaceStore::suppressPanes(fileops::JobID job, const std::vector<FSPath>& folders) {
    std::vector<PaneSide> sides;
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        auto& p = *pane(side);
        const auto& location = p.pane().location;
        if (!isPlain(location)) continue;
        if (std::find(folders.begin(), folders.end(), location.path) == folders.end()) continue;
        p.suppressInvalidations();
        sides.push_back(side);
    }
    if (!sides.empty()) suppressedPanes[job] = std::move(sides);
}

void WorkspaceStore::finishPanes(fileops::JobID job) {
    std::vector<PaneSide> sides;
    if (auto it = suppressedPanes.find(job); it != suppressedPanes.end()) {
        sides = std::move(it->second);
        suppressedPanes.erase(it);
    }
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        auto& p = *pane(side);
        if (std::find(sides.begin(), sides.end(), side) != sides.end()) {
            const bool pending = p.hasPendingInvalidation();
            p.resumeInvalidations();
            if (pending) continue;
        }
        if (p.isSuppressed()) continue;
        if (isPlain(p.pane().location)) p.refresh();
    }
}

// --- Write protection -----------------------------------------------------------------------

bool WorkspaceStore::isWriteProtected(const Uuid& tab) const {
    return WorkspaceWriteProtection::isWriteProtected(tab, left_->stack(), right_->stack());
}

std::optional<WriteProtection> WorkspaceStore::writeProtectionFor(const CommandID& command) const {
    return WorkspaceWriteProtection::writeProtectionFor(command, pane(activeSide_)->stack(),
                                                        pane(otherSide(activeSide_))->stack());
}

const std::unordered_set<filekitcore::FSPath>& WorkspaceStore::writeProtectedFolders() const {
    writeProtectedFolders_ = WorkspaceWriteProtection::writeProtectedFolders(left_->stack(), right_->stack());
    return writeProtectedFolders_;
}

PresentedError WorkspaceStore::entranceRefusal(WriteProtection kind) {
    return PresentedError{hint(kind), std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace zorvik::commands
