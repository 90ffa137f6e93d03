// The window's folder comparison: the start question, the result store and its record, the
// comparison tabs, the passes as job tracker activities, the end with each pane back on its
// former tab, the sync and the group list. Main thread only; every wait continues as a
// main-queue callback that holds the store weakly and checks again.

#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchivePasswordGate.h"
#include "Commands/Compare/CompareCommands.h"
#include "Commands/Compare/ComparePrompting.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/SyncRuns.h"
#include "Commands/Localization.h"
#include "Commands/Undo/UndoRecord.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <algorithm>
#include <unordered_set>

namespace zorvik::commands {

namespace {

using filekitcore::ArchiveID;
using filekitcore::Uuid;

constexpr PaneSide compareSides[] = {PaneSide::left, PaneSide::right};

CompareSide compareSideOf(PaneSide side) { return side == PaneSide::left ? CompareSide::left : CompareSide::right; }

TransientStatus compareStatus(std::string text, bool isFailure) {
    return TransientStatus{std::move(text), isFailure, TransientStatus::defaultDuration};
}

std::optional<std::size_t> tabPosition(const PaneStore& pane, const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    const auto& tabs = pane.stack().tabs;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == *id) return i;
    return std::nullopt;
}

TrackedActivity::State activityState(const CompareOutcome& outcome) {
    if (std::holds_alternative<CompareOutcome::Complete>(outcome.value)) return TrackedActivity::State::completed;
    if (const auto* incomplete = std::get_if<CompareOutcome::Incomplete>(&outcome.value)) {
        return incomplete->reason.kind == CompareEndReason::Kind::cancelled ? TrackedActivity::State::cancelled
                                                                            : TrackedActivity::State::failed;
    }
    return TrackedActivity::State::failed;
}

bool outcomeIsTold(const CompareOutcome& outcome) {
    return activityState(outcome) == TrackedActivity::State::failed;
}

}  // namespace

// MARK: Starting

bool WorkspaceStore::canBeginCompare() const {
    for (const PaneStore* pane : {left_.get(), right_.get()}) {
        const PaneState& state = pane->pane();
        if (state.location.isVirtual() || state.listing.isFailed()) return false;
    }
    return true;
}

std::optional<std::string> WorkspaceStore::compareFoldersDisabledReason() const {
    return CompareCommands::disabledReason(compare_ != nullptr, pane(activeSide_)->pane(),
                                           pane(otherSide(activeSide_))->pane());
}

void WorkspaceStore::compareFolders(std::function<void()> done) {
    if (!done) done = [] {};
    if (compare_) return done();
    auto prompter = comparePrompter.lock();
    if (!prompter) return done();
    const FSPath left = left_->pane().location.path;
    const FSPath right = right_->pane().location.path;
    bool readsWholeArchive = false;
    auto registry = services_.archives ? services_.archives->registry() : nullptr;
    for (const FSPath* root : {&left, &right}) {
        const ArchiveID* id = root->endpoint().archiveID();
        if (id == nullptr || !registry) continue;
        if (auto info = registry->info(*id); info && info->format != archivefs::ArchiveFormat::zip)
            readsWholeArchive = true;
    }
    const bool remoteInvolved = left.isServer() || right.isServer();
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    prompter->askStart(left, right, lastCompareOptions, remoteInvolved, readsWholeArchive,
                       [weak, done = std::move(done)](std::optional<CompareOptions> answer) mutable {
                           auto self = weak.lock();
                           if (!self) return;
                           if (!answer || self->compare_) return done();
                           self->lastCompareOptions = *answer;
                           self->beginCompare(*answer, [done = std::move(done)](bool) { done(); });
                       });
}

void WorkspaceStore::beginCompare(CompareOptions options, std::function<void(bool)> done) {
    if (!done) done = [](bool) {};
    if (compare_ || !canBeginCompare()) return done(false);
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    closeEditorConfirming(EditorExitWay::closeEditor,
                          [weak, options, done = std::move(done)](bool closed) mutable {
                              auto self = weak.lock();
                              if (!self) return;
                              if (!closed) return done(false);
                              self->closeQuickViewIfOpen();
                              if (self->compare_ || !self->canBeginCompare()) return done(false);
                              self->openCompare(options);
                              done(true);
                          });
}

void WorkspaceStore::openCompare(const CompareOptions& options) {
    const FSPath left = left_->pane().location.path;
    const FSPath right = right_->pane().location.path;
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    std::weak_ptr<ArchiveBook> book = services_.archives;
    filekitcore::MainQueue* main = main_;
    filekitcore::WorkerPool* workers = workers_;

    // The archive support asks on the walk's thread; the answers come from the main thread, and a
    // stopped run stops waiting for them.
    ArchiveCompareSupport::VerifyServerFile verify =
        [book, main](const ArchiveID& id) -> std::optional<ArchiveServerCheckError> {
        auto answer = std::make_shared<filekitcore::OneShot<std::optional<ArchiveServerCheckError>>>();
        main->post([book, id, answer] {
            auto alive = book.lock();
            if (!alive) return void(answer->resume(ArchiveServerCheckError::unreachable(std::nullopt)));
            alive->verifyServerFile(id, [answer](std::optional<ArchiveServerCheckError> verdict) {
                answer->resume(std::move(verdict));
            });
        });
        auto verdict = answer->wait(filekitcore::TaskContext::current().stopToken());
        if (!verdict) return ArchiveServerCheckError::unreachable(std::nullopt);
        return *verdict;
    };
    ArchiveCompareSupport::Unlock unlock = [weak, main, workers](const ArchiveID& id,
                                                                 const std::vector<archivefs::ArchiveIndexEntry>& entries) {
        auto answer = std::make_shared<filekitcore::OneShot<bool>>();
        const std::stop_token stop = filekitcore::TaskContext::current().stopToken();
        main->post([weak, main, workers, id, entries, answer, stop] {
            auto self = weak.lock();
            if (!self) return void(answer->resume(false));
            const RunnerEnvironment env{std::static_pointer_cast<RunnerWorkspace>(self), main, workers};
            ArchivePasswordGate::unlock(env, id, entries, ArchivePasswordPurpose::compare,
                                        [answer](bool unlocked) { answer->resume(unlocked); }, stop);
        });
        return answer->wait(stop).value_or(false);
    };
    auto registry = services_.archives ? services_.archives->registry() : nullptr;
    auto archive = std::make_shared<ArchiveCompareSupport>(registry ? registry->archiveRegistry() : nullptr,
                                                           std::move(verify), std::move(unlock));

    auto store = CompareStore::make(
        {left, right, options, services_.fileSystem, main_, services_.volumes, config_.compareRunner, std::move(archive)});
    CompareSession session;
    session.previousTab[PaneSide::left] = left_->activeTabID();
    session.previousTab[PaneSide::right] = right_->activeTabID();
    compareSession = std::move(session);
    store->protectedSidesProvider = [weak] {
        auto self = weak.lock();
        return self ? self->compareProtectedSides() : std::set<CompareSide>{};
    };
    {
        CompareTransition opening(compareSession);
        setCompare(store);
        compareSession->tabs[PaneSide::left] = left_->openComparisonTab(left, CompareSide::left);
        compareSession->tabs[PaneSide::right] = right_->openComparisonTab(right, CompareSide::right);
    }
    launchCompareRun();
}

// MARK: Passes

void WorkspaceStore::launchCompareRun() {
    auto store = compareStore_;
    if (!store) return;
    const bool withBytes = store->options().checkContent;
    std::weak_ptr<CompareStore> weakStore = store;
    const Uuid activity = jobs_->beginActivity(CompareRunText::activityTitle(store->leftRoot(), store->rightRoot()), [weakStore] {
        if (auto s = weakStore.lock()) s->cancel();
    });
    if (compareSession) compareSession->activity = activity;
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    store->onProgress = [weak, activity, withBytes](const CompareProgress& progress) {
        if (auto self = weak.lock()) self->jobs_->updateActivity(activity, CompareRunText::progressText(progress, withBytes));
    };
    store->onFinished = [weak, weakStore, activity](const CompareOutcome& outcome) {
        if (auto self = weak.lock()) self->compareRunFinished(weakStore.lock(), outcome, activity);
    };
    if (!compareSession) return;
    auto task = std::make_shared<CompareRunTask>();
    compareSession->runTask = task;
    // The pending completion holds the store until the pass returns.
    store->start([task, store] { task->finish(); });
}

void WorkspaceStore::compareRunFinished(const std::shared_ptr<CompareStore>& store, const CompareOutcome& outcome,
                                        const Uuid& activity) {
    const TrackedActivity::State state = activityState(outcome);
    if (!store) return jobs_->finishActivity(activity, state);
    jobs_->finishActivity(activity, state, CompareRunText::progressText(store->progress(), store->options().checkContent));
    if (store != compareStore_ || !outcomeIsTold(outcome)) return;
    auto text = outcome.incompleteText([this](const filekitcore::FSEndpoint& endpoint) { return serverDisplayName(endpoint); });
    if (text) post(compareStatus(std::move(*text), true));
}

void WorkspaceStore::recompareFolders(std::function<void()> done) {
    if (!done) done = [] {};
    auto store = compareStore_;
    if (!store || store->isSyncing()) return done();
    store->cancel();
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    std::weak_ptr<CompareStore> weakStore = store;
    store->awaitFinished([weak, weakStore, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto relaunch = [weak, weakStore, done = std::move(done)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            auto same = weakStore.lock();
            if (same && self->compareStore_ == same) self->launchCompareRun();
            done();
        };
        if (self->compareSession && self->compareSession->runTask)
            return self->compareSession->runTask->await(std::move(relaunch));
        relaunch();
    });
}

void WorkspaceStore::cancelCompareForShutdown() {
    if (compareStore_) compareStore_->cancelForShutdown();
}

// MARK: Ending

void WorkspaceStore::endCompare() {
    if (!compareStore_ || !compareSession) return;
    const CompareSession session = *compareSession;
    {
        CompareTransition ending(compareSession);
        compareStore_->cancel();
        for (PaneSide side : compareSides) {
            PaneStore& pane = *this->pane(side);
            const auto id = session.tab(side);
            auto position = tabPosition(pane, id);
            if (!position || !pane.stack().tabs[*position].pane.location.comparison) continue;
            const FSPath shown = pane.stack().tabs[*position].pane.location.path;
            if (pane.stack().tabs.size() == 1) pane.openTab(shown);
            position = tabPosition(pane, id);
            if (position && pane.stack().activeTab == *position) {
                if (auto back = tabToReturnTo(pane, session, side)) pane.selectTab(*back);
            }
            position = tabPosition(pane, id);
            if (!position) continue;
            // A locked tab stays, as a plain folder on its side's root.
            if (pane.closeTab(static_cast<std::int64_t>(*position)) == TabCloseOutcome::refusedLocked)
                pane.relocateTab(*id, shown, std::nullopt);
        }
    }
    setCompare(nullptr);
    compareSession.reset();
}

std::optional<std::size_t> WorkspaceStore::tabToReturnTo(const PaneStore& pane, const CompareSession& session,
                                                         PaneSide side) {
    const auto& tabs = pane.stack().tabs;
    const auto comparison = tabPosition(pane, session.tab(side));
    if (auto previous = tabPosition(pane, session.previous(side)); previous && previous != comparison) return previous;
    const std::size_t below = comparison.value_or(tabs.size());
    if (below > 0) return below - 1;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (i != comparison) return i;
    return std::nullopt;
}

// MARK: Protection

std::set<CompareSide> WorkspaceStore::compareProtectedSides() const {
    std::set<CompareSide> sides;
    if (!compareSession) return sides;
    for (PaneSide side : compareSides) {
        for (const auto& id : {compareSession->previous(side), compareSession->tab(side)}) {
            if (id && tabPosition(*pane(side), id) && isWriteProtected(*id)) sides.insert(compareSideOf(side));
        }
    }
    return sides;
}

std::set<CompareSide> WorkspaceStore::compareUserProtectedSides() const {
    std::set<CompareSide> sides;
    if (!compareSession) return sides;
    for (PaneSide side : compareSides) {
        for (const auto& id : {compareSession->previous(side), compareSession->tab(side)}) {
            auto position = tabPosition(*pane(side), id);
            if (position && pane(side)->stack().tabs[*position].userWriteProtected) sides.insert(compareSideOf(side));
        }
    }
    return sides;
}

// MARK: Sync

void WorkspaceStore::syncCompared(std::function<void()> done) {
    if (!done) done = [] {};
    auto store = compareStore_;
    if (!store || store->isParked()) return done();
    auto prompter = comparePrompter.lock();
    if (!prompter) return done();
    const FSPath left = store->leftRoot();
    const FSPath right = store->rightRoot();
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    std::weak_ptr<CompareStore> weakStore = store;
    auto confirm = [prompter](const SyncPreview& preview, std::function<void(bool)> answer) {
        prompter->confirmSync(preview, std::move(answer));
    };
    auto run = [weak, left, right](std::vector<SyncPlan> plans,
                                   std::function<void(std::optional<std::vector<SyncRowResult>>)> answer) {
        auto self = weak.lock();
        if (!self) return answer(std::nullopt);
        const RunnerEnvironment env{std::static_pointer_cast<RunnerWorkspace>(self), self->main_, self->workers_};
        OperationRunner::runSync(env, std::move(plans), left, right, std::move(answer));
    };
    store->sync(store->markedIDs(), defaults_.undoPolicy, std::move(confirm), std::move(run),
                [weak, weakStore, done = std::move(done)](SyncResult result) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (auto s = weakStore.lock()) {
                        if (auto status = syncStatus(result, *s)) self->post(*status);
                    }
                    done();
                });
}

namespace {

TransientStatus incompleteBundles(const std::vector<CompareRowID>& ids) {
    std::vector<std::string> paths;
    for (const CompareRowID& id : ids) {
        std::string path;
        for (const auto& component : id.relativePath) path += (path.empty() ? "" : "/") + component;
        paths.push_back(std::move(path));
    }
    std::ranges::sort(paths);
    std::string list;
    for (const auto& path : paths) list += (list.empty() ? "" : ", ") + path;
    return compareStatus(
        localized(LocalizationValue("Bündel nicht vollständig kopiert, prüfen und ggf. von Hand entfernen: %@", {list})),
        true);
}

}  // namespace

std::optional<TransientStatus> WorkspaceStore::syncStatus(const SyncResult& result, const CompareStore& store) {
    switch (result.kind) {
        case SyncResult::Kind::nothingToSync:
            return compareStatus(localized(LocalizationValue("Nichts abzugleichen: keine Zeile mit Richtung.")), false);
        case SyncResult::Kind::writeProtected:
            return compareStatus(CompareCommands::syncDisabledReason(), true);
        case SyncResult::Kind::cancelled:
        case SyncResult::Kind::notStarted:
            return std::nullopt;
        case SyncResult::Kind::finished:
            break;
    }
    const auto& bundles = store.lastSyncIncompleteBundles();
    if (!bundles.empty()) return incompleteBundles(std::vector<CompareRowID>(bundles.begin(), bundles.end()));
    if (result.changed != 0 || result.failed != 0) {
        std::vector<CompareRowID> marked;
        for (const auto& [id, mark] : store.syncMarks())
            if (mark.kind == CompareSyncMark::Kind::incompleteBundle) marked.push_back(id);
        if (marked.empty()) return std::nullopt;
        return incompleteBundles(marked);
    }
    if (store.lastSyncOpenRows() >= 1) {
        return compareStatus(
            localized(LocalizationValue("%lld abgeglichen, %lld blieben offen. Das Ergebnis steht unter Aufträge › Details…",
                                        {std::to_string(result.done), std::to_string(store.lastSyncOpenRows())})),
            true);
    }
    return compareStatus(
        localized(LocalizationValue("%lld abgeglichen. Das Ergebnis steht unter Aufträge › Details…", {std::to_string(result.done)})),
        false);
}

// MARK: Undo

namespace {

// The components of `path` below `root`; none when it does not lie below it.
std::optional<std::vector<std::string>> below(const filekitcore::FSPath& path, const filekitcore::FSPath& root) {
    if (!(path.endpoint() == root.endpoint())) return std::nullopt;
    const auto& p = path.components();
    const auto& r = root.components();
    if (p.size() <= r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
    return std::vector<std::string>(p.begin() + static_cast<std::ptrdiff_t>(r.size()), p.end());
}

}  // namespace

// An undo writes into the compared trees as much as the sync it reverses: the rows it touched
// are read again, so that the view never shows the state from before the undo. Each path maps
// to its own row, or to the nearest folder row above it when the comparison did not list it.
void WorkspaceStore::reevaluateCompareAfterUndo(const UndoRecord& record, std::function<void()> done) {
    auto store = compareStore_;
    if (!store || store->isRunning() || store->isSyncing()) return done();
    std::vector<CompareRowID> ids;
    std::unordered_set<CompareRowID> seen;
    for (const auto& row : record.rows) {
        if (!row.step) continue;
        for (const FSPath* path : {&row.source, &row.target}) {
            for (const FSPath& root : {store->leftRoot(), store->rightRoot()}) {
                auto relative = below(*path, root);
                if (!relative) continue;
                for (; !relative->empty(); relative->pop_back()) {
                    CompareRowID id{*relative, 0};
                    if (!store->findRow(id)) continue;
                    if (seen.insert(id).second) ids.push_back(std::move(id));
                    break;
                }
            }
        }
    }
    if (ids.empty()) return done();
    store->reevaluate(std::move(ids), false, std::move(done));
}

// MARK: Group to tab

void WorkspaceStore::compareGroupToTab() {
    auto store = compareStore_;
    if (!store || store->isParked() || !compareSession) return;
    PaneStore& active = *pane(activeSide_);
    const auto& location = active.pane().location;
    if (!location.comparison || compareSession->tab(activeSide_) != active.activeTabID()) return;
    const CompareSide side = *location.comparison;
    auto [list, requested] = store->groupList(side);
    if (list.hits().empty()) {
        return post(compareStatus(localized(LocalizationValue("Keine Datei dieser Seite in dieser Gruppe.")), false));
    }
    const auto listed = static_cast<std::int64_t>(list.hits().size());
    const bool writeProtected = compareUserProtectedSides().contains(side);
    active.openResultsTab(std::move(list), writeProtected);
    if (listed < requested) {
        post(compareStatus(localized(LocalizationValue("%lld Namen derselben Datei stehen nicht in der Liste.",
                                                       {std::to_string(requested - listed)})),
                           false));
    }
}

}  // namespace zorvik::commands
