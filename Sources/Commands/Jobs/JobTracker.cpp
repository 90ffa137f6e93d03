#include "Commands/Jobs/JobTracker.h"

#include "Commands/Jobs/TrackedQueue.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileOps/Engine/Journal.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <stop_token>
#include <variant>

namespace zorvik::commands {

using filekitcore::JobState;
using filekitcore::Uuid;
using fileops::JobID;

namespace {

bool containsID(const std::vector<JobID>& ids, JobID id) { return std::ranges::find(ids, id) != ids.end(); }

}  // namespace

// The ids of one poll, taken when it began, and how far it has come.
struct JobTracker::PollRun {
    std::vector<JobID> ids;
    std::size_t next = 0;
};

// The pause between two polls: one thread that sleeps on the clock and then posts the next poll;
// a job's end cuts the pause short through `nap`. Beside it the threads that wait for the ends of
// tracked jobs, one per job while it runs.
struct JobTracker::Timer {
    ~Timer() {
        stop.request_stop();
        nap.request_stop();
    }
    std::stop_source stop;
    std::stop_source nap;
    filekitcore::WorkerPool pool{"zorvik.jobpoll", 1};
    filekitcore::WorkerPool ends{"zorvik.jobend", 16};
};

std::shared_ptr<JobTracker> JobTracker::make(std::shared_ptr<TrackedQueue> queue, filekitcore::ClockDuration pollInterval,
                                             filekitcore::Clock& clock, filekitcore::MainQueue& main,
                                             std::function<JobDate()> now) {
    return std::shared_ptr<JobTracker>(new JobTracker(std::move(queue), pollInterval, clock, main, std::move(now)));
}

std::shared_ptr<JobTracker> JobTracker::make(std::shared_ptr<fileops::FileOperationQueue> queue,
                                             filekitcore::ClockDuration pollInterval, filekitcore::Clock& clock,
                                             filekitcore::MainQueue& main, std::function<JobDate()> now) {
    return make(TrackedQueue::over(std::move(queue)), pollInterval, clock, main, std::move(now));
}

JobTracker::JobTracker(std::shared_ptr<TrackedQueue> queue, filekitcore::ClockDuration pollInterval,
                       filekitcore::Clock& clock, filekitcore::MainQueue& main, std::function<JobDate()> now)
    : now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }),
      queue_(std::move(queue)),
      pollInterval_(pollInterval),
      clock_(clock),
      main_(main),
      timer_(std::make_unique<Timer>()) {
    std::weak_ptr<TrackedQueue> weakQueue = queue_;
    journalLookup_ = [weakQueue](JobID id, JournalReply reply) {
        auto queue = weakQueue.lock();
        reply(queue ? queue->journal(id) : nullptr);
    };
}

JobTracker::~JobTracker() = default;

filekitcore::Subscription JobTracker::observe(std::function<void(Change)> handler) {
    return changes_.subscribe(std::move(handler));
}

void JobTracker::tell(Change change) { changes_.notify(change); }

TrackedJob* JobTracker::findJob(JobID id) {
    auto it = std::ranges::find_if(jobs_, [id](const TrackedJob& job) { return job.id == id; });
    return it == jobs_.end() ? nullptr : &*it;
}

TrackedActivity* JobTracker::findActivity(const Uuid& id) {
    auto it = std::ranges::find_if(activities_, [&id](const TrackedActivity& a) { return a.id == id; });
    return it == activities_.end() ? nullptr : &*it;
}

void JobTracker::removeJobs(const std::function<bool(const TrackedJob&)>& predicate) {
    if (std::erase_if(jobs_, predicate) > 0) tell(Change::jobs);
}

void JobTracker::resumeWaiters(JobID id, std::optional<JobState> value) {
    auto it = terminalWaiters_.find(id);
    if (it == terminalWaiters_.end()) return;
    auto waiters = std::move(it->second);
    terminalWaiters_.erase(it);
    for (auto& waiter : waiters) waiter(value);
}

void JobTracker::setPolling(bool polling) {
    if (isPolling_ == polling) return;
    isPolling_ = polling;
    tell(Change::isPolling);
}

// MARK: Tracking and polling

void JobTracker::track(JobID id, fileops::OperationKind kind, std::string title, filekitcore::UndoTier tier,
                       std::vector<filekitcore::FSPath> touched, std::vector<filekitcore::FSPath> reads,
                       std::optional<JobGroup> group) {
    const JobDate startedAt = now_();
    jobs_.push_back(TrackedJob{id, kind, std::move(title), std::nullopt, std::nullopt, 0, tier, std::move(touched),
                               std::move(reads), std::move(group), startedAt, std::nullopt, std::nullopt});
    tell(Change::jobs);
    startPollingIfNeeded();
    timer_->ends.submit([queue = queue_, id, stop = timer_->stop.get_token(), main = &main_, weak = weak_from_this()] {
        if (!queue->awaitEnd(id, stop) || stop.stop_requested()) return;
        main->post([weak] {
            if (auto tracker = weak.lock()) tracker->jobEnded();
        });
    });
}

void JobTracker::jobEnded() {
    if (!isPolling_) return;
    if (napping_) {
        timer_->nap.request_stop();
    } else {
        wakePending_ = true;
    }
}

void JobTracker::startPollingIfNeeded() {
    if (isPolling_) return;
    setPolling(true);
    main_.post([weak = weak_from_this()] {
        if (auto tracker = weak.lock()) tracker->beginPoll();
    });
}

void JobTracker::beginPoll() {
    auto run = std::make_shared<PollRun>();
    run->ids.reserve(jobs_.size());
    for (const TrackedJob& job : jobs_) run->ids.push_back(job.id);
    continuePoll(run);
}

void JobTracker::continuePoll(const std::shared_ptr<PollRun>& run) {
    while (run->next < run->ids.size()) {
        const JobID id = run->ids[run->next++];
        if (!pollJob(run, id)) return;  // the journal's reply goes on with the poll
    }
    endPoll();
}

bool JobTracker::pollJob(const std::shared_ptr<PollRun>& run, JobID id) {
    const TrackedJob* listed = findJob(id);
    if (listed == nullptr || !listed->isOpen()) return true;

    const std::optional<JobState> state = queue_->state(id);
    if (!state) {
        // Forgotten by the queue: handed over without a journal, and gone.
        if (const TrackedJob* job = findJob(id)) {
            const TrackedJob copy = *job;
            if (auto hook = onJobTerminal_) hook(copy, nullptr);
        }
        removeJobs([id](const TrackedJob& job) { return job.id == id; });
        resumeWaiters(id, std::nullopt);
        return true;
    }
    std::optional<fileops::JobProgress> progress = queue_->progress(id);
    const auto questions = static_cast<std::int64_t>(queue_->needsAttention(id).size());

    TrackedJob* job = findJob(id);
    if (job == nullptr) return true;
    // Written in place: a job's lists of paths (one per source of a large copy) are not copied
    // and compared on every poll.
    const bool ends = isTerminal(*state);
    const bool changed = job->state != state || job->progress != progress || job->openQuestions != questions ||
                         (ends && !job->finishedAt);
    if (changed) {
        job->state = state;
        job->progress = std::move(progress);
        job->openQuestions = questions;
        if (ends && !job->finishedAt) job->finishedAt = now_();
    }
    // The ended job as it stands now goes to the hand-over, whatever observers do to the list.
    std::optional<TrackedJob> ended;
    if (ends) ended = *job;
    if (changed) tell(Change::jobs);
    if (!ends) return true;
    TrackedJob updated = std::move(*ended);

    hookPending_.push_back(id);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto reply = [weak = weak_from_this(), run, id, terminal = *state, copy = std::move(updated),
                  answered](std::shared_ptr<const fileops::Journal> journal) mutable {
        if (answered->exchange(true)) return;
        auto tracker = weak.lock();
        if (!tracker) return;
        tracker->handOver(id, terminal, copy, journal);
        tracker->continuePoll(run);
    };
    auto lookup = journalLookup_;
    lookup(id, std::move(reply));
    return false;
}

void JobTracker::handOver(JobID id, JobState state, const TrackedJob& copy,
                          const std::shared_ptr<const fileops::Journal>& journal) {
    // The row says how the rows came out, not only that the job ended.
    if (TrackedJob* job = findJob(id); job != nullptr && journal && !job->outcome) {
        job->outcome = JobOutcome::of(journal->summary());
        tell(Change::jobs);
    }
    if (auto hook = onJobTerminal_) hook(copy, journal);
    std::erase(hookPending_, id);
    if (findJob(id) != nullptr) {
        terminalReported_.insert(id);
        resumeWaiters(id, state);
    } else {
        resumeWaiters(id, std::nullopt);
    }
}

void JobTracker::endPoll() {
    if (!hasOpenJobs()) {
        wakePending_ = false;
        setPolling(false);
        return;
    }
    schedulePoll();
}

void JobTracker::schedulePoll() {
    const auto next = [weak = weak_from_this()] {
        if (auto tracker = weak.lock()) {
            tracker->napping_ = false;
            tracker->beginPoll();
        }
    };
    if (wakePending_) {
        wakePending_ = false;
        main_.post(next);
        return;
    }
    napping_ = true;
    timer_->nap = std::stop_source();
    const auto deadline = clock_.now() + pollInterval_;
    timer_->pool.submit([clock = &clock_, main = &main_, deadline, stop = timer_->stop.get_token(),
                         nap = timer_->nap.get_token(), next] {
        // Slept to the end or cut short by a job's end; only the tracker's end stops the loop.
        (void)clock->sleepUntil(deadline, nap);
        if (stop.stop_requested()) return;
        main->post(next);
    });
}

std::vector<TrackedJob> JobTracker::openJobs() const {
    std::vector<TrackedJob> open;
    std::ranges::copy_if(jobs_, std::back_inserter(open), [](const TrackedJob& job) { return job.isOpen(); });
    return open;
}

bool JobTracker::hasOpenJobs() const {
    return std::ranges::any_of(jobs_, [](const TrackedJob& job) { return job.isOpen(); });
}

// MARK: Dismissal and hand-over

void JobTracker::dismiss(JobID id) {
    const TrackedJob* job = findJob(id);
    if (job == nullptr || job->isOpen()) return;
    removeJobs([id](const TrackedJob& j) { return j.id == id; });
    terminalReported_.erase(id);
    if (!containsID(hookPending_, id)) resumeWaiters(id, std::nullopt);
}

void JobTracker::dismissFinished() {
    std::vector<JobID> finished;
    for (const TrackedJob& job : jobs_) {
        if (job.isFinishedWithoutQuestions() && terminalReported_.contains(job.id)) finished.push_back(job.id);
    }
    if (!finished.empty()) {
        removeJobs([&finished](const TrackedJob& job) { return containsID(finished, job.id); });
        for (JobID id : finished) {
            terminalReported_.erase(id);
            resumeWaiters(id, std::nullopt);
        }
    }
    if (std::erase_if(activities_, [](const TrackedActivity& a) { return a.isTerminal(); }) > 0) {
        tell(Change::activities);
    }
}

std::vector<JobID> JobTracker::terminalJobsBeforeTheirHook() const {
    std::vector<JobID> ids;
    for (const TrackedJob& job : jobs_) {
        if (!job.isOpen() && !terminalReported_.contains(job.id) && !containsID(ids, job.id)) ids.push_back(job.id);
    }
    for (JobID id : hookPending_) {
        if (!containsID(ids, id)) ids.push_back(id);
    }
    return ids;
}

void JobTracker::cancel(JobID id) { queue_->cancelJob(id); }

void JobTracker::cancelAll() { queue_->cancelAll(); }

void JobTracker::awaitTerminal(JobID id, TerminalWaiter waiter) {
    if (const TrackedJob* job = findJob(id)) {
        if (!job->isOpen() && terminalReported_.contains(id)) {
            waiter(job->state);
            return;
        }
    } else if (!containsID(hookPending_, id)) {
        waiter(std::nullopt);
        return;
    }
    terminalWaiters_[id].push_back(std::move(waiter));
}

std::vector<AttentionItem> JobTracker::openQuestions(JobID id) const {
    const std::shared_ptr<const fileops::Journal> journal = queue_->journal(id);
    if (!journal) return {};
    std::map<std::size_t, fileops::AttentionReason> noted;
    for (const fileops::JobSummary::Group& group : journal->summary().loud) {
        const auto* cause = std::get_if<fileops::JobSummary::Cause::NeedsAttention>(&group.cause.value);
        if (cause == nullptr || cause->reason.kind == fileops::AttentionReason::Kind::planned) continue;
        for (std::size_t row : group.rows) noted.insert_or_assign(row, cause->reason);
    }
    std::vector<AttentionItem> items;
    for (std::size_t row = 0; row < journal->results.size(); ++row) {
        const auto& entry = journal->results[row];
        if (!entry || entry->state.kind() != filekitcore::EntryState::Kind::needsAttention) continue;
        auto reason = noted.find(row);
        if (reason == noted.end()) continue;
        items.push_back(AttentionItem{entry->source, entry->target, reason->second});
    }
    return items;
}

void JobTracker::setOnJobTerminal(TerminalHook hook) {
    onJobTerminal_ = std::move(hook);
    tell(Change::onJobTerminal);
}

void JobTracker::setJournalLookup(JournalLookup lookup) { journalLookup_ = std::move(lookup); }

// MARK: Activities

Uuid JobTracker::beginActivity(std::string title, std::function<void()> cancel) {
    const JobDate startedAt = now_();
    const Uuid id = Uuid::random();
    activities_.push_back(
        TrackedActivity{id, std::move(title), "", TrackedActivity::State::running, startedAt, std::nullopt});
    activityCancels_.insert_or_assign(id, std::move(cancel));
    tell(Change::activities);
    return id;
}

void JobTracker::updateActivity(const Uuid& id, std::string detail) {
    TrackedActivity* activity = findActivity(id);
    if (activity == nullptr || activity->isTerminal() || activity->detail == detail) return;
    activity->detail = std::move(detail);
    tell(Change::activities);
}

void JobTracker::finishActivity(const Uuid& id, TrackedActivity::State state, std::optional<std::string> detail) {
    TrackedActivity* activity = findActivity(id);
    if (activity == nullptr) return;
    TrackedActivity updated = *activity;
    updated.state = state;
    if (updated.isTerminal() && !updated.finishedAt) updated.finishedAt = now_();
    if (detail) updated.detail = std::move(*detail);
    activityCancels_.erase(id);
    if (updated == *activity) return;
    *activity = std::move(updated);
    tell(Change::activities);
}

void JobTracker::cancelActivity(const Uuid& id) {
    const TrackedActivity* activity = findActivity(id);
    if (activity == nullptr || activity->isTerminal()) return;
    auto cancel = activityCancels_.find(id);
    if (cancel == activityCancels_.end() || !cancel->second) return;
    auto action = cancel->second;  // the action may finish the activity and drop its entry
    action();
}

void JobTracker::dismissActivity(const Uuid& id) {
    const TrackedActivity* activity = findActivity(id);
    if (activity == nullptr || !activity->isTerminal()) return;
    std::erase_if(activities_, [&id](const TrackedActivity& a) { return a.id == id; });
    tell(Change::activities);
}

}  // namespace zorvik::commands
