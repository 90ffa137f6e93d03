#include "Commands/Jobs/Submission.h"

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Jobs/Retries.h"
#include "Commands/Jobs/SyncRuns.h"
#include "Commands/Jobs/TrackedActivity.h"
#include "Commands/Jobs/TransferRegistry.h"
#include "Commands/Undo/UndoExecutor.h"
#include "Commands/Undo/UndoRecord.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using zorvik::filekitcore::ConflictKind;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::JobState;
using zorvik::filekitcore::Verdict;
using zorvik::fileops::FileOperationQueue;
using zorvik::fileops::JobID;
using zorvik::fileops::Journal;
using zorvik::fileops::OperationKind;

class Submission : public RunnerFixture {
protected:
    zorvik::filekitcore::ManualClock clock;
    std::shared_ptr<FileOperationQueue> queue = FileOperationQueue::make({});
    std::shared_ptr<JobTracker> tracker;
    std::vector<std::pair<TrackedJob, std::shared_ptr<const Journal>>> ended;

    Submission() {
        store->servicesValue.queue = queue;
        tracker = JobTracker::make(queue, std::chrono::milliseconds(250), clock, main);
        store->tracker = tracker.get();
        // What the store does with an ended job, as far as the runner relies on it.
        tracker->setOnJobTerminal([this](const TrackedJob& job, const std::shared_ptr<const Journal>& journal) {
            store->registry.running.erase(job.id);
            store->viewing.erase(job.id);
            ended.emplace_back(job, journal);
        });
    }
    ~Submission() override {
        for (const auto& job : tracker->jobs()) queue->awaitCompletion(job.id);
    }

    // Runs the main thread and the tracker's polls until the condition holds.
    void runJobsUntil(const std::function<bool()>& done) {
        runUntil([&] {
            if (done()) return true;
            clock.advance(std::chrono::milliseconds(250));
            return false;
        });
    }

    std::optional<std::expected<void, zorvik::filekitcore::AnyError>> reported;
    void report(OperationKind kind, std::vector<FSPath> sources, FSPath target) {
        reported.reset();
        OperationRunner::planSubmitAndReport(env(), kind, std::move(sources), std::move(target), {},
                                             [this](auto result) { reported = std::move(result); });
    }

    PlannedOperation planned(FSPath source, FSPath target) {
        PlannedOperation op;
        op.kind = OperationKind::copy;
        op.sources = {source};
        op.targetParent = target;
        op.plan.operation = OperationKind::copy;
        return op;
    }

    std::optional<std::optional<JobID>> submitted;
    std::optional<JobID> submitNow(PlannedOperation op) {
        submitted.reset();
        OperationRunner::submit(env(), std::move(op), std::nullopt, [this](std::optional<JobID> id) { submitted = id; });
        runUntil([&] { return submitted.has_value(); });
        return submitted.value_or(std::nullopt);
    }
};

TEST_F(Submission, TheRoadOfACopyEndsInTheUndoRecord) {
    auto source = file("src/a.txt", "new bytes");
    file("dst/a.txt", "old");
    presenter->conflictScript.push_back(perKind(ConflictKind::fileCollision, Verdict::autoRename()));
    report(OperationKind::copy, {source}, path("dst"));
    runJobsUntil([&] { return !ended.empty(); });
    ASSERT_TRUE(reported.has_value() && reported->has_value());
    EXPECT_EQ(store->accepted.size(), 1U);
    EXPECT_EQ(store->planning, 0);
    EXPECT_TRUE(store->registry.planning.empty());
    EXPECT_TRUE(store->registry.running.empty());

    ASSERT_TRUE(ended.front().second);
    EXPECT_EQ(ended.front().first.title, "Kopieren: 1 Objekt → dst");
    EXPECT_EQ(read("dst/a.txt"), "old");
    EXPECT_EQ(read("dst/a 2.txt"), "new bytes");

    auto record = UndoRecord::fromJournal(*ended.front().second, ended.front().first.title, ended.front().first.tier,
                                          ended.front().first.id, std::nullopt, {});
    ASSERT_TRUE(record.has_value());
    auto outcome = UndoExecutor::perform(*record, local);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "dst/a 2.txt"));
    EXPECT_EQ(read("dst/a.txt"), "old");
}

TEST_F(Submission, TheSameTransferIsRefusedUntilItsJobEnded) {
    auto a = file("src/a.txt");
    auto b = file("src/b.txt");
    auto target = folder("dst");
    int duplicates = 0;
    store->duplicateHook = [&] { ++duplicates; };
    report(OperationKind::copy, {a, b}, target);  // still planning: its answer waits on the main queue
    report(OperationKind::copy, {b, a, a}, target);
    ASSERT_TRUE(reported.has_value());
    ASSERT_EQ(store->posted.size(), 1U);
    EXPECT_EQ(store->posted.front(), (TransientStatus{"Dieser Auftrag läuft bereits.", false}));
    EXPECT_EQ(duplicates, 1);
    EXPECT_EQ(store->accepted.size(), 1U);

    // Submitted and running: still refused.
    runUntil([&] { return !store->registry.running.empty() || !ended.empty(); });
    if (ended.empty()) {
        report(OperationKind::copy, {a, b}, target);
        EXPECT_EQ(duplicates, 2);
    }
    runJobsUntil([&] { return ended.size() == 1; });

    // Planned again: the copies now collide with the first job's, and the sheet is cancelled.
    report(OperationKind::copy, {b, a}, target);
    runJobsUntil([&] { return reported.has_value(); });
    EXPECT_EQ(presenter->conflictRequests.size(), 1U);
    EXPECT_EQ(store->accepted.size(), 2U);
    EXPECT_EQ(store->planningBegun, 2);
}

TEST_F(Submission, TwoSpellingsOfOneNameAreTwoFilesAndTwoTransfers) {
    // A byte volume keeps the composed and the decomposed spelling as two files.
    const std::string composed = "\xC3\xBC" "ber.txt", decomposed = "u\xCC\x88" "ber.txt";
    auto first = file("src/" + composed, "composed bytes");
    auto second = file("src/" + decomposed, "decomposed bytes");
    file("pair/" + composed, "composed pair");
    file("pair/" + decomposed, "decomposed pair");
    auto target = folder("dst");
    int duplicates = 0;
    store->duplicateHook = [&] { ++duplicates; };
    report(OperationKind::copy, {first}, target);  // still planning when the second one comes
    report(OperationKind::copy, {second}, target);
    report(OperationKind::copy, {path("pair")}, target);
    EXPECT_EQ(duplicates, 0);
    EXPECT_TRUE(store->posted.empty());
    runJobsUntil([&] { return ended.size() == 3; });
    EXPECT_EQ(store->accepted.size(), 3U);
    EXPECT_TRUE(presenter->conflictRequests.empty());
    EXPECT_EQ(read("dst/" + composed), "composed bytes");
    EXPECT_EQ(read("dst/" + decomposed), "decomposed bytes");
    EXPECT_EQ(read("dst/pair/" + composed), "composed pair");
    EXPECT_EQ(read("dst/pair/" + decomposed), "decomposed pair");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path() / "dst/pair"),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(TransferKeys, SourcesFormASet) {
    const auto a = FSPath::local("/s/a");
    const auto b = FSPath::local("/s/b");
    const auto t = FSPath::local("/t");
    EXPECT_EQ(TransferKey(OperationKind::copy, {a, b}, t), TransferKey(OperationKind::copy, {b, a, a}, t));
    EXPECT_EQ(std::hash<TransferKey>{}(TransferKey(OperationKind::copy, {a, b}, t)),
              std::hash<TransferKey>{}(TransferKey(OperationKind::copy, {b, a}, t)));
    EXPECT_NE(TransferKey(OperationKind::copy, {a, b}, t), TransferKey(OperationKind::move, {a, b}, t));
    EXPECT_NE(TransferKey(OperationKind::copy, {a, b}, t), TransferKey(OperationKind::copy, {a, b}, FSPath::local("/u")));
}

TEST_F(Submission, PlanningIsLeftInEveryOutcome) {
    auto target = folder("dst");
    // Failed: the source is missing.
    report(OperationKind::copy, {path("src/none")}, target);
    runUntil([&] { return reported.has_value(); });
    EXPECT_EQ(presenter->errors.size(), 1U);
    // Cancelled: the conflict sheet is cancelled.
    auto source = file("src/a.txt");
    file("dst/a.txt");
    report(OperationKind::copy, {source}, target);
    runUntil([&] { return reported.has_value(); });
    // Thrown: twenty refused answers.
    presenter->conflictScript.push_back(perKind(ConflictKind::fileCollision, Verdict::merge()));
    report(OperationKind::copy, {source}, target);
    runUntil([&] { return reported.has_value(); });
    ASSERT_FALSE(reported->has_value());
    EXPECT_TRUE(store->registry.planning.empty());
    EXPECT_TRUE(store->registry.running.empty());
    EXPECT_EQ(store->planning, 0);
    EXPECT_EQ(store->planningBegun, 3);
}

TEST_F(Submission, HoldsAreBookedAndReleasedOnce) {
    const auto volume = zorvik::fileops::VolumeKey::plain("/vol");
    auto book = std::make_shared<SpaceBook>([volume](const std::string&) { return std::optional(volume); });
    store->servicesValue.spaceBook = book;
    auto op = planned(file("src/a.txt"), folder("dst"));
    op.spaceNeed = 1;
    std::optional<std::int64_t> bookedAtSubmission;
    OperationRunner::submit(env(), op, std::nullopt, [&](std::optional<JobID> id) {
        submitted = id;
        bookedAtSubmission = book->outstanding(volume);
    });
    runUntil([&] { return submitted.has_value(); });
    ASSERT_TRUE(submitted->has_value());
    EXPECT_EQ(bookedAtSubmission, 1);
    runJobsUntil([&] { return !ended.empty() && book->outstanding(volume) == 0; });

    // A store that begins to quit while the holds are taken gives them back at once.
    store->shuttingDown = false;
    OperationRunner::submit(env(), op, std::nullopt, [this](std::optional<JobID> i) { submitted = i; });
    store->shuttingDown = true;
    submitted.reset();
    runUntil([&] { return submitted.has_value(); });
    EXPECT_EQ(*submitted, std::nullopt);
    EXPECT_EQ(book->outstanding(volume), 0);
    EXPECT_EQ(tracker->jobs().size(), 1U);

    // No need, or a server target: nothing is booked.
    store->shuttingDown = false;
    op.spaceNeed = 0;
    ASSERT_TRUE(submitNow(op).has_value());
    EXPECT_EQ(book->outstanding(volume), 0);
}

TEST_F(Submission, AGroupIsSubmittedWholeOrNotAtAll) {
    auto op = planned(file("src/a.txt"), folder("dst"));
    int calls = 0;
    std::optional<std::vector<JobID>> ids;
    OperationRunner::submitAll(
        env(), {op, op, op}, JobGroup{},
        [&](const PlannedOperation&, OperationRunner::JobDone done) {
            ++calls;
            done(calls == 2 ? std::nullopt : std::optional(JobID{100 + calls}));
        },
        [&](std::vector<JobID> result) { ids = std::move(result); });
    ASSERT_TRUE(ids.has_value());
    EXPECT_TRUE(ids->empty());
    EXPECT_EQ(calls, 2);

    ids.reset();
    OperationRunner::submitAll(env(), {}, JobGroup{}, nullptr, [&](std::vector<JobID> result) { ids = std::move(result); });
    ASSERT_TRUE(ids.has_value());
    EXPECT_TRUE(ids->empty());
}

TEST(GroupedByParent, FoldersInTheOrderTheyFirstOccur) {
    const auto ax = FSPath::local("/a/x");
    const auto by = FSPath::local("/b/y");
    const auto az = FSPath::local("/a/z");
    const auto root = FSPath::local("/");
    auto groups = OperationRunner::groupedByParent(std::vector<FSPath>{ax, by, root, az},
                                                   [](const FSPath& p) { return p.parent(); });
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0], (std::pair{FSPath::local("/a"), std::vector<FSPath>{ax, az}}));
    EXPECT_EQ(groups[1], (std::pair{FSPath::local("/b"), std::vector<FSPath>{by}}));
    EXPECT_TRUE(OperationRunner::groupedByParent(std::vector<FSPath>{}, [](const FSPath& p) { return p.parent(); }).empty());
}

TEST_F(Submission, ViewCopiesOfFilesOnly) {
    std::optional<std::optional<JobID>> viewing;
    OperationRunner::submitForViewing(env(), folder("src"), path("cache/src"),
                                      [&](std::optional<JobID> id) { viewing = id; });
    runUntil([&] { return viewing.has_value(); });
    EXPECT_EQ(*viewing, std::nullopt);

    viewing.reset();
    auto source = file("src/a.txt", "bytes");
    folder("cache");
    bool markedViewing = false;
    OperationRunner::submitForViewing(env(), source, path("cache/a.txt"), [&](std::optional<JobID> id) {
        viewing = id;
        markedViewing = id && store->viewing.contains(*id);
    });
    runUntil([&] { return viewing.has_value(); });
    ASSERT_TRUE(viewing->has_value());
    EXPECT_TRUE(markedViewing);
    ASSERT_EQ(tracker->jobs().size(), 1U);
    const auto& job = tracker->jobs().front();
    EXPECT_EQ(job.tier, zorvik::filekitcore::UndoTier::none);
    EXPECT_EQ(job.reads, std::vector<FSPath>{source});
    EXPECT_TRUE(job.touched.empty());
    EXPECT_EQ(job.title, "Lade a.txt zum Ansehen");
    runJobsUntil([&] { return !ended.empty(); });
    EXPECT_EQ(read("cache/a.txt"), "bytes");
}

TEST_F(Submission, ASyncRunIsOneJobForBothDirections) {
    auto left = folder("left");
    auto right = folder("right");
    auto rowFor = [&](const std::string& from, const std::string& to, const std::string& name) {
        auto source = file(from + "/" + name, name);
        auto item = local.stat(source);
        return zorvik::fileops::PlannedEntry{zorvik::fileops::WalkedEntry{*item, source, {name}, 0}, path(to + "/" + name),
                                             zorvik::fileops::PlannedAction::copyFile(zorvik::fileops::CommitMode::create),
                                             std::nullopt};
    };
    SyncPlan toRight{CompareSide::right, {}, 4};
    for (auto name : {"1", "2", "3"}) toRight.plan.entries.push_back(rowFor("left", "right", name));
    SyncPlan toLeft{CompareSide::left, {}, 6};
    for (auto name : {"4", "5"}) toLeft.plan.entries.push_back(rowFor("right", "left", name));

    auto joined = OperationRunner::combined({toRight, toLeft});
    EXPECT_TRUE(joined.isSync);
    EXPECT_EQ(joined.directionSplit, 3U);
    EXPECT_EQ(joined.entries.size(), 5U);
    EXPECT_EQ(OperationRunner::combined({toRight}).directionSplit, std::nullopt);

    std::optional<std::optional<std::vector<SyncRowResult>>> results;
    OperationRunner::runSync(env(), {toRight, toLeft}, left, right, [&](auto r) { results = std::move(r); });
    runJobsUntil([&] { return results.has_value(); });
    ASSERT_TRUE(results->has_value());
    ASSERT_EQ((*results)->size(), 5U);
    EXPECT_EQ((**results)[0], (SyncRowResult{{"1"}, SyncRowResult::Outcome::done()}));
    EXPECT_EQ((**results)[4], (SyncRowResult{{"5"}, SyncRowResult::Outcome::done()}));
    ASSERT_EQ(store->accepted.size(), 1U);
    EXPECT_EQ(store->accepted.front(), std::pair(JobAcceptedKind::sync, std::int64_t{10}));
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(ended.front().first.title, "Abgleichen: 10 Objekte");
    EXPECT_EQ(ended.front().first.touched, (std::vector<FSPath>{right, left}));
    EXPECT_EQ(read("left/5"), "5");
}

TEST_F(Submission, ASyncIntoAnArchiveIsRefused) {
    const auto archive = zorvik::filekitcore::FSEndpoint::archive(zorvik::filekitcore::ArchiveID());
    const FSPath inArchive(archive, "/docs");
    SyncPlan plan{CompareSide::right, {}, 1};
    zorvik::fileops::PlannedEntry entry;
    entry.source.path = FSPath(archive, "/docs/a.txt");
    entry.target = FSPath(archive, "/other/a.txt");
    plan.plan.entries.push_back(entry);
    std::optional<std::optional<std::vector<SyncRowResult>>> results;
    OperationRunner::runSync(env(), {plan}, inArchive, FSPath(archive, "/other"), [&](auto r) { results = std::move(r); });
    runUntil([&] { return results.has_value(); });
    EXPECT_EQ(*results, std::nullopt);
    ASSERT_EQ(store->posted.size(), 1U);
    EXPECT_EQ(store->posted.front(), (TransientStatus{"Schreibgeschützt: Es gibt nichts abzugleichen.", true}));
}

TEST(SyncOutcomes, JournalStatesBecomeRowResults) {
    using zorvik::filekitcore::EntryState;
    using zorvik::filekitcore::JournalEntry;
    zorvik::fileops::OperationPlan plan;
    for (auto name : {"a", "b", "c", "d", "e"}) {
        zorvik::fileops::PlannedEntry entry;
        entry.source.relativePath = {name};
        plan.entries.push_back(entry);
    }
    Journal journal(plan);
    auto entry = [](EntryState state, std::optional<std::int32_t> err = std::nullopt) {
        return JournalEntry{FSPath{}, FSPath{}, std::nullopt, state, err, std::nullopt, std::nullopt, 0,
                            std::nullopt, std::nullopt, false, false};
    };
    journal.results[0] = entry(EntryState::done());
    journal.results[1] = entry(EntryState::failed());
    journal.results[2] = entry(EntryState::needsAttention());
    journal.results[3] = entry(EntryState::skipped(true));
    using Outcome = SyncRowResult::Outcome;
    EXPECT_EQ(OperationRunner::outcomes(journal),
              (std::vector<SyncRowResult>{{{"a"}, Outcome::done()},
                                          {{"b"}, Outcome::failed(std::nullopt)},
                                          {{"c"}, Outcome::changedSinceCompare()},
                                          {{"d"}, Outcome::notRun()},
                                          {{"e"}, Outcome::notRun()}}));
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

class Retries : public Submission {
protected:
    // Every file copy fails with EIO while set.
    void failCopies(bool on) {
        if (!on) {
            fs->fault = nullptr;
            return;
        }
        fs->fault = [](std::string_view call, const FSPath&) -> std::optional<zorvik::filekitcore::AnyError> {
            if (call == "copyContents" || call == "cloneContents" || call == "relocate") {
                return zorvik::filekitcore::PosixError(EIO);
            }
            return std::nullopt;
        };
    }

    JobID runFailing(OperationKind kind, std::vector<FSPath> sources, FSPath target) {
        failCopies(true);
        std::optional<std::expected<std::optional<JobID>, zorvik::filekitcore::AnyError>> id;
        OperationRunner::planAndSubmit(env(), kind, std::move(sources), std::move(target), {}, true,
                                       [&](auto r) { id = std::move(r); });
        const auto before = ended.size();
        runJobsUntil([&] { return id.has_value() && ended.size() > before; });
        failCopies(false);
        return id->value().value();
    }

    std::expected<RetryOutcome, zorvik::filekitcore::AnyError> retry(JobID job) {
        std::optional<std::expected<RetryOutcome, zorvik::filekitcore::AnyError>> outcome;
        OperationRunner::retryFailed(env(), job, [&](auto r) { outcome = std::move(r); });
        runUntil([&] { return outcome.has_value(); });
        return *outcome;
    }
};

TEST_F(Retries, FailedRootsInTwoFoldersBecomeTwoJobsInFirstSeenOrder) {
    file("src/X/a.txt", "a");
    file("src/X/sub/b.txt", "b");
    auto job = runFailing(OperationKind::copy, {path("src/X")}, folder("dst"));
    ASSERT_EQ(queue->retrySources(job).size(), 2U);
    auto outcome = retry(job);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->kind, RetryOutcome::Kind::submitted);
    ASSERT_EQ(outcome->jobs.size(), 2U);
    runJobsUntil([&] { return ended.size() == 3; });
    EXPECT_EQ(ended[1].first.touched.front(), path("dst/X"));
    EXPECT_EQ(ended[2].first.touched.front(), path("dst/X/sub"));
    EXPECT_EQ(read("dst/X/a.txt"), "a");
    EXPECT_EQ(read("dst/X/sub/b.txt"), "b");
}

TEST_F(Retries, AMoveOutOfAProtectedFolderIsRefusedACopyIsNot) {
    auto source = file("src/a.txt", "a");
    auto target = folder("dst");
    auto moved = runFailing(OperationKind::move, {source}, target);
    auto copied = runFailing(OperationKind::copy, {source}, target);
    store->protectedFolders.insert(path("src"));

    auto refused = retry(moved);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, RetryOutcome::refusedWriteProtected());
    ASSERT_FALSE(store->posted.empty());
    EXPECT_EQ(store->posted.back(), status(WriteProtection::retry));

    auto allowed = retry(copied);
    ASSERT_TRUE(allowed.has_value());
    EXPECT_EQ(allowed->kind, RetryOutcome::Kind::submitted);
}

TEST_F(Retries, NothingToRetryAndCancelledPlanning) {
    auto source = file("src/a.txt", "a");
    auto target = folder("dst");
    EXPECT_EQ(retry(JobID{999}).value(), RetryOutcome::nothing());

    auto job = runFailing(OperationKind::copy, {source}, target);
    file("dst/a.txt", "occupant");  // the retry meets a collision; the sheet is cancelled
    EXPECT_EQ(retry(job).value(), RetryOutcome::cancelled());
}

TEST_F(Retries, OpenQuestionsOfUnknownOrRunningJobsAskNothing) {
    std::optional<std::expected<std::vector<JobID>, zorvik::filekitcore::AnyError>> ids;
    OperationRunner::answerOpenQuestions(env(), JobID{42}, [&](auto r) { ids = std::move(r); });
    ASSERT_TRUE(ids.has_value());
    EXPECT_TRUE(ids->value().empty());
    EXPECT_TRUE(presenter->conflictRequests.empty());
}

}  // namespace ZORVIK_UNITY_ID
