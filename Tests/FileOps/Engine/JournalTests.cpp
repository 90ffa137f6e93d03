#include "FileOps/Engine/Journal.h"

#include "FileOps/Engine/ExecutionEngine.h"

#include <gtest/gtest.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;

PlannedEntry journalRow(PlannedAction action, const std::string& source, const std::string& target) {
    return {WalkedEntry{{}, FSPath::local(source), {}, 0}, FSPath::local(target), std::move(action), std::nullopt};
}

JournalEntry journalEntry(const PlannedEntry& r, EntryState state, std::optional<std::int32_t> code = std::nullopt,
                   std::int64_t bytes = 0) {
    auto e = ExecutionEngine::plainResult(r, state);
    e.rawErrno = code;
    e.bytesTransferred = bytes;
    return e;
}

using Cause = JobSummary::Cause;
Cause failedCause(PlannedAction::Form form, std::int32_t code) {
    return {Cause::Failed{form, ErrorBucket::askUser, code, std::nullopt, std::nullopt}};
}

TEST(JobSummary, AnEmptyJournalIsAllUnfinished) {
    OperationPlan plan;
    plan.entries = {journalRow(PlannedAction::makeDirectory(), "/s/d", "/t/d"), journalRow(PlannedAction::makeDirectory(), "/s/e", "/t/e")};
    const auto summary = Journal(plan).summary();
    EXPECT_EQ(summary.total, 2u);
    EXPECT_EQ(summary.unfinished, 2u);
    EXPECT_EQ(summary.done + summary.cancelled + summary.loudCount() + summary.quietCount(), 0u);
}

TEST(JobSummary, RowsFallIntoGroupsOfOneCause) {
    const auto copy = PlannedAction::copyFile(CommitMode::create);
    OperationPlan plan;
    plan.isSync = true;
    plan.entries = {
        journalRow(copy, "/s/1", "/t/1"),                                                   // failed EACCES
        journalRow(PlannedAction::skip(SkipReason::verdict(std::nullopt)), "/s/2", "/t/2"),  // quiet skip
        journalRow(copy, "/s/3", "/t/3"),                                                   // failed EPERM
        journalRow(copy, "/s/4", "/t/4"),                                                   // failed EACCES again
        journalRow(copy, "/s/5", "/t/5"),                                                   // done, cloned
        journalRow(copy, "/s/6", "/t/6"),                                                   // failed after 10 bytes... ENOSPC
        journalRow(PlannedAction::removeSourceDirectory(), "/s/7", "/s/7"),                 // not empty
        journalRow(PlannedAction::removeSourceDirectory(), "/s/8", "/s/8"),                 // attention without errno
        journalRow(copy, "/s/9", "/t/9"),                                                   // running
        journalRow(copy, "/s/10", "/t/10"),                                                 // skipped though planned as copy
        journalRow(copy, "/s/11", "/t/11"),                                                 // cancelled
        journalRow(copy, "/s/12", "/t/12"),                                                 // changed since the comparison
    };
    Journal journal(plan);
    const auto& e = plan.entries;
    journal.results[0] = journalEntry(e[0], EntryState::failed(ErrorBucket::askUser), EACCES);
    journal.results[1] = journalEntry(e[1], EntryState::skipped(false));
    journal.results[2] = journalEntry(e[2], EntryState::failed(ErrorBucket::askUser), EPERM);
    journal.results[3] = journalEntry(e[3], EntryState::failed(ErrorBucket::askUser), EACCES);
    journal.results[4] = journalEntry(e[4], EntryState::done(), std::nullopt, 7);
    journal.results[4]->cloned = true;
    journal.results[4]->replacedWithoutUndo = true;
    journal.results[5] = journalEntry(e[5], EntryState::failed(ErrorBucket::askUser), ENOSPC, 10);
    journal.results[6] = journalEntry(e[6], EntryState::needsAttention(), ENOTEMPTY);
    journal.results[7] = journalEntry(e[7], EntryState::needsAttention(), EPERM);
    journal.results[8] = journalEntry(e[8], EntryState::running());
    journal.results[9] = journalEntry(e[9], EntryState::skipped(true));
    journal.results[10] = journalEntry(e[10], EntryState::cancelled());
    journal.results[11] = journalEntry(e[11], EntryState::changedSinceCompare());

    const auto summary = journal.summary();
    using Form = PlannedAction::Form;
    const std::vector<JobSummary::Group> loud{
        {failedCause(Form::copyFile, EACCES), {e[0].source.path, e[3].source.path}, {0, 3}},
        {failedCause(Form::copyFile, EPERM), {e[2].source.path}, {2}},
        {failedCause(Form::copyFile, ENOSPC), {e[5].source.path}, {5}},
        {{Cause::NeedsAttention{AttentionReason::directoryNotEmpty()}}, {e[6].source.path}, {6}},
        {{Cause::NeedsAttention{AttentionReason::undetermined()}}, {e[7].source.path}, {7}},
        {{Cause::Skipped{std::nullopt}}, {e[9].source.path}, {9}},
        {{Cause::ChangedSinceCompare{}}, {e[11].source.path}, {11}},
    };
    EXPECT_EQ(summary.loud, loud);
    EXPECT_EQ(summary.quiet, (std::vector<JobSummary::Group>{
                                 {{Cause::Skipped{SkipReason::verdict(std::nullopt)}}, {e[1].source.path}, {1}}}));
    EXPECT_EQ(summary.done, 1u);
    EXPECT_EQ(summary.cloned, 1u);
    EXPECT_EQ(summary.cancelled, 1u);
    EXPECT_EQ(summary.bytesDone, 7);
    EXPECT_EQ(summary.bytesMoved, 17);
    EXPECT_EQ(summary.replacedWithoutUndo, 1u);
    EXPECT_EQ(summary.unfinished, 1u);  // the running row
    EXPECT_EQ(summary.loudCount(), 8u);
    EXPECT_TRUE(summary.isSync);
    EXPECT_EQ(journal.needsAttention().size(), 2u);
    EXPECT_EQ(journal.entries().size(), 12u);
}

TEST(JobSummary, AttentionReasonsByPlannedAction) {
    const Conflict conflict{ConflictKind::nameTooLong, FSPath::local("/s"), FSPath::local("/t"), std::nullopt};
    struct Case {
        PlannedAction action;
        AttentionReason reason;
    };
    const Case cases[] = {
        {PlannedAction::copyFile(CommitMode::create), AttentionReason::undetermined()},
        {PlannedAction::copyFile(CommitMode::overwrite), AttentionReason::sourceChanged()},
        {PlannedAction::move(CommitMode::create), AttentionReason::sourceChanged()},
        {PlannedAction::removeSourceFile(), AttentionReason::sourceChanged()},
        {PlannedAction::needsAttention(conflict), AttentionReason::planned(ConflictKind::nameTooLong)},
        {PlannedAction::trashItem(), AttentionReason::undetermined()},
    };
    for (const auto& c : cases) {
        const auto r = journalRow(c.action, "/s/a", "/t/a");
        EXPECT_EQ(Journal::attentionReason(r, journalEntry(r, EntryState::needsAttention())), c.reason);
    }
}

TEST(RetryRoots, FailedSourcesNoneInsideAnother) {
    struct Case {
        const char* what;
        OperationKind operation;
        std::vector<std::pair<PlannedEntry, EntryState>> rows;
        std::vector<RetryRoot> roots;
    };
    const auto failed = EntryState::failed(ErrorBucket::askUser);
    const auto copy = PlannedAction::copyFile(CommitMode::create);
    const auto dir = PlannedAction::makeDirectory();
    const auto removeFile = PlannedAction::removeSourceFile();
    auto root = [](const std::string& source, const std::string& parent) {
        return RetryRoot{FSPath::local(source), FSPath::local(parent)};
    };
    const Case cases[] = {
        {"a failed folder covers a failed file inside it", OperationKind::copy,
         {{journalRow(copy, "/s/d/f", "/t/d/f"), failed}, {journalRow(dir, "/s/d", "/t/d"), failed}},
         {root("/s/d", "/t")}},
        {"a failed file under a folder that did not fail stays", OperationKind::copy,
         {{journalRow(dir, "/s/d", "/t/d"), EntryState::done()}, {journalRow(copy, "/s/d/f", "/t/d/f"), failed}},
         {root("/s/d/f", "/t/d")}},
        {"the removal after a move is not retried", OperationKind::move,
         {{journalRow(removeFile, "/s/f", "/s/f"), failed}},
         {}},
        {"the same removal in a delete job is", OperationKind::delete_,
         {{journalRow(removeFile, "/s/f", "/s/f"), failed}},
         {root("/s/f", "/s")}},
        {"one root per source", OperationKind::copy,
         {{journalRow(copy, "/s/f", "/t/f"), failed}, {journalRow(copy, "/s/f", "/u/f"), failed}},
         {root("/s/f", "/t")}},
        {"roots keep their row order", OperationKind::copy,
         {{journalRow(copy, "/s/z", "/t/z"), failed}, {journalRow(copy, "/s/a", "/t/a"), failed}},
         {root("/s/z", "/t"), root("/s/a", "/t")}},
        {"a rename job has none", OperationKind::rename,
         {{journalRow(PlannedAction::renameEntry(false), "/s/a", "/s/b"), failed}},
         {}},
        {"only failed rows count", OperationKind::copy,
         {{journalRow(copy, "/s/a", "/t/a"), EntryState::needsAttention()}, {journalRow(copy, "/s/b", "/t/b"), EntryState::cancelled()}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OperationPlan plan;
        plan.operation = c.operation;
        for (const auto& [r, state] : c.rows) plan.entries.push_back(r);
        Journal journal(plan);
        for (std::size_t i = 0; i < c.rows.size(); ++i) journal.results[i] = journalEntry(c.rows[i].first, c.rows[i].second);
        EXPECT_EQ(journal.retrySources(), c.roots);
    }
}

}  // namespace
}  // namespace zorvik::fileops
