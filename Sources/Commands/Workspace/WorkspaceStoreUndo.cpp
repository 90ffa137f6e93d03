// Undo in the workspace: at most one undo per window, the panes and result lists brought in line
// afterwards, what the user is told, and the discarding of backups that no record can use any more.

#include "Commands/ErrorReasonText.h"
#include "Commands/Jobs/ProtectedFolders.h"
#include "Commands/Jobs/WorkspaceWriteProtection.h"
#include "Commands/Localization.h"
#include "Commands/SummaryText.h"
#include "Commands/UndoFeedbackText.h"
#include "Commands/Undo/UndoExecutor.h"
#include "Commands/Undo/UndoRecord.h"
#include "Commands/Undo/UndoStack.h"
#include "Commands/Workspace/WorkspaceStoreWork.h"

#include <algorithm>
#include <deque>

namespace zorvik::commands {

using filekitcore::FSPath;
using filekitcore::UndoStep;

struct WorkspaceStore::UndoWork {
    std::vector<std::function<void()>> settledWaiters;  // callers waiting for the running undo
    std::deque<UndoRecord> discards;                    // records whose backups wait to be discarded
    bool discarding = false;
    bool discardStarted = false;  // a discard was ever started in this window
    std::vector<std::function<void()>> discardWaiters;
    std::optional<UndoMenuProtection> menu;
};

namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

TransientStatus failureStatus(std::string text) { return {std::move(text), true, TransientStatus::defaultDuration}; }

// Backups that stayed on disk when a record's backups were discarded.
void announce(WorkspaceStore& store, const UndoExecutor::RetainedBackups& kept) {
    std::string text;
    for (const auto& part : {UndoFeedbackText::setAside(kept.setAside), UndoFeedbackText::hidden(kept.hidden)}) {
        if (!part) continue;
        if (!text.empty()) text += ' ';
        text += *part;
    }
    if (!text.empty()) store.post(failureStatus(std::move(text)));
}

// The pairs (where the entry was, where it is back now) of the rows that renamed an entry and
// were undone, newest row first.
std::vector<std::pair<FSPath, FSPath>> undoneRenames(const UndoRecord& record, const UndoOutcome& outcome) {
    std::unordered_set<UndoStep> failed;
    for (const auto& failure : outcome.failures) failed.insert(failure.step);
    const std::unordered_set<FSPath> kept(outcome.kept.begin(), outcome.kept.end());
    std::vector<std::pair<FSPath, FSPath>> pairs;
    for (auto row = record.rows.rbegin(); row != record.rows.rend(); ++row) {
        if (row->form && *row->form != fileops::PlannedAction::Form::renameEntry) continue;
        if (!row->step || failed.contains(*row->step)) continue;
        const auto* back = std::get_if<UndoStep::MoveBack>(&row->step->value);
        if (back && !kept.contains(back->from)) pairs.emplace_back(back->from, back->to);
    }
    return pairs;
}

}  // namespace

WorkspaceStore::UndoWork& WorkspaceStore::undoWork() {
    if (!undoWork_) undoWork_ = std::make_shared<UndoWork>();
    return *undoWork_;
}

std::string WorkspaceStore::stepCount(std::int64_t count) {
    if (count == 1) return localized("1 Schritt");
    return localized(LocalizationValue("%lld Schritte", {std::to_string(count)}));
}

bool WorkspaceStore::topUndoIsRefusedByWriteProtection() const {
    return WorkspaceWriteProtection::topUndoIsRefused(*undo_, left_->stack(), right_->stack(),
                                                      ProtectedFolders::shared());
}

bool WorkspaceStore::topUndoIsRefusedByWriteProtectionForMenu() {
    auto& work = undoWork();
    if (!work.menu) work.menu.emplace(*clock_);
    return work.menu->topUndoIsRefused(*undo_, left_->stack(), right_->stack());
}

bool WorkspaceStore::beginUndo() {
    if (undoInFlight || isShuttingDown_) return false;
    undoInFlight = true;
    if (onUndoInFlightChange) onUndoInFlightChange(true);
    return true;
}

void WorkspaceStore::settleUndo() {
    const bool was = std::exchange(undoInFlight, false);
    if (was && onUndoInFlightChange) onUndoInFlightChange(false);
    // Waiters resume in the order they came, each in a turn of its own.
    for (auto& waiter : std::exchange(undoWork().settledWaiters, {})) main_->post(std::move(waiter));
}

void WorkspaceStore::awaitUndoSettled(std::function<void()> done) {
    if (!undoInFlight) return done();
    undoWork().settledWaiters.push_back(std::move(done));
}

void WorkspaceStore::undoLast(std::function<void()> done) {
    if (!done) done = [] {};
    if (undoInFlight || isShuttingDown_) return done();
    // The record stays when undoing it would write into a write-protected tab's folder.
    if (topUndoIsRefusedByWriteProtection()) {
        post(status(WriteProtection::undo));
        return done();
    }
    beginUndo();
    auto record = undo_->pop();
    if (!record) {
        settleUndo();
        return done();
    }
    perform(std::move(*record), [this, done = std::move(done)] {
        settleUndo();
        done();
    });
}

void WorkspaceStore::undo(fileops::JobID job, std::function<void(JobUndoOutcome)> done) {
    if (!beginUndo()) return done(JobUndoOutcome::busy);
    auto finish = [this, &done](JobUndoOutcome outcome) {
        settleUndo();
        done(outcome);
    };
    const UndoRecord* top = undo_->top();
    if (top == nullptr || std::ranges::find(top->jobs, job) == top->jobs.end()) return finish(JobUndoOutcome::notOnTop);
    if (topUndoIsRefusedByWriteProtection()) {
        post(status(WriteProtection::undo));
        return finish(JobUndoOutcome::refusedWriteProtected);
    }
    auto record = undo_->pop();
    if (!record) return finish(JobUndoOutcome::notOnTop);
    perform(std::move(*record), [this, done = std::move(done)] {
        settleUndo();
        done(JobUndoOutcome::performed);
    });
}

// `done` runs on the main thread once the user has been told, and not at all when the store
// went away meanwhile (the callbacks above may therefore reach the store through `this`).
void WorkspaceStore::perform(UndoRecord record, std::function<void()> done) {
    const auto position = static_cast<std::ptrdiff_t>(undo_->records().size());
    UndoRecord undone = record;
    offMain([fs = services_.fileSystem, undone = std::move(undone)] { return UndoExecutor::perform(undone, *fs); },
            [record = std::move(record), position, done = std::move(done)](WorkspaceStore& store,
                                                                          UndoOutcome outcome) mutable {
                // An undo that changed nothing may be tried again: the record goes back where it
                // was, below any record pushed meanwhile.
                if (outcome.failedWithoutEffect()) {
                    UndoRecord back = record;
                    for (const auto& version : outcome.retryableHidden) back.retainedBackups.insert(version.path);
                    if (auto evicted = store.undo_->putBack(std::move(back), position)) {
                        store.discardEvicted(std::move(*evicted));
                    }
                }
                if (outcome.failures.empty()) {
                    for (const auto& [list, hits] : record.prunedHits) {
                        store.left_->reinsertEntries(hits, list);
                        store.right_->reinsertEntries(hits, list);
                    }
                }
                const auto renames = undoneRenames(record, outcome);
                store.left_->renameEntries(renames);
                store.right_->renameEntries(renames);
                if (store.left_->stack().tabs.size() >= 2 || store.right_->stack().tabs.size() >= 2) {
                    std::unordered_set<FSPath> folders;
                    for (const auto& row : record.rows) {
                        if (!row.step) continue;
                        for (const auto* path : {&row.source, &row.target}) {
                            if (auto parent = path->parent()) folders.insert(*parent);
                        }
                    }
                    store.left_->markBackgroundTabs(folders);
                    store.right_->markBackgroundTabs(folders);
                }
                for (auto* p : {store.left_.get(), store.right_.get()}) {
                    if (p->suppressionDepth() < 1) p->refresh();
                }
                std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
                store.left_->awaitListingSettled([weak, record = std::move(record), outcome = std::move(outcome),
                                                  done = std::move(done)]() mutable {
                    auto self = weak.lock();
                    if (!self) return;
                    self->right_->awaitListingSettled([weak, record = std::move(record), outcome = std::move(outcome),
                                                       done = std::move(done)]() mutable {
                        auto self = weak.lock();
                        if (!self) return;
                        const UndoRecord touched = record;  // the lambda below takes `record`
                        self->reevaluateCompareAfterUndo(touched, [weak, record = std::move(record),
                                                                  outcome = std::move(outcome),
                                                                  done = std::move(done)]() mutable {
                            if (auto self = weak.lock()) self->reportUndo(record, outcome, std::move(done));
                        });
                    });
                });
            });
}

// Tells the user what the undo did: a sheet for failed steps and then a status, or a status alone.
void WorkspaceStore::reportUndo(const UndoRecord& record, const UndoOutcome& outcome, std::function<void()> done) {
    const std::optional<std::string> notes = UndoFeedbackText::notes(outcome.leftovers());
    if (outcome.failures.empty()) {
        if (notes) {
            post(failureStatus(*notes));
        } else {
            post({UndoFeedbackText::success(record.title, record.undoneEntryCount()), false,
                  TransientStatus::defaultDuration});
        }
        return done();
    }

    const UndoFailure& first = outcome.failures.front();
    const auto count = static_cast<std::int64_t>(outcome.failures.size());
    const std::string reason = first.errnoValue ? SummaryText::errnoText(*first.errnoValue) : stepCount(count);
    std::vector<std::string> lines;
    // The title counts every step that stayed; the first one's place is shown above, the others here.
    if (count > 1) {
        lines.push_back(localized("Ebenfalls nicht rückgängig gemacht:"));
        for (auto failure = std::next(outcome.failures.begin()); failure != outcome.failures.end(); ++failure)
            lines.push_back(failure->path().posix());
    }
    if (std::holds_alternative<UndoStep::RestoreFromTrash>(first.step.value)) {
        if (auto hint = ErrorReasonText::trashRestoreHint(first.errnoValue)) lines.push_back(*hint);
    }
    for (const auto& part : {UndoFeedbackText::strandedSheetLines(outcome.stranded),
                             UndoFeedbackText::hiddenSheetLines(outcome.hidden),
                             UndoFeedbackText::hiddenCopySheetLines(outcome.hiddenCopies)}) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    PresentedError error{localized(LocalizationValue("Rückgängig unvollständig: %@", {stepCount(count)})),
                         first.errnoValue, first.path(), std::nullopt};
    if (!lines.empty()) error.hint = joinedLines(lines);

    TransientStatus after = failureStatus(notes ? *notes : UndoFeedbackText::failure(reason));
    if (!services_.presenter) {
        post(after);
        return done();
    }
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    services_.presenter->showError(error, [weak, after, done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return;
        self->post(after);
        done();
    });
}

// --- Backups -------------------------------------------------------------------------------

void WorkspaceStore::discardEvicted(UndoRecord record) {
    auto& work = undoWork();
    work.discards.push_back(std::move(record));
    work.discardStarted = true;
    if (!work.discarding) runNextDiscard();
}

// One discard at a time, in the order they were asked for.
void WorkspaceStore::runNextDiscard() {
    auto& work = undoWork();
    if (work.discards.empty()) {
        work.discarding = false;
        for (auto& waiter : std::exchange(work.discardWaiters, {})) main_->post(std::move(waiter));
        return;
    }
    work.discarding = true;
    UndoRecord record = std::move(work.discards.front());
    work.discards.pop_front();
    offMain(
        [fs = services_.fileSystem, ledger = services_.leftovers, record = std::move(record)] {
            return UndoExecutor::discardBackups(record, *fs, ledger);
        },
        [](WorkspaceStore& store, UndoExecutor::RetainedBackups kept) {
            announce(store, kept);
            if (!kept.hidden.empty() && !store.isShuttingDown_) {
                std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
                store.main_->post([weak, hidden = kept.hidden] {
                    auto self = weak.lock();
                    if (!self || !self->services_.presenter) return;
                    PresentedError error{localized(hidden.size() == 1 ? "Eine vorherige Fassung liegt noch versteckt."
                                                                      : "Vorherige Fassungen liegen noch versteckt."),
                                         std::nullopt, hidden.front().path,
                                         joinedLines(UndoFeedbackText::hiddenSheetLines(hidden))};
                    self->services_.presenter->showError(error, [] {});
                });
            }
            store.runNextDiscard();
        });
}

void WorkspaceStore::discardAllBackups(std::function<void()> done) {
    std::vector<UndoRecord> records = undo_->removeAll();
    if (records.empty()) return done();
    offMain(
        [fs = services_.fileSystem, ledger = services_.leftovers, records = std::move(records)] {
            return UndoExecutor::discardBackups(records, *fs, ledger);
        },
        [done = std::move(done)](WorkspaceStore& store, UndoExecutor::RetainedBackups kept) {
            announce(store, kept);
            done();
        });
}

bool WorkspaceStore::hasBackupsToDiscard() const {
    return !undo_->records().empty() || (undoWork_ && undoWork_->discardStarted);
}

void WorkspaceStore::awaitBackupDiscardSettled(std::function<void()> done) {
    if (!undoWork_ || !undoWork_->discarding) return done();
    undoWork_->discardWaiters.push_back(std::move(done));
}

}  // namespace zorvik::commands
