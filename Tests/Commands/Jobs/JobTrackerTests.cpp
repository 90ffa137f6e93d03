#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/QueueModels.h"
#include "Commands/Jobs/TrackedQueue.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileOps/Engine/Journal.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::EntryState;
using filekitcore::FSPath;
using filekitcore::JobState;
using filekitcore::JournalEntry;
using filekitcore::ManualClock;
using filekitcore::ManualMainQueue;
using filekitcore::UndoTier;
using fileops::AttentionReason;
using fileops::JobID;
using fileops::JobProgress;
using fileops::Journal;
using fileops::OperationKind;
using fileops::OperationPlan;
using fileops::PlannedAction;
using fileops::PlannedEntry;

constexpr auto pollInterval = 250ms;
constexpr auto bound = std::chrono::seconds(10);

FSPath p(const std::string& path) { return FSPath::local(path); }

JournalEntry entry(const FSPath& source, EntryState state, std::optional<std::int32_t> rawErrno = std::nullopt) {
    return JournalEntry{source,       p("/dst/" + *source.lastComponent()), std::nullopt, state, rawErrno,
                        std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt, false, false};
}

// The queue's answers, set by each test; a job without a state is one the queue does not know.
class FakeQueue final : public TrackedQueue {
public:
    std::map<std::int64_t, JobState> states;
    std::map<std::int64_t, JobProgress> progresses;
    std::map<std::int64_t, std::size_t> questions;
    std::map<std::int64_t, Journal> journals;
    mutable std::vector<std::string> asked;
    std::vector<std::int64_t> cancelled;
    int cancelledAll = 0;

    std::optional<JobState> state(JobID id) const override {
        asked.push_back("state " + id.description());
        auto it = states.find(id.number);
        if (it == states.end()) return std::nullopt;
        return it->second;
    }
    std::optional<JobProgress> progress(JobID id) const override {
        asked.push_back("progress " + id.description());
        auto it = progresses.find(id.number);
        if (it == progresses.end()) return std::nullopt;
        return it->second;
    }
    std::vector<JournalEntry> needsAttention(JobID id) const override {
        asked.push_back("attention " + id.description());
        auto it = questions.find(id.number);
        std::vector<JournalEntry> out;
        for (std::size_t i = 0; it != questions.end() && i < it->second; ++i) {
            out.push_back(entry(p("/q" + std::to_string(i)), EntryState::needsAttention()));
        }
        return out;
    }
    std::shared_ptr<const Journal> journal(JobID id) const override {
        asked.push_back("journal " + id.description());
        auto it = journals.find(id.number);
        if (it == journals.end()) return nullptr;
        return std::make_shared<const Journal>(it->second);
    }
    void cancelJob(JobID id) override { cancelled.push_back(id.number); }
    void cancelAll() override { ++cancelledAll; }
};

Journal journalOf(std::size_t rows) {
    OperationPlan plan;
    for (std::size_t i = 0; i < rows; ++i) {
        const FSPath source = p("/src/f" + std::to_string(i));
        plan.entries.push_back(PlannedEntry{fileops::WalkedEntry{{}, source, {}, 0}, p("/dst/f" + std::to_string(i)),
                                            PlannedAction::copyFile(filekitcore::CommitMode::create), std::nullopt});
    }
    return Journal(std::move(plan));
}

// Answers a stored journal request; a copy runs, since the answer may store the next request.
void answer(const JobTracker::JournalReply& stored, std::optional<Journal> journal) {
    auto reply = stored;
    reply(journal ? std::make_shared<const Journal>(std::move(*journal)) : nullptr);
}

struct Handed {
    TrackedJob job;
    std::shared_ptr<const Journal> journal;
};

class JobTrackerTest : public ::testing::Test {
protected:
    ManualClock clock;
    ManualMainQueue main;
    std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>();
    JobDate date = JobDate(std::chrono::hours(500000));
    std::shared_ptr<JobTracker> tracker = JobTracker::make(queue, pollInterval, clock, main, [this] { return date; });
    std::vector<Handed> handed;
    std::vector<std::string> events;

    void SetUp() override {
        tracker->setOnJobTerminal([this](const TrackedJob& job, const std::shared_ptr<const Journal>& journal) {
            handed.push_back(Handed{job, journal});
            events.push_back("hook " + job.id.description());
        });
    }

    void track(std::int64_t number, std::optional<JobGroup> group = std::nullopt) {
        tracker->track(JobID{number}, OperationKind::copy, "Job " + std::to_string(number), UndoTier::full,
                       {p("/dst")}, {p("/src")}, std::move(group));
    }

    // The pause between two polls passes: the timer sleeps, the clock moves, its poll is posted and run.
    void nextPoll() {
        ASSERT_TRUE(clock.waitForSleepers(1, bound));
        clock.advance(pollInterval);
        ASSERT_TRUE(main.waitForWork(bound));
        main.drain();
    }

    JobTracker::TerminalWaiter recordAs(std::string name) {
        return [this, name](std::optional<JobState> state) {
            events.push_back(name + (state ? " " + std::to_string(static_cast<int>(*state)) : " none"));
        };
    }
};

TEST_F(JobTrackerTest, ATrackedJobIsPolledAtOnceAndUntilItEnds) {
    std::vector<JobTracker::Change> changes;
    auto subscription = tracker->observe([&](JobTracker::Change c) { changes.push_back(c); });
    queue->states[1] = JobState::running;
    queue->progresses[1] = JobProgress{4, 1, 100, 10, 5};
    const JobGroup group{filekitcore::Uuid::random(), "Gruppe"};
    track(1, group);
    EXPECT_TRUE(tracker->isPolling());
    ASSERT_EQ(tracker->jobs().size(), 1u);
    EXPECT_FALSE(tracker->jobs()[0].state);
    EXPECT_EQ(tracker->jobs()[0].startedAt, date);
    EXPECT_EQ(tracker->jobs()[0].group, group);
    EXPECT_TRUE(tracker->hasOpenJobs());

    main.drain();  // the first poll, before any pause
    EXPECT_EQ(queue->asked, (std::vector<std::string>{"state job-1", "progress job-1", "attention job-1"}));
    EXPECT_EQ(tracker->jobs()[0].state, JobState::running);
    EXPECT_EQ(tracker->jobs()[0].progress, (JobProgress{4, 1, 100, 10, 5}));
    EXPECT_TRUE(tracker->isPolling());

    // A poll that finds nothing new tells nobody.
    nextPoll();
    EXPECT_EQ(queue->asked.size(), 6u);
    EXPECT_EQ(changes, (std::vector<JobTracker::Change>{JobTracker::Change::jobs, JobTracker::Change::isPolling,
                                                        JobTracker::Change::jobs}));

    queue->states[1] = JobState::completed;
    queue->progresses[1] = JobProgress{4, 4, 100, 100, 0};
    queue->questions[1] = 2;
    queue->journals.emplace(1, journalOf(4));
    date += 1min;
    nextPoll();
    ASSERT_EQ(handed.size(), 1u);
    const TrackedJob& ended = handed[0].job;
    EXPECT_EQ(ended.state, JobState::completed);
    EXPECT_EQ(ended.progress, (JobProgress{4, 4, 100, 100, 0}));
    EXPECT_EQ(ended.openQuestions, 2);
    EXPECT_EQ(ended.finishedAt, date);
    ASSERT_TRUE(handed[0].journal);
    EXPECT_EQ(handed[0].journal->results.size(), 4u);
    // The listed job also tells how its rows came out (none of the four has an outcome yet).
    TrackedJob listed = tracker->jobs()[0];
    EXPECT_EQ(listed.outcome, (JobOutcome{4, 0, 0, 0, 4, 0}));
    listed.outcome.reset();
    EXPECT_EQ(listed, ended);
    EXPECT_FALSE(tracker->isPolling());
    EXPECT_FALSE(tracker->hasOpenJobs());
    EXPECT_TRUE(tracker->terminalJobsBeforeTheirHook().empty());
    EXPECT_EQ(changes, (std::vector<JobTracker::Change>{JobTracker::Change::jobs, JobTracker::Change::isPolling,
                                                        JobTracker::Change::jobs, JobTracker::Change::jobs,
                                                        JobTracker::Change::jobs, JobTracker::Change::isPolling}));

    // Nothing polls an ended job again: a new job starts a new loop that asks about it alone.
    queue->asked.clear();
    queue->states[2] = JobState::running;
    track(2);
    main.drain();
    EXPECT_EQ(queue->asked, (std::vector<std::string>{"state job-2", "progress job-2", "attention job-2"}));
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(JobTrackerTest, AJobWaitingForAnswersHasEndedAndStaysUntilDismissedByItself) {
    queue->states[1] = JobState::attentionRequired;
    queue->questions[1] = 2;
    queue->states[2] = JobState::completed;
    queue->states[3] = JobState::cancelled;
    queue->questions[3] = 1;
    track(1);
    track(2);
    track(3);
    main.drain();
    EXPECT_FALSE(tracker->isPolling());
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(tracker->jobs()[0].openQuestions, 2);
    EXPECT_TRUE(tracker->jobs()[0].finishedAt);
    EXPECT_FALSE(tracker->jobs()[0].isFinishedWithoutQuestions());

    tracker->dismissFinished();  // only job 2 finished without questions
    ASSERT_EQ(tracker->jobs().size(), 2u);
    EXPECT_EQ(tracker->jobs()[0].id, JobID{1});
    EXPECT_EQ(tracker->jobs()[1].id, JobID{3});
    tracker->dismiss(JobID{1});
    ASSERT_EQ(tracker->jobs().size(), 1u);
    EXPECT_EQ(tracker->jobs()[0].id, JobID{3});
    EXPECT_EQ(handed.size(), 3u);
}

TEST_F(JobTrackerTest, DismissingAnOpenOrUnknownJobChangesNothing) {
    queue->states[1] = JobState::running;
    track(1);
    tracker->dismiss(JobID{1});  // no state yet
    main.drain();
    tracker->dismiss(JobID{1});  // running
    tracker->dismiss(JobID{9});
    tracker->dismissFinished();
    EXPECT_EQ(tracker->jobs().size(), 1u);

    tracker->cancel(JobID{1});
    tracker->cancel(JobID{9});
    tracker->cancelAll();
    EXPECT_EQ(queue->cancelled, (std::vector<std::int64_t>{1, 9}));
    EXPECT_EQ(queue->cancelledAll, 1);
    EXPECT_EQ(tracker->jobs()[0].state, JobState::running);  // the next poll sees the outcome
}

TEST_F(JobTrackerTest, AJobDismissedWhileItsJournalIsFetchedIsHandedOverButNotReported) {
    std::vector<JobTracker::JournalReply> replies;
    tracker->setJournalLookup([&](JobID, JobTracker::JournalReply reply) { replies.push_back(std::move(reply)); });
    queue->states[1] = JobState::completed;
    queue->states[2] = JobState::aborted;
    track(1);
    track(2);
    main.drain();
    ASSERT_EQ(replies.size(), 1u);  // jobs are polled one after another: job 2 waits for job 1's journal
    EXPECT_EQ(queue->asked.back(), "attention job-1");
    EXPECT_EQ(tracker->terminalJobsBeforeTheirHook(), (std::vector<JobID>{JobID{1}}));

    tracker->awaitTerminal(JobID{1}, recordAs("first"));
    tracker->dismiss(JobID{1});
    tracker->awaitTerminal(JobID{1}, recordAs("second"));
    EXPECT_TRUE(events.empty());  // not at the dismissal
    EXPECT_EQ(tracker->terminalJobsBeforeTheirHook(), (std::vector<JobID>{JobID{1}}));

    answer(replies[0], journalOf(1));
    answer(replies[0], journalOf(2));  // a second answer is ignored
    EXPECT_EQ(events, (std::vector<std::string>{"hook job-1", "first none", "second none"}));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].job.state, JobState::completed);
    EXPECT_EQ(handed[0].journal->results.size(), 1u);

    // The poll went on with job 2, which is listed when its journal comes.
    ASSERT_EQ(replies.size(), 2u);
    tracker->awaitTerminal(JobID{2}, recordAs("third"));
    tracker->awaitTerminal(JobID{2}, recordAs("fourth"));
    EXPECT_EQ(tracker->terminalJobsBeforeTheirHook(), (std::vector<JobID>{JobID{2}}));
    answer(replies[1], std::nullopt);
    EXPECT_EQ(events, (std::vector<std::string>{"hook job-1", "first none", "second none", "hook job-2", "third 4",
                                                "fourth 4"}));
    EXPECT_FALSE(handed[1].journal);  // no journal found, still reported
    EXPECT_FALSE(tracker->isPolling());

    events.clear();
    tracker->awaitTerminal(JobID{1}, recordAs("dismissed"));
    tracker->awaitTerminal(JobID{2}, recordAs("reported"));
    tracker->awaitTerminal(JobID{7}, recordAs("never tracked"));
    EXPECT_EQ(events, (std::vector<std::string>{"dismissed none", "reported 4", "never tracked none"}));
    EXPECT_TRUE(tracker->terminalJobsBeforeTheirHook().empty());

    // Dismissing a reported job answers nobody, since nobody waits for it any more.
    events.clear();
    tracker->dismiss(JobID{2});
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(tracker->jobs().empty());
}

TEST_F(JobTrackerTest, WaitersOfAnOpenJobAreAnsweredAfterTheHookInTheirOrder) {
    queue->states[1] = JobState::running;
    track(1);
    tracker->awaitTerminal(JobID{1}, recordAs("a"));
    main.drain();
    tracker->awaitTerminal(JobID{1}, recordAs("b"));
    queue->states[1] = JobState::cancelled;
    nextPoll();
    EXPECT_EQ(events, (std::vector<std::string>{"hook job-1", "a 3", "b 3"}));

    // A job whose hand-over has not completed is not removed with the finished ones.
    queue->states[2] = JobState::running;
    track(2);
    main.drain();
    queue->states[2] = JobState::completed;
    tracker->setJournalLookup([](JobID, JobTracker::JournalReply) {});  // never answers
    nextPoll();
    tracker->dismissFinished();
    ASSERT_EQ(tracker->jobs().size(), 1u);
    EXPECT_EQ(tracker->jobs()[0].id, JobID{2});
    EXPECT_TRUE(tracker->isPolling());  // the poll still waits for the journal
}

TEST_F(JobTrackerTest, AJobTheQueueForgotIsHandedOverWithoutAJournalAndLeavesAtOnce) {
    queue->states[1] = JobState::running;
    queue->states[2] = JobState::running;
    track(1);
    track(2);
    main.drain();
    tracker->awaitTerminal(JobID{1}, recordAs("waiter"));
    queue->states.erase(1);
    nextPoll();
    EXPECT_EQ(events, (std::vector<std::string>{"hook job-1", "waiter none"}));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].job.state, JobState::running);  // as the list held it
    EXPECT_FALSE(handed[0].journal);
    ASSERT_EQ(tracker->jobs().size(), 1u);
    EXPECT_EQ(tracker->jobs()[0].id, JobID{2});
    EXPECT_TRUE(std::ranges::find(queue->asked, "journal job-1") == queue->asked.end());

    events.clear();
    tracker->awaitTerminal(JobID{1}, recordAs("late"));
    EXPECT_EQ(events, (std::vector<std::string>{"late none"}));
    EXPECT_TRUE(tracker->isPolling());  // job 2 is still open
}

TEST_F(JobTrackerTest, JobsOwingTheirHandOverComeInListOrderThenThoseThatLeftTheList) {
    std::vector<std::pair<JobID, JobTracker::JournalReply>> replies;
    tracker->setJournalLookup(
        [&](JobID id, JobTracker::JournalReply reply) { replies.emplace_back(id, std::move(reply)); });
    queue->states[1] = JobState::completed;
    queue->states[2] = JobState::running;
    queue->states[3] = JobState::running;
    track(1);
    track(2);
    track(3);
    main.drain();  // job 1's journal is on its way; 2 and 3 wait for that poll to go on
    tracker->dismiss(JobID{1});
    EXPECT_EQ(tracker->terminalJobsBeforeTheirHook(), (std::vector<JobID>{JobID{1}}));
    answer(replies[0].second, std::nullopt);
    EXPECT_TRUE(tracker->terminalJobsBeforeTheirHook().empty());

    queue->states[2] = JobState::completed;
    queue->states[3] = JobState::completed;
    nextPoll();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].first, JobID{2});
    // Job 2 is listed with its hand-over under way: named once. Job 3 ended in the queue, but the
    // poll has not reached it yet.
    EXPECT_EQ(tracker->terminalJobsBeforeTheirHook(), (std::vector<JobID>{JobID{2}}));
    answer(replies[1].second, std::nullopt);
    ASSERT_EQ(replies.size(), 3u);
    tracker->dismiss(JobID{3});
    EXPECT_EQ(tracker->terminalJobsBeforeTheirHook(), (std::vector<JobID>{JobID{3}}));
}

TEST_F(JobTrackerTest, OpenQuestionsAreTheRowsThatStoppedWhileRunningInRowOrder) {
    EXPECT_TRUE(tracker->openQuestions(JobID{1}).empty());  // no journal

    OperationPlan plan;
    auto row = [&](const std::string& name, PlannedAction action) {
        const FSPath source = p("/src/" + name);
        plan.entries.push_back(
            PlannedEntry{fileops::WalkedEntry{{}, source, {}, 0}, p("/dst/" + name), std::move(action), std::nullopt});
    };
    const Conflict planned{ConflictKind::fileCollision, p("/src/planned"), p("/dst/planned"), std::nullopt};
    row("moved", PlannedAction::move(filekitcore::CommitMode::create));
    row("planned", PlannedAction::needsAttention(planned));
    row("done", PlannedAction::copyFile(filekitcore::CommitMode::create));
    row("folder", PlannedAction::removeSourceDirectory());
    row("copied", PlannedAction::copyFile(filekitcore::CommitMode::create));
    row("pending", PlannedAction::copyFile(filekitcore::CommitMode::overwrite));
    Journal journal(plan);
    journal.results[0] = entry(p("/src/moved"), EntryState::needsAttention());
    journal.results[1] = entry(p("/src/planned"), EntryState::needsAttention());
    journal.results[2] = entry(p("/src/done"), EntryState::done());
    journal.results[3] = entry(p("/src/folder"), EntryState::needsAttention(), ENOTEMPTY);
    journal.results[4] = entry(p("/src/copied"), EntryState::needsAttention());
    queue->journals.emplace(1, journal);

    EXPECT_EQ(tracker->openQuestions(JobID{1}),
              (std::vector<AttentionItem>{
                  AttentionItem{p("/src/moved"), p("/dst/moved"), AttentionReason::sourceChanged()},
                  AttentionItem{p("/src/folder"), p("/dst/folder"), AttentionReason::directoryNotEmpty()},
                  AttentionItem{p("/src/copied"), p("/dst/copied"), AttentionReason::undetermined()},
              }));

    Journal onlyPlanned(plan);
    onlyPlanned.results[1] = entry(p("/src/planned"), EntryState::needsAttention());
    queue->journals.emplace(2, onlyPlanned);
    EXPECT_TRUE(tracker->openQuestions(JobID{2}).empty());
}

TEST_F(JobTrackerTest, ATrackerThatGoesAwayStopsItsLoop) {
    queue->states[1] = JobState::running;
    track(1);
    main.drain();
    ASSERT_TRUE(clock.waitForSleepers(1, bound));
    tracker.reset();  // the window's store went away while a job was open
    EXPECT_EQ(clock.sleeperCount(), 0u);
    clock.advance(pollInterval);
    main.drain();
    EXPECT_EQ(queue->asked.size(), 3u);
}

TEST_F(JobTrackerTest, ActivitiesBeginUpdateFinishCancelAndDismiss) {
    int cancels = 0;
    std::vector<JobTracker::Change> changes;
    auto subscription = tracker->observe([&](JobTracker::Change c) { changes.push_back(c); });
    const auto first = tracker->beginActivity("Vergleich a ↔ b", [&] { ++cancels; });
    const auto second = tracker->beginActivity("Vergleich c ↔ d", [&] { ++cancels; });
    EXPECT_FALSE(tracker->isPolling());
    ASSERT_EQ(tracker->activities().size(), 2u);
    const TrackedActivity& fresh = tracker->activities()[0];
    EXPECT_EQ(fresh.detail, "");
    EXPECT_EQ(fresh.state, TrackedActivity::State::running);
    EXPECT_FALSE(fresh.finishedAt);
    EXPECT_EQ(fresh.startedAt, date);
    EXPECT_EQ(fresh.stateText(), "läuft");

    tracker->updateActivity(first, "10 Einträge");
    changes.clear();
    tracker->updateActivity(first, "10 Einträge");
    EXPECT_TRUE(changes.empty());

    tracker->cancelActivity(first);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(tracker->activities()[0].state, TrackedActivity::State::running);
    tracker->dismissActivity(first);  // running: stays
    EXPECT_EQ(tracker->activities().size(), 2u);

    date += 5s;
    const JobDate firstEnd = date;
    tracker->finishActivity(first, TrackedActivity::State::cancelled);
    EXPECT_EQ(tracker->activities()[0].detail, "10 Einträge");
    EXPECT_EQ(tracker->activities()[0].finishedAt, firstEnd);
    EXPECT_EQ(tracker->activities()[0].stateText(), "abgebrochen");
    changes.clear();
    tracker->updateActivity(first, "spät");
    tracker->cancelActivity(first);
    EXPECT_EQ(tracker->activities()[0].detail, "10 Einträge");
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(changes.empty());

    date += 5s;
    tracker->finishActivity(first, TrackedActivity::State::failed, "Fehler");
    EXPECT_EQ(tracker->activities()[0].stateText(), "abgebrochen (Fehler)");
    EXPECT_EQ(tracker->activities()[0].detail, "Fehler");
    EXPECT_EQ(tracker->activities()[0].finishedAt, firstEnd);  // the first end stays

    tracker->finishActivity(filekitcore::Uuid::random(), TrackedActivity::State::completed);
    tracker->dismissActivity(first);
    ASSERT_EQ(tracker->activities().size(), 1u);
    EXPECT_EQ(tracker->activities()[0].id, second);

    tracker->finishActivity(second, TrackedActivity::State::completed, "fertig verglichen");
    EXPECT_EQ(tracker->activities()[0].stateText(), "fertig");
    tracker->dismissFinished();
    EXPECT_TRUE(tracker->activities().empty());
}

// Submits a copy of each source file to its target, as a new file, and waits for its end.
JobID copyToTheEnd(fileops::FileOperationQueue& queue, const std::shared_ptr<localfs::LocalFS>& local,
                   const std::vector<std::pair<FSPath, FSPath>>& files) {
    OperationPlan plan;
    for (const auto& [source, target] : files) {
        fileops::WalkedEntry walked{*local->stat(source), source, {}, 0};
        plan.entries.push_back(
            PlannedEntry{walked, target, PlannedAction::copyFile(filekitcore::CommitMode::create), std::nullopt});
    }
    const JobID id = queue.submit(std::move(plan), local, {}, fileops::UndoPolicy::none());
    queue.awaitCompletion(id);
    return id;
}

TEST(JobTrackerOverTheQueue, AFinishedCopyIsHandedOverWithItsJournal) {
    platform::testing::TempFolder temp;
    std::filesystem::create_directory(temp.path() / "out");
    std::ofstream(temp.path() / "a.txt") << "Inhalt";
    auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    const FSPath source = p((temp.path() / "a.txt").string());
    const FSPath target = p((temp.path() / "out" / "a.txt").string());
    auto queue = fileops::FileOperationQueue::make({});
    const JobID id = copyToTheEnd(*queue, local, {{source, target}});
    ASSERT_EQ(queue->awaitCompletion(id), JobState::completed);

    ManualClock clock;
    ManualMainQueue main;
    auto tracker = JobTracker::make(queue, pollInterval, clock, main);
    std::vector<Handed> handed;
    tracker->setOnJobTerminal([&](const TrackedJob& job, const std::shared_ptr<const Journal>& journal) {
        handed.push_back(Handed{job, journal});
    });
    tracker->track(id, OperationKind::copy, "Kopieren", UndoTier::none, {target}, {source});
    main.drain();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].job.state, JobState::completed);
    EXPECT_EQ(handed[0].job.progress->rowsFinished, 1);
    ASSERT_TRUE(handed[0].journal);
    ASSERT_TRUE(handed[0].journal->results[0]);
    EXPECT_EQ(handed[0].journal->results[0]->state, EntryState::done());
    EXPECT_TRUE(tracker->openQuestions(id).empty());
    EXPECT_FALSE(tracker->isPolling());
    std::string copied;
    std::getline(std::ifstream(temp.path() / "out" / "a.txt"), copied);
    EXPECT_EQ(copied, "Inhalt");
}

// The row of an ended copy says how its rows came out: a job whose every row failed is no
// "fertig" job, and one that did only some says so, with the bytes of the rows done.
TEST(JobTrackerOverTheQueue, TheRowOfAnEndedCopySaysWhatCameOfItsRows) {
    struct Case {
        std::vector<bool> reachable;  // per file: whether its target folder exists
        std::string state;
        std::string detail;
    };
    const std::vector<Case> cases{
        {{false, false}, "fehlgeschlagen", "0 von 2 erledigt \u00B7 2 fehlgeschlagen \u00B7 Null Byte von 12 Byte"},
        {{true, false}, "teilweise erledigt", "1 von 2 erledigt \u00B7 1 fehlgeschlagen \u00B7 6 Byte von 12 Byte"},
        {{true, true}, "fertig", "2 von 2 \u00B7 12 Byte von 12 Byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        platform::testing::TempFolder temp;
        std::filesystem::create_directory(temp.path() / "out");
        auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
        std::vector<std::pair<FSPath, FSPath>> files;
        for (std::size_t i = 0; i < c.reachable.size(); ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            std::ofstream(temp.path() / name) << "Inhalt";
            files.emplace_back(p((temp.path() / name).string()),
                               p((temp.path() / (c.reachable[i] ? "out" : "missing") / name).string()));
        }
        auto queue = fileops::FileOperationQueue::make({});
        const JobID id = copyToTheEnd(*queue, local, files);
        ASSERT_EQ(queue->awaitCompletion(id), JobState::completed);

        ManualClock clock;
        ManualMainQueue main;
        auto tracker = JobTracker::make(queue, pollInterval, clock, main);
        tracker->track(id, OperationKind::copy, "Kopieren", UndoTier::full, {p(temp.path().string())}, {});
        main.drain();
        ASSERT_EQ(tracker->jobs().size(), 1u);
        const auto row = QueueRowModel::make(tracker->jobs()[0]);
        EXPECT_EQ(row.stateText, c.state);
        EXPECT_EQ(row.detailText, c.detail);
        EXPECT_EQ(row.fraction, 1.0);
        EXPECT_TRUE(row.canShowDetails);
    }
}

TEST(JobAccepted, RaisesTheCountToOne) {
    EXPECT_EQ(JobAccepted::make(JobAcceptedKind::copy, 0, PaneSide::left, p("/a"), false).count, 1);
    EXPECT_EQ(JobAccepted::make(JobAcceptedKind::trash, 7, PaneSide::right, p("/a"), true).count, 7);
    const auto sync = JobAccepted::make(JobAcceptedKind::sync, 0, PaneSide::right, std::nullopt, false);
    EXPECT_FALSE(sync.originPath);
    EXPECT_EQ(sync.count, 1);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
