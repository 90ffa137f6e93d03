// The end of a job in the workspace and undoing it: real jobs through the runner, the queue and
// the engine into real temp folders, and journals handed to the job-finished handler where the
// bookkeeping itself is under test.

#include "Commands/Compare/SyncPlan.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Jobs/SyncRuns.h"
#include "Commands/UndoFeedbackText.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileOps/Engine/Journal.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
using zorvik::filekitcore::EntryState;
using zorvik::filekitcore::JournalEntry;
using zorvik::filekitcore::UndoStep;
using zorvik::fileops::JobID;
using zorvik::fileops::Journal;
using zorvik::fileops::OperationKind;
using zorvik::fileops::OperationPlan;
using zorvik::fileops::PlannedAction;
using zorvik::fileops::PlannedEntry;
namespace fs = std::filesystem;

class WorkspaceJobs : public WorkspaceFixture {
protected:
    std::shared_ptr<RecordingPresenter> recorder = std::make_shared<RecordingPresenter>();

    void SetUp() override {
        presenter = recorder;
        jobQueue = zorvik::fileops::FileOperationQueue::make({});
        for (auto file : {"a", "b", "c"}) touch(dir("left") / file);
        dir("right");
        build(folder("left"), folder("right"));
    }
    void TearDown() override {
        if (!store) return;
        for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
    }

    FSPath at(const std::string& relative) { return FSPath::local((temp.path() / relative).string()); }
    zorvik::commands::RunnerEnvironment env() { return {store, &queue, &workers}; }

    // Runs the main thread, moving the clock on for the tracker's polls, until `done` holds.
    void runJobsUntil(const std::function<bool()>& done) { ASSERT_TRUE(pumpQueueUntil(queue, done, &clock)); }
    void awaitJobsHandedOver() {
        runJobsUntil([&] {
            return !store->jobs().jobs().empty() && !store->hasRunningJobs() &&
                   store->jobs().terminalJobsBeforeTheirHook().empty();
        });
        settle();
    }
    void transfer(OperationKind kind, std::vector<FSPath> sources, FSPath target) {
        std::optional<std::expected<void, AnyError>> reported;
        OperationRunner::planSubmitAndReport(env(), kind, std::move(sources), std::move(target), {},
                                             [&](auto result) { reported = std::move(result); });
        runJobsUntil([&] { return reported.has_value(); });
        ASSERT_TRUE(reported->has_value());
        awaitJobsHandedOver();
    }
    void trash(std::vector<FSPath> sources) {
        std::optional<std::expected<std::optional<JobID>, AnyError>> reported;
        const FSPath parent = *sources.front().parent();
        OperationRunner::planAndSubmit(env(), OperationKind::trash, std::move(sources), parent, {}, false,
                                       [&](auto result) { reported = std::move(result); });
        runJobsUntil([&] { return reported.has_value(); });
        ASSERT_TRUE(reported->has_value() && reported->value().has_value());
        awaitJobsHandedOver();
    }

    // --- Journals handed to the handler ---------------------------------------------------
    static TrackedJob job(std::int64_t number, OperationKind kind = OperationKind::copy) {
        TrackedJob j;
        j.id = JobID{number};
        j.kind = kind;
        j.title = "Auftrag " + std::to_string(number);
        return j;
    }
    struct Row {
        FSPath source;
        FSPath target;
        PlannedAction action;
        EntryState state;
        std::optional<UndoStep> undo;
        bool replacedWithoutUndo;

        Row(FSPath s, FSPath t, PlannedAction a = PlannedAction::copyFile(zorvik::filekitcore::CommitMode::create),
            EntryState st = EntryState::done(), std::optional<UndoStep> u = std::nullopt, bool replaced = false)
            : source(std::move(s)), target(std::move(t)), action(std::move(a)), state(st), undo(std::move(u)),
              replacedWithoutUndo(replaced) {}
    };
    static Journal journal(const std::vector<Row>& rows) {
        OperationPlan plan;
        for (const auto& row : rows) {
            plan.entries.push_back(PlannedEntry{zorvik::fileops::WalkedEntry{{}, row.source, {}, 0}, row.target,
                                                row.action, std::nullopt});
        }
        Journal j(std::move(plan));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            j.results[i] = JournalEntry{rows[i].source, rows[i].target, std::nullopt, rows[i].state, std::nullopt,
                                        std::nullopt,   std::nullopt,   0,            rows[i].undo,  std::nullopt,
                                        false,          rows[i].replacedWithoutUndo};
        }
        return j;
    }
    void end(const TrackedJob& tracked, const std::shared_ptr<const Journal>& j) { store->jobs().onJobTerminal()(tracked, j); }
    void end(const TrackedJob& tracked, Journal j) { end(tracked, std::make_shared<const Journal>(std::move(j))); }

    // A result list in a new tab of the left pane, with a hit for each path.
    void openResults(const std::vector<FSPath>& paths) {
        std::vector<SearchHit> hits;
        for (const auto& path : paths) {
            auto item = local->stat(path);
            ASSERT_TRUE(item.has_value());
            hits.push_back(SearchHit{path, *item, {*path.lastComponent()}, 1});
        }
        store->left().openResultsTab(SearchResultsSnapshot(folder("left"), "Treffer", std::move(hits),
                                                           HistoryEntry{FSLocation(folder("left")), std::nullopt, std::nullopt}, false, false),
                                     false);
    }
    std::vector<FSPath> listed() {
        std::vector<FSPath> paths;
        for (const auto& tab : store->left().stack().tabs) {
            if (!tab.pane.results) continue;
            for (const auto& hit : tab.pane.results->hits()) paths.push_back(hit.path);
        }
        return paths;
    }
};

TEST_F(WorkspaceJobs, ACopyHoldsOnlyTheOtherPaneAndIsUndoneAsOneRecord) {
    std::vector<std::int64_t> leftDepths, rightDepths;
    auto watchLeft = store->left().observe([&](PaneStore::Change c) {
        if (c == PaneStore::Change::suppressionDepth) leftDepths.push_back(store->left().suppressionDepth());
    });
    auto watchRight = store->right().observe([&](PaneStore::Change c) {
        if (c == PaneStore::Change::suppressionDepth) rightDepths.push_back(store->right().suppressionDepth());
    });
    transfer(OperationKind::copy, {at("left/a"), at("left/b")}, folder("right"));
    EXPECT_TRUE(leftDepths.empty());
    EXPECT_EQ(rightDepths, (std::vector<std::int64_t>{1, 0}));
    EXPECT_TRUE(entry(store->right(), "a").has_value());
    EXPECT_TRUE(entry(store->right(), "b").has_value());

    const std::string title = store->jobs().jobs().front().title;
    EXPECT_EQ(undoTitles(), std::vector<std::string>{title});
    EXPECT_TRUE(recorder->summaries.empty());

    undoLast();
    EXPECT_FALSE(fs::exists(dir("right") / "a"));
    EXPECT_FALSE(fs::exists(dir("right") / "b"));
    EXPECT_TRUE(fs::exists(dir("left") / "a"));
    EXPECT_EQ(shown.back().text, UndoFeedbackText::success(title, 2));
    EXPECT_TRUE(store->undo().records().empty());
}

TEST_F(WorkspaceJobs, EveryEndedJobTellsTheFoldersItWroteInto) {
    std::vector<std::vector<FSPath>> written;
    auto watch = store->observeJobWrites([&](const std::vector<FSPath>& folders) { written.push_back(folders); });
    transfer(OperationKind::copy, {at("left/a")}, folder("right"));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], std::vector<FSPath>{folder("right")});
    transfer(OperationKind::move, {at("left/b")}, folder("right"));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(std::ranges::find(written[1], folder("right")), written[1].end());
    EXPECT_NE(std::ranges::find(written[1], folder("left")), written[1].end());
}

TEST_F(WorkspaceJobs, AMoveAndATrashAreUndone) {
    transfer(OperationKind::move, {at("left/a")}, folder("right"));
    EXPECT_FALSE(fs::exists(dir("left") / "a"));
    EXPECT_TRUE(fs::exists(dir("right") / "a"));
    undoLast();
    EXPECT_TRUE(fs::exists(dir("left") / "a"));
    EXPECT_FALSE(fs::exists(dir("right") / "a"));

    trash({at("left/b")});
    EXPECT_FALSE(fs::exists(dir("left") / "b"));
    EXPECT_TRUE(fs::exists(dir("home") / "data" / "Trash" / "files" / "b"));
    undoLast();
    EXPECT_TRUE(fs::exists(dir("left") / "b"));
    EXPECT_FALSE(fs::exists(dir("home") / "data" / "Trash" / "files" / "b"));
    EXPECT_TRUE(store->undo().records().empty());
    EXPECT_TRUE(recorder->errors.empty());
}

// The temp folder lies on a volume that exchanges names but cannot clone (ext4, tmpfs): the
// version a replacing copy or a sync displaces is kept for undo, and undo brings it back.
TEST_F(WorkspaceJobs, ReplacedFilesComeBackByteForByteWhereTheVolumeCannotClone) {
    auto writeFile = [&](const std::string& relative, const std::string& bytes) {
        std::ofstream(dir("") / relative, std::ios::binary | std::ios::trunc) << bytes;
    };
    auto readFile = [&](const std::string& relative) {
        std::ifstream in(dir("") / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto hidden = [&](const std::string& folderName) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir(folderName)))
            if (e.path().filename().string().starts_with(".zorv-")) names.push_back(e.path().filename().string());
        return names;
    };
    const auto capabilities = local->capabilities(folder("right"), folder("right"));
    ASSERT_TRUE(capabilities.has_value());
    if (capabilities->clone || !capabilities->renameSwap) GTEST_SKIP() << "the temp folder's volume clones or cannot exchange";
    const std::string old = std::string("alte\0Fassung\n", 13);

    // A copy answered with "Ersetzen".
    writeFile("left/a", "neue Fassung");
    writeFile("right/a", old);
    ConflictAnswer::Resolved replaceAll;
    replaceAll.perKind.insert_or_assign(zorvik::filekitcore::ConflictKind::fileCollision,
                                        zorvik::filekitcore::Verdict::replace());
    recorder->conflictAnswer = ConflictAnswer{replaceAll};
    transfer(OperationKind::copy, {at("left/a"), at("left/b")}, folder("right"));
    ASSERT_EQ(readFile("right/a"), "neue Fassung");
    EXPECT_EQ(store->jobs().jobs().back().tier, zorvik::filekitcore::UndoTier::conditional);
    undoLast();
    EXPECT_EQ(readFile("right/a"), old);
    EXPECT_FALSE(fs::exists(dir("right") / "b"));
    EXPECT_TRUE(hidden("right").empty()) << ::testing::PrintToString(hidden("right"));

    // A sync that replaces one file and adds two.
    writeFile("left/c", "abgeglichen");
    writeFile("right/c", old + "rechts");
    zorvik::commands::SyncPlan toRight{zorvik::commands::CompareSide::right, {}, 3};
    auto rowFor = [&](const std::string& name, zorvik::filekitcore::CommitMode mode) {
        const FSPath source = at("left/" + name);
        auto item = local->stat(source);
        return PlannedEntry{zorvik::fileops::WalkedEntry{*item, source, {name}, 0}, at("right/" + name),
                            PlannedAction::copyFile(mode), std::nullopt};
    };
    toRight.plan.entries = {rowFor("c", zorvik::filekitcore::CommitMode::overwrite),
                            rowFor("a", zorvik::filekitcore::CommitMode::overwrite),
                            rowFor("b", zorvik::filekitcore::CommitMode::create)};
    toRight.plan.isSync = true;
    std::optional<std::optional<std::vector<zorvik::commands::SyncRowResult>>> results;
    zorvik::commands::OperationRunner::runSync(env(), {toRight}, folder("left"), folder("right"),
                                              [&](auto r) { results = std::move(r); });
    runJobsUntil([&] { return results.has_value(); });
    awaitJobsHandedOver();
    ASSERT_EQ(readFile("right/c"), "abgeglichen");
    ASSERT_EQ(readFile("right/a"), "neue Fassung");
    EXPECT_EQ(store->jobs().jobs().back().tier, zorvik::filekitcore::UndoTier::conditional);
    undoLast();
    EXPECT_EQ(readFile("right/c"), old + "rechts");
    EXPECT_EQ(readFile("right/a"), old);
    EXPECT_FALSE(fs::exists(dir("right") / "b"));
    EXPECT_TRUE(hidden("right").empty()) << ::testing::PrintToString(hidden("right"));
    EXPECT_TRUE(store->undo().records().empty());
    EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(WorkspaceJobs, TwoJobsIntoOneFolderReloadItOnceBothEnded) {
    store->suppressPanes(JobID{1}, {folder("right")});
    store->suppressPanes(JobID{2}, {folder("right")});
    EXPECT_EQ(store->right().suppressionDepth(), 2);
    const auto listings = store->right().listingCount();

    end(job(1), nullptr);
    settle();
    EXPECT_EQ(store->right().suppressionDepth(), 1);
    EXPECT_FALSE(store->right().pane().listing.isLoading());
    EXPECT_EQ(store->right().listingCount(), listings);

    end(job(2), nullptr);
    EXPECT_EQ(store->right().suppressionDepth(), 0);
    ASSERT_TRUE(pumpUntil([&] { return store->right().listingCount() == listings + 1; }));
    EXPECT_TRUE(store->undo().records().empty());
}

TEST_F(WorkspaceJobs, EleventhRecordEvictsTheFirstAndDiscardsItsBackups) {
    for (int i = 0; i < 11; ++i) {
        const std::string name = "f" + std::to_string(i);
        touch(dir("left") / name);
        touch(dir("left") / (".zorv-undo-" + name));
        const auto backup = at("left/.zorv-undo-" + name);
        end(job(i + 1), journal({{at("x/" + name), at("left/" + name),
                                  PlannedAction::copyFile(zorvik::filekitcore::CommitMode::create), EntryState::done(),
                                  UndoStep::restoreBackup(backup, at("left/" + name), std::nullopt, std::nullopt)}}));
    }
    ASSERT_EQ(store->undo().records().size(), 10U);
    EXPECT_EQ(store->undo().records().front().title, "Auftrag 2");
    EXPECT_TRUE(store->hasBackupsToDiscard());
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(dir("left") / ".zorv-undo-f0"); }));
    bool settled = false;
    store->awaitBackupDiscardSettled([&] { settled = true; });
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    EXPECT_TRUE(fs::exists(dir("left") / ".zorv-undo-f1"));

    // At quit every kept backup goes.
    bool discarded = false;
    store->discardAllBackups([&] { discarded = true; });
    ASSERT_TRUE(pumpUntil([&] { return discarded; }));
    EXPECT_TRUE(store->undo().records().empty());
    EXPECT_FALSE(fs::exists(dir("left") / ".zorv-undo-f10"));
}

TEST_F(WorkspaceJobs, TheJobsOfOneGroupBecomeOneRecord) {
    const JobGroup sync{Uuid::random(), "Abgleich"};
    auto step = [&](const std::string& name) {
        return journal({{at("x/" + name), at("left/" + name),
                         PlannedAction::copyFile(zorvik::filekitcore::CommitMode::create), EntryState::done(),
                         UndoStep::removeCreated(at("left/" + name), std::nullopt)}});
    };
    for (int i = 1; i <= 2; ++i) {
        auto j = job(i);
        j.group = sync;
        end(j, step("g" + std::to_string(i)));
    }
    auto other = job(3);
    other.group = JobGroup{Uuid::random(), "Anderer"};
    end(other, step("h"));
    ASSERT_EQ(undoTitles(), (std::vector<std::string>{"Abgleich", "Auftrag 3"}));
    EXPECT_EQ(store->undo().records().front().jobs, (std::vector<JobID>{JobID{1}, JobID{2}}));
    EXPECT_EQ(store->undo().records().front().rows.size(), 2U);

    // A job of tier none leaves no record.
    auto untracked = job(4);
    untracked.tier = zorvik::filekitcore::UndoTier::none;
    end(untracked, step("n"));
    EXPECT_EQ(store->undo().records().size(), 2U);
}

TEST_F(WorkspaceJobs, ASummaryOnlyWhenSomethingIsToTell) {
    const PlannedAction copy = PlannedAction::copyFile(zorvik::filekitcore::CommitMode::create);
    end(job(1), journal({{at("x/a"), at("left/a"), copy, EntryState::done()}}));
    end(job(2), journal({{at("x/a"), at("left/a"), copy, EntryState::done()},
                         {at("x/b"), at("left/b"), copy, EntryState::failed()}}));
    end(job(3), journal({{at("x/c"), at("left/c"), copy, EntryState::done(), std::nullopt, true}}));
    ASSERT_TRUE(pumpUntil([&] { return recorder->summaries.size() == 2; }));
    EXPECT_EQ(recorder->summaries, (std::vector<JobID>{JobID{2}, JobID{3}}));

    // While the window closes the record is still made, but nothing is shown.
    store->beginShutdown();
    end(job(4), journal({{at("x/d"), at("left/d"), copy, EntryState::failed(), UndoStep::removeCreated(at("left/d"), std::nullopt)}}));
    queue.drain();
    EXPECT_EQ(recorder->summaries.size(), 2U);
    EXPECT_EQ(undoTitles().back(), "Auftrag 4");
}

TEST_F(WorkspaceJobs, AnUndoWithoutEffectGoesBackBelowANewerRecord) {
    recorder->holdErrors = true;
    const PlannedAction move = PlannedAction::move(zorvik::filekitcore::CommitMode::create);
    end(job(1), journal({{at("left/gone"), at("right/gone"), move, EntryState::done(),
                          UndoStep::moveBack(at("right/gone"), at("left/gone"), std::nullopt)},
                         {at("left/gone2"), at("right/gone2"), move, EntryState::done(),
                          UndoStep::moveBack(at("right/gone2"), at("left/gone2"), std::nullopt)}}));
    bool done = false;
    store->undoLast([&] { done = true; });
    EXPECT_TRUE(store->undoInFlight);
    store->undoLast();  // ignored while one runs
    end(job(2), journal({{at("x/n"), at("left/n"), PlannedAction::copyFile(zorvik::filekitcore::CommitMode::create),
                          EntryState::done(), UndoStep::removeCreated(at("left/n"), std::nullopt)}}));

    ASSERT_TRUE(pumpUntil([&] { return recorder->errors.size() == 1; }));
    // Both steps that stayed are named: the first as the error's place, the other below it.
    EXPECT_EQ(recorder->errors[0].title, "Rückgängig unvollständig: 2 Schritte");
    EXPECT_EQ(recorder->errors[0].errnoValue, ENOENT);
    ASSERT_TRUE(recorder->errors[0].hint && recorder->errors[0].path);
    const FSPath other = *recorder->errors[0].path == at("left/gone") ? at("left/gone2") : at("left/gone");
    EXPECT_NE(recorder->errors[0].hint->find(other.posix()), std::string::npos) << *recorder->errors[0].hint;
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Auftrag 1", "Auftrag 2"}));
    EXPECT_FALSE(done);
    EXPECT_TRUE(store->undoInFlight);

    bool waited = false;
    store->awaitUndoSettled([&] { waited = true; });
    recorder->openErrors.front()();
    ASSERT_TRUE(pumpUntil([&] { return done && waited; }));
    EXPECT_FALSE(store->undoInFlight);
    EXPECT_TRUE(shown.back().isFailure);
    EXPECT_TRUE(shown.back().text.starts_with("Rückgängig gescheitert: "));

    std::optional<JobUndoOutcome> outcome;
    store->undo(JobID{1}, [&](JobUndoOutcome o) { outcome = o; });
    EXPECT_EQ(outcome, JobUndoOutcome::notOnTop);
    EXPECT_EQ(store->undo().records().size(), 2U);
}

TEST_F(WorkspaceJobs, AWriteProtectedTabKeepsTheRecord) {
    end(job(1), journal({{at("x/n"), at("right/n"), PlannedAction::copyFile(zorvik::filekitcore::CommitMode::create),
                          EntryState::done(), UndoStep::removeCreated(at("right/n"), std::nullopt)}}));
    store->right().toggleWriteProtection(store->right().stack().active().id);
    undoLast();
    EXPECT_EQ(store->undo().records().size(), 1U);
    EXPECT_EQ(shown.back(), status(WriteProtection::undo));
    EXPECT_EQ(shown.back().text, "Schreibgeschützter Tab: Rückgängig nicht möglich");

    std::optional<JobUndoOutcome> outcome;
    store->undo(JobID{1}, [&](JobUndoOutcome o) { outcome = o; });
    EXPECT_EQ(outcome, JobUndoOutcome::refusedWriteProtected);
    EXPECT_EQ(store->undo().records().size(), 1U);
    EXPECT_FALSE(store->undoInFlight);
}

TEST_F(WorkspaceJobs, ResultListsLoseWhatAJobTookAway) {
    fs::create_directories(dir("left") / "d" / "x");
    openResults({at("left/d"), at("left/d/x"), at("left/a"), at("left/b")});
    const PlannedAction move = PlannedAction::move(zorvik::filekitcore::CommitMode::create);

    // A move takes only the folder's own hit; a source with a failed row stays.
    auto moved = store->pruneResults(job(1, OperationKind::move),
                                     journal({{at("left/d"), at("right/d"), move, EntryState::done()},
                                              {at("left/a"), at("right/a"), move, EntryState::done()},
                                              {at("left/a"), at("right/a"), move, EntryState::failed()}}));
    EXPECT_EQ(listed(), (std::vector<FSPath>{at("left/d/x"), at("left/a"), at("left/b")}));
    ASSERT_EQ(moved.size(), 1U);
    EXPECT_EQ(moved.begin()->second.front().path, at("left/d"));

    // A trash takes what lies below, too.
    fs::create_directories(dir("left") / "e" / "y");
    openResults({at("left/e"), at("left/e/y"), at("left/c")});
    store->pruneResults(job(2, OperationKind::trash),
                        journal({{at("left/e"), at("left/e"), PlannedAction::trashItem(), EntryState::done()}}));
    EXPECT_EQ(listed(), (std::vector<FSPath>{at("left/d/x"), at("left/a"), at("left/b"), at("left/c")}));

    // A copy takes nothing; a rename job carries the new name.
    EXPECT_TRUE(store->pruneResults(job(3), journal({{at("left/b"), at("right/b")}})).empty());
    store->settleRenameJob(job(4, OperationKind::rename),
                           journal({{at("left/b"), at("left/z"), PlannedAction::renameEntry(false), EntryState::done()}}));
    EXPECT_EQ(listed(), (std::vector<FSPath>{at("left/d/x"), at("left/a"), at("left/z"), at("left/c")}));
}

TEST_F(WorkspaceJobs, UndoingAMovePutsItsHitsBack) {
    openResults({at("left/a"), at("left/b")});
    fs::rename(dir("left") / "a", dir("right") / "a");
    const auto landed = zorvik::filekitcore::EntryIdentity::of(*local->stat(at("right/a")));
    end(job(1, OperationKind::move),
        journal({{at("left/a"), at("right/a"), PlannedAction::move(zorvik::filekitcore::CommitMode::create),
                  EntryState::done(), UndoStep::moveBack(at("right/a"), at("left/a"), landed)}}));
    EXPECT_EQ(listed(), std::vector<FSPath>{at("left/b")});
    ASSERT_EQ(store->undo().records().size(), 1U);

    undoLast();
    EXPECT_TRUE(fs::exists(dir("left") / "a")) << shown.back().text;
    auto back = listed();
    EXPECT_EQ(back.size(), 2U);
    EXPECT_NE(std::find(back.begin(), back.end(), at("left/a")), back.end());
}

TEST_F(WorkspaceJobs, APresentedSearchListSurvivesATrashARenameAndTheirUndo) {
    std::vector<SearchHit> hits;
    for (const auto* name : {"a", "b", "c"}) {
        const FSPath path = at(std::string("left/") + name);
        hits.push_back(SearchHit{path, *local->stat(path), {name}, 1});
    }
    store->left().present(SearchResultsSnapshot(folder("left"), "Suche", std::move(hits),
                                                HistoryEntry{FSLocation(folder("left")), std::nullopt, std::nullopt},
                                                false, false));
    ASSERT_TRUE(store->left().pane().location.isVirtual());

    trash({at("left/a")});
    EXPECT_EQ(listed(), (std::vector<FSPath>{at("left/b"), at("left/c")}));
    undoLast();
    EXPECT_EQ(listed(), (std::vector<FSPath>{at("left/b"), at("left/c"), at("left/a")}));

    auto b = entry(store->left(), "b");
    ASSERT_TRUE(b.has_value());
    ASSERT_TRUE(fileWork([&](auto done) { store->rename(*b, "z", std::move(done)); }).has_value());
    EXPECT_EQ(listed(), (std::vector<FSPath>{at("left/z"), at("left/c"), at("left/a")}));
    EXPECT_EQ(store->left().path(*entry(store->left(), "z")), at("left/z"));
    undoLast();
    EXPECT_TRUE(fs::exists(dir("left") / "b"));
    EXPECT_EQ(listed(), (std::vector<FSPath>{at("left/b"), at("left/c"), at("left/a")}));
    EXPECT_EQ(store->left().pane().entries.size(), 3U);
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

TEST_F(WorkspaceJobs, EjectingCountsJobsOnTheVolumeAndNotesOwnEjects) {
    const auto mnt = [](const char* path) { return FSPath::local(path); };
    EXPECT_FALSE(store->hasRunningJobs(mnt("/mnt/a")));
    store->jobs().track(JobID{7}, OperationKind::copy, "t", zorvik::filekitcore::UndoTier::full, {mnt("/mnt/ab")},
                        {mnt("/mnt/a/src")});
    EXPECT_TRUE(store->hasRunningJobs(mnt("/mnt/a")));   // reads below the root
    EXPECT_TRUE(store->hasRunningJobs(mnt("/mnt/ab")));  // writes into the root itself
    EXPECT_FALSE(store->hasRunningJobs(mnt("/mnt/abc")));
    EXPECT_FALSE(store->hasRunningJobs(mnt("/mnt/a/s")));
    ASSERT_TRUE(pumpUntil([&] { return store->jobs().jobs().empty(); }));  // the queue does not know it

    std::optional<bool> answer;
    store->confirmEject("Stick", [&](bool go) { answer = go; });
    EXPECT_EQ(answer, false);
    ASSERT_EQ(recorder->confirms.size(), 1U);
    EXPECT_EQ(recorder->confirms[0], (ConfirmRequest{"Auf diesem Datenträger läuft noch ein Auftrag. Trotzdem auswerfen?",
                                                     "Stick", true, std::nullopt, false}));

    store->noteOwnEject(mnt("/mnt/a"));
    store->noteOwnEject(mnt("/"));
    EXPECT_FALSE(store->takeOwnEject("/mnt/ab"));
    EXPECT_TRUE(store->takeOwnEject("/mnt/a//"));
    EXPECT_FALSE(store->takeOwnEject("/mnt/a"));
    EXPECT_TRUE(store->takeOwnEject("/"));
    store->noteOwnEject(mnt("/mnt/b"));
    store->forgetOwnEject(mnt("/mnt/b/"));
    EXPECT_TRUE(store->ownEjects.empty());
}

}  // namespace ZORVIK_UNITY_ID
