// The workspace's side of a job's end: the panes it held are released and read again, result lists
// lose what the job took away and follow what it renamed, the journal becomes an undo record, and
// the summary sheet is asked for when there is something to tell.

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Undo/UndoRecord.h"
#include "Commands/Undo/UndoStack.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileOps/Engine/Journal.h"

namespace zorvik::commands {

using filekitcore::EntryState;
using filekitcore::FSPath;
using fileops::OperationKind;

namespace {

// The journal's result of a plan row, if the row has one.
const filekitcore::JournalEntry* resultAt(const fileops::Journal& journal, std::size_t row) {
    if (row >= journal.results.size() || !journal.results[row]) return nullptr;
    return &*journal.results[row];
}

}  // namespace

// Runs on the main thread once per job. Everything but the summary is done also while the window
// closes, and nothing here waits for a sheet.
void WorkspaceStore::onJobTerminal(const TrackedJob& job, const std::shared_ptr<const fileops::Journal>& journal) {
    transfersInFlight_.running.erase(job.id);
    if (viewingJobs_.erase(job.id) > 0) return;
    finishPanes(job.id);
    const std::unordered_set<FSPath> touched(job.touched.begin(), job.touched.end());
    left_->markBackgroundTabs(touched);
    right_->markBackgroundTabs(touched);
    // Also a job that failed or was cancelled may have written part of its work.
    if (!job.touched.empty()) jobWrites_.notify(job.touched);
    if (!journal) return;

    auto pruned = pruneResults(job, *journal);
    settleRenameJob(job, *journal);
    recordUndo(job, *journal, std::move(pruned));
    if (isShuttingDown_) return;

    const fileops::JobSummary summary = journal->summary();
    if (summary.done == summary.total && summary.replacedWithoutUndo < 1) return;
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    main_->post([weak, id = job.id, summary] {
        auto self = weak.lock();
        if (!self || !self->services_.presenter) return;
        self->services_.presenter->showSummary(id, summary, [] {});
    });
}

std::unordered_map<SearchResultsID, std::vector<SearchHit>> WorkspaceStore::pruneResults(
    const TrackedJob& job, const fileops::Journal& journal) {
    if (job.kind != OperationKind::move && job.kind != OperationKind::trash && job.kind != OperationKind::delete_) {
        return {};
    }
    // A source that still has a row not done stays listed.
    std::unordered_set<FSPath> done;
    std::unordered_set<FSPath> notDone;
    const auto& entries = journal.plan.entries;
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const auto* result = resultAt(journal, row);
        if (result && result->state.kind() == EntryState::Kind::done) {
            done.insert(result->source);
        } else {
            notDone.insert(result ? result->source : entries[row].source.path);
        }
    }
    std::erase_if(done, [&](const FSPath& path) { return notDone.contains(path); });
    if (done.empty()) return {};

    const bool descendants = job.kind != OperationKind::move;
    auto merged = left_->removeEntries(done, descendants);
    for (auto& [list, hits] : right_->removeEntries(done, descendants)) {
        auto& into = merged[list];
        std::unordered_set<filekitcore::FileID> present;
        for (const auto& hit : into) present.insert(hit.item.id);
        for (auto& hit : hits) {
            if (present.insert(hit.item.id).second) into.push_back(std::move(hit));
        }
    }
    return merged;
}

void WorkspaceStore::settleRenameJob(const TrackedJob& job, const fileops::Journal& journal) {
    if (job.kind != OperationKind::rename) return;
    std::vector<std::pair<FSPath, FSPath>> pairs;
    const auto& entries = journal.plan.entries;
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const auto& entry = entries[row];
        const auto* result = resultAt(journal, row);
        if (!result || entry.action.form() != fileops::PlannedAction::Form::renameEntry) continue;
        if (result->state.kind() == EntryState::Kind::done) {
            pairs.emplace_back(entry.source.path, entry.target);
        } else if (result->state.kind() == EntryState::Kind::failed && result->undo) {
            // The entry reached the name the step would move it back from.
            if (const auto* back = std::get_if<filekitcore::UndoStep::MoveBack>(&result->undo->value)) {
                pairs.emplace_back(entry.source.path, back->from);
            }
        }
    }
    if (pairs.empty()) return;
    left_->renameEntries(pairs);
    right_->renameEntries(pairs);
}

void WorkspaceStore::recordUndo(const TrackedJob& job, const fileops::Journal& journal,
                                std::unordered_map<SearchResultsID, std::vector<SearchHit>> prunedHits) {
    std::optional<filekitcore::Uuid> group;
    if (job.group) group = job.group->id;
    auto record = UndoRecord::fromJournal(journal, job.title, job.tier, job.id, group, std::move(prunedHits));
    if (!record) {
        // Nothing can ever undo with the backups such a job made.
        if (auto backups = UndoRecord::backupsWithoutEntry(journal)) discardEvicted(std::move(*backups));
        return;
    }
    // The jobs of one group (the jobs of one sync) become one entry titled after the group.
    if (job.group) {
        if (const UndoRecord* top = undo_->top(); top && top->groupID == job.group->id) {
            undo_->replaceTop(top->appending(*record, job.group->title));
            return;
        }
    }
    pushUndo(std::move(*record));
}

void WorkspaceStore::pushUndo(UndoRecord record) {
    if (auto evicted = undo_->push(std::move(record))) discardEvicted(std::move(*evicted));
}

}  // namespace zorvik::commands
