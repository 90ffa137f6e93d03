#include "Commands/Undo/UndoMenuTitle.h"
#include "Commands/Undo/UndoRecord.h"
#include "Commands/Undo/UndoStack.h"

#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Engine/Journal.h"

#include <gtest/gtest.h>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using fileops::JobID;
using fileops::Journal;
using fileops::OperationPlan;
using fileops::PlannedAction;
using fileops::PlannedEntry;

FSPath p(const std::string& path) { return FSPath::local(path); }

UndoRecord titled(std::string title) { return UndoRecord::single(std::move(title), UndoStep::recreateDirectory(p("/d"))); }

std::vector<std::string> titles(const UndoStack& stack) {
    std::vector<std::string> out;
    for (const auto& record : stack.records()) out.push_back(record.title);
    return out;
}

TEST(UndoStack, KeepsAtMostItsCapacityAndEvictsTheOldest) {
    UndoStack tiny(0);
    EXPECT_EQ(tiny.capacity(), 1u);
    EXPECT_FALSE(tiny.push(titled("a")));
    EXPECT_EQ(tiny.push(titled("b"))->title, "a");
    EXPECT_EQ(UndoStack(-3).capacity(), 1u);

    UndoStack stack(10);
    int changes = 0;
    auto subscription = stack.changed().subscribe([&] { ++changes; });
    for (int i = 1; i <= 10; ++i) EXPECT_FALSE(stack.push(titled(std::to_string(i))));
    auto evicted = stack.push(titled("11"));
    ASSERT_TRUE(evicted);
    EXPECT_EQ(evicted->title, "1");
    EXPECT_EQ(stack.records().size(), 10u);
    EXPECT_EQ(stack.top()->title, "11");
    EXPECT_EQ(changes, 12);  // eleven insertions and one eviction
}

TEST(UndoStack, PutBackClampsItsIndexAndMayReturnTheRecordItself) {
    UndoStack stack(3);
    stack.push(titled("a"));
    stack.push(titled("b"));
    EXPECT_FALSE(stack.putBack(titled("top"), 99));
    EXPECT_EQ(titles(stack), (std::vector<std::string>{"a", "b", "top"}));
    EXPECT_EQ(stack.putBack(titled("bottom"), -5)->title, "bottom");
    EXPECT_EQ(titles(stack), (std::vector<std::string>{"a", "b", "top"}));
    EXPECT_EQ(stack.putBack(titled("middle"), 1)->title, "a");
    EXPECT_EQ(titles(stack), (std::vector<std::string>{"middle", "b", "top"}));

    EXPECT_EQ(stack.pop()->title, "top");
    stack.replaceTop(titled("B"));
    EXPECT_EQ(stack.top()->title, "B");
    EXPECT_EQ(stack.removeAll().size(), 2u);
    EXPECT_EQ(stack.top(), nullptr);
    EXPECT_FALSE(stack.pop());
    stack.replaceTop(titled("x"));
    EXPECT_TRUE(stack.records().empty());
}

struct JournalCase {
    Journal journal{OperationPlan{}};

    void add(PlannedAction action, const std::string& source, const std::string& target,
             std::optional<UndoStep> step, bool withResult = true) {
        fileops::WalkedEntry walked;
        walked.path = p(source);
        journal.plan.entries.push_back(PlannedEntry{walked, p(target), std::move(action), std::nullopt});
        std::optional<JournalEntry> result;
        if (withResult) {
            result = fileops::ExecutionEngine::plainResult(journal.plan.entries.back(), EntryState::done());
            result->undo = std::move(step);
        }
        journal.results.push_back(std::move(result));
    }
};

TEST(UndoRecord, FromJournalPairsRowsAndResultsAndNeedsAStep) {
    JournalCase j;
    EXPECT_FALSE(UndoRecord::fromJournal(j.journal, "Kopieren", UndoTier::full, JobID{1}, std::nullopt, {}));
    j.add(PlannedAction::skip(fileops::SkipReason::specialFile()), "/s/x", "/t/x", std::nullopt);
    EXPECT_FALSE(UndoRecord::fromJournal(j.journal, "Kopieren", UndoTier::full, JobID{1}, std::nullopt, {}));

    j.add(PlannedAction::copyFile(CommitMode::create), "/s/a", "/t/a", UndoStep::removeCreated(p("/t/a"), std::nullopt));
    EXPECT_FALSE(UndoRecord::fromJournal(j.journal, "Kopieren", UndoTier::none, JobID{1}, std::nullopt, {}));

    // A plan row beyond the results gives no row.
    j.journal.plan.entries.push_back(j.journal.plan.entries.back());
    const auto group = Uuid::random();
    auto record = UndoRecord::fromJournal(j.journal, "Kopieren", UndoTier::conditional, JobID{7}, group, {});
    ASSERT_TRUE(record);
    ASSERT_EQ(record->rows.size(), 2u);
    EXPECT_EQ(record->rows[0], (UndoRow{PlannedAction::Form::skip, p("/s/x"), p("/t/x"), std::nullopt}));
    EXPECT_EQ(record->rows[1].form, PlannedAction::Form::copyFile);
    EXPECT_EQ(record->jobs, std::vector<JobID>{JobID{7}});
    EXPECT_EQ(record->groupID, group);
    EXPECT_EQ(record->tier, UndoTier::conditional);
    EXPECT_TRUE(record->retainedBackups.empty());
}

TEST(UndoRecord, BackupsWithoutEntryKeepsOnlyRowsNamingABackup) {
    JournalCase j;
    j.add(PlannedAction::copyFile(CommitMode::create), "/s/a", "/t/a", UndoStep::removeCreated(p("/t/a"), std::nullopt));
    EXPECT_FALSE(UndoRecord::backupsWithoutEntry(j.journal));
    j.add(PlannedAction::copyFile(CommitMode::overwrite), "/s/b", "/t/b",
          UndoStep::restoreBackup(p("/t/.zorv-undo-1.tmp"), p("/t/b"), std::nullopt, std::nullopt));
    auto record = UndoRecord::backupsWithoutEntry(j.journal);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, "");
    EXPECT_EQ(record->tier, UndoTier::none);
    EXPECT_TRUE(record->jobs.empty());
    EXPECT_EQ(record->backupPaths(), std::vector<FSPath>{p("/t/.zorv-undo-1.tmp")});
}

TEST(UndoRecord, SingleTakesSourceAndTargetFromTheStep) {
    struct Case {
        UndoStep step;
        FSPath source, target;
    };
    const Case cases[] = {
        {UndoStep::moveBack(p("/new"), p("/old"), std::nullopt), p("/old"), p("/new")},
        {UndoStep::restoreFromTrash(p("/trash/a"), p("/a"), std::nullopt), p("/a"), p("/trash/a")},
        {UndoStep::restoreBackup(p("/b"), p("/over"), std::nullopt, std::nullopt), p("/over"), p("/over")},
        {UndoStep::revertHalfMove(p("/copy"), p("/src"), std::nullopt, std::nullopt, std::nullopt), p("/src"), p("/copy")},
        {UndoStep::removeCreated(p("/n"), std::nullopt), p("/n"), p("/n")},
        {UndoStep::recreateDirectory(p("/d")), p("/d"), p("/d")},
    };
    for (const auto& c : cases) {
        const auto record = UndoRecord::single("Umbenennen", c.step);
        EXPECT_EQ(record.rows, (std::vector<UndoRow>{UndoRow{std::nullopt, c.source, c.target, c.step}}));
        EXPECT_EQ(record.tier, UndoTier::full);
        EXPECT_TRUE(record.jobs.empty());
    }
}

SearchHit hit(const std::string& path, std::uint64_t ino, std::optional<FileID> twin = std::nullopt) {
    SearchHit h;
    h.path = p(path);
    h.item.id = FileID::inode(1, ino);
    h.twinKey = twin;
    return h;
}

TEST(UndoRecord, AppendingMergesTiersJobsAndPrunedHits) {
    const SearchResultsID list;
    const SearchResultsID other;
    UndoRecord first = titled("a");
    first.jobs = {JobID{1}};
    first.groupID = Uuid::random();
    first.prunedHits[list] = {hit("/x", 1)};
    first.retainedBackups = {p("/b1")};
    UndoRecord second = titled("b");
    second.tier = UndoTier::conditional;
    second.jobs = {JobID{2}};
    // The same entry again, a new one, and a hard-link twin of the first (same id, own key).
    second.prunedHits[list] = {hit("/x", 1), hit("/y", 2), hit("/x-twin", 1, FileID::inode(9, 1)), hit("/y2", 2)};
    second.prunedHits[other] = {hit("/z", 3)};
    second.retainedBackups = {p("/b2")};

    const auto merged = first.appending(second, "Gruppe");
    EXPECT_EQ(merged.id, first.id);
    EXPECT_EQ(merged.groupID, first.groupID);
    EXPECT_EQ(merged.title, "Gruppe");
    EXPECT_EQ(merged.tier, UndoTier::conditional);
    EXPECT_EQ(merged.rows.size(), 2u);
    EXPECT_EQ(merged.jobs, (std::vector<JobID>{JobID{1}, JobID{2}}));
    std::vector<std::string> paths;
    for (const auto& h : merged.prunedHits.at(list)) paths.push_back(h.path.posix());
    EXPECT_EQ(paths, (std::vector<std::string>{"/x", "/y", "/x-twin"}));
    EXPECT_EQ(merged.prunedHits.at(other).size(), 1u);
    EXPECT_EQ(merged.retainedBackups.size(), 2u);

    EXPECT_EQ(second.appending(first, "t").tier, UndoTier::conditional);
}

TEST(UndoRecord, UndoneEntryCountCountsTheVisibleEntriesNotInsideAnother) {
    auto record = [](std::vector<std::string> targets) {
        UndoRecord r = titled("t");
        r.rows.clear();
        for (const auto& t : targets) r.rows.push_back(UndoRow{std::nullopt, p(t), p(t), UndoStep::removeCreated(p(t), std::nullopt)});
        r.rows.push_back(UndoRow{std::nullopt, p("/t"), p("/t"), std::nullopt});  // no step: never counts
        return r;
    };
    EXPECT_EQ(record({"/t/d", "/t/d/a", "/t/d/b"}).undoneEntryCount(), 1);
    EXPECT_EQ(record({"/t/a", "/t/b", "/t/c"}).undoneEntryCount(), 3);
    EXPECT_EQ(record({"/t/.zorv-rn-1.tmp", "/t/d/a"}).undoneEntryCount(), 1);
    EXPECT_EQ(record({"/t/.zorv-rn-1.tmp"}).undoneEntryCount(), 0);
    // A sync writes into folders at several depths and into both trees: each entry counts once.
    EXPECT_EQ(record({"/t/a", "/t/d", "/t/d/b", "/t/x/y/c", "/u/e", "/t/a"}).undoneEntryCount(), 4);
}

TEST(UndoMenuTitle, NamesTheRecordAndItsTier) {
    EXPECT_EQ(UndoMenuTitle::text(nullptr), "Rückgängig");
    UndoRecord record = titled("Kopieren");
    EXPECT_EQ(UndoMenuTitle::text(&record), "Rückgängig: Kopieren — vollständig");
    record.tier = UndoTier::none;
    EXPECT_EQ(UndoMenuTitle::text(&record), "Rückgängig: Kopieren — nicht rückgängig");
    EXPECT_EQ(UndoMenuTitle::tierText(UndoTier::conditional), "soweit gesichert");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
