#pragma once
// The file-operation jobs of one window, followed until their end has been handed over, and the
// window's other long-running activities. Main thread only.
//
// While a tracked job is open the tracker polls the queue: at once when the first job is
// tracked, then every `pollInterval` on the injected clock; and at once when the queue tells of
// a tracked job's end (a queue that can wait for one), so that the window does not show a job
// running for up to a pause after it ended. A poll copies each open job's state,
// progress and number of open questions; a job seen ended gets its finish date, its journal is
// fetched and the terminal hook is called with both, exactly once. A job the queue no longer
// knows reaches the hook without a journal and leaves the list. Ended jobs stay listed until
// they are dismissed. Observers hear which observed field changed; storing an equal value tells
// nobody.

#include "Commands/DialogRequests.h"
#include "Commands/Jobs/TrackedActivity.h"
#include "Commands/Jobs/TrackedJob.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}
namespace zorvik::fileops {
class FileOperationQueue;
struct Journal;
}  // namespace zorvik::fileops

namespace zorvik::commands {

class TrackedQueue;

class JobTracker : public std::enable_shared_from_this<JobTracker> {
public:
    enum class Change : std::uint8_t { jobs, isPolling, activities, onJobTerminal };

    // The journal is the queue's final one, shared and never written again; null without one.
    using TerminalHook = std::function<void(const TrackedJob&, const std::shared_ptr<const fileops::Journal>&)>;
    // Answers on the main thread, exactly once.
    using JournalReply = std::function<void(std::shared_ptr<const fileops::Journal>)>;
    using JournalLookup = std::function<void(fileops::JobID, JournalReply)>;
    using TerminalWaiter = std::function<void(std::optional<filekitcore::JobState>)>;

    // `clock` and `main` must outlive the tracker; `now` dates starts and ends (the system's
    // date when empty).
    static std::shared_ptr<JobTracker> make(std::shared_ptr<TrackedQueue> queue, filekitcore::ClockDuration pollInterval,
                                            filekitcore::Clock& clock, filekitcore::MainQueue& main,
                                            std::function<JobDate()> now = {});
    static std::shared_ptr<JobTracker> make(std::shared_ptr<fileops::FileOperationQueue> queue,
                                            filekitcore::ClockDuration pollInterval, filekitcore::Clock& clock,
                                            filekitcore::MainQueue& main, std::function<JobDate()> now = {});
    ~JobTracker();
    JobTracker(const JobTracker&) = delete;
    JobTracker& operator=(const JobTracker&) = delete;

    [[nodiscard]] filekitcore::Subscription observe(std::function<void(Change)> handler);

    // --- Jobs -------------------------------------------------------------------------------
    const std::vector<TrackedJob>& jobs() const { return jobs_; }
    bool isPolling() const { return isPolling_; }
    // Appends the job (no state, no progress, started now) and starts polling.
    void track(fileops::JobID id, fileops::OperationKind kind, std::string title, filekitcore::UndoTier tier,
               std::vector<filekitcore::FSPath> touched, std::vector<filekitcore::FSPath> reads,
               std::optional<JobGroup> group = std::nullopt);
    // Starts the poll loop unless it runs; its first poll comes at once, posted to the main queue.
    void startPollingIfNeeded();

    std::vector<TrackedJob> openJobs() const;
    bool hasOpenJobs() const;

    // Removes one ended job; a job with no state yet or running stays.
    void dismiss(fileops::JobID id);
    // Removes every job that finished without questions and whose end was handed over, and every
    // ended activity.
    void dismissFinished();
    // Ended jobs not yet handed over, in list order, then the jobs whose hand-over is under way
    // after they left the list.
    std::vector<fileops::JobID> terminalJobsBeforeTheirHook() const;

    // Forwarded to the queue; the next poll sees the outcome.
    void cancel(fileops::JobID id);
    void cancelAll();

    // Answers once, after the job's terminal hook returned: with the state its end was handed over
    // with, or none when the job was dismissed or forgotten. At once for a reported job, and with
    // none for a job that is neither listed nor being handed over. Waiters of one job are
    // answered in the order they registered.
    void awaitTerminal(fileops::JobID id, TerminalWaiter waiter);

    // The entries of an ended job that stopped for a reason met while it ran (not a planned
    // conflict), in row order; empty without a journal.
    std::vector<AttentionItem> openQuestions(fileops::JobID id) const;

    // --- Hooks --------------------------------------------------------------------------------
    const TerminalHook& onJobTerminal() const { return onJobTerminal_; }
    void setOnJobTerminal(TerminalHook hook);
    // Replaces where the journals of ended jobs come from (by default the queue, answering at once).
    void setJournalLookup(JournalLookup lookup);
    JobDate now() const { return now_(); }

    // --- Activities ---------------------------------------------------------------------------
    const std::vector<TrackedActivity>& activities() const { return activities_; }
    // Appends a running activity with an empty detail; `cancel` runs on the main thread.
    filekitcore::Uuid beginActivity(std::string title, std::function<void()> cancel);
    // Only while the activity runs.
    void updateActivity(const filekitcore::Uuid& id, std::string detail);
    // Sets the state (the first end keeps its date) and, when given, the detail.
    void finishActivity(const filekitcore::Uuid& id, TrackedActivity::State state,
                        std::optional<std::string> detail = std::nullopt);
    // Runs a running activity's cancel action; its owner finishes it once its work stopped.
    void cancelActivity(const filekitcore::Uuid& id);
    // Removes an ended activity; a running one stays.
    void dismissActivity(const filekitcore::Uuid& id);

private:
    struct PollRun;

    JobTracker(std::shared_ptr<TrackedQueue> queue, filekitcore::ClockDuration pollInterval,
               filekitcore::Clock& clock, filekitcore::MainQueue& main, std::function<JobDate()> now);

    void tell(Change change);
    TrackedJob* findJob(fileops::JobID id);
    TrackedActivity* findActivity(const filekitcore::Uuid& id);
    void removeJobs(const std::function<bool(const TrackedJob&)>& predicate);
    void resumeWaiters(fileops::JobID id, std::optional<filekitcore::JobState> value);
    void setPolling(bool polling);

    void beginPoll();
    void continuePoll(const std::shared_ptr<PollRun>& run);
    // One job of a poll; false when it waits for a journal and the poll goes on from the reply.
    bool pollJob(const std::shared_ptr<PollRun>& run, fileops::JobID id);
    void handOver(fileops::JobID id, filekitcore::JobState state, const TrackedJob& copy,
                  const std::shared_ptr<const fileops::Journal>& journal);
    void endPoll();
    void schedulePoll();
    // A tracked job ended in the queue: the pause before the next poll ends now, or the pause
    // that follows the poll under way is left out.
    void jobEnded();

    std::vector<TrackedJob> jobs_;
    bool isPolling_ = false;
    std::vector<TrackedActivity> activities_;
    std::unordered_map<filekitcore::Uuid, std::function<void()>> activityCancels_;
    TerminalHook onJobTerminal_;
    JournalLookup journalLookup_;
    std::function<JobDate()> now_;
    std::unordered_set<fileops::JobID> terminalReported_;
    std::vector<fileops::JobID> hookPending_;  // in the order the hand-overs began
    std::shared_ptr<TrackedQueue> queue_;
    filekitcore::ClockDuration pollInterval_;
    filekitcore::Clock& clock_;
    filekitcore::MainQueue& main_;
    std::unordered_map<fileops::JobID, std::vector<TerminalWaiter>> terminalWaiters_;
    filekitcore::Observable<Change> changes_;

    bool napping_ = false;     // a pause between two polls runs
    bool wakePending_ = false;  // a job ended while a poll ran: the next poll follows at once
    struct Timer;
    std::unique_ptr<Timer> timer_;  // the pause between two polls and the waits for jobs' ends
};

}  // namespace zorvik::commands
