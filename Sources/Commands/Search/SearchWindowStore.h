#pragma once
// The model behind the search window: the criteria being edited, the run it starts through the
// search engine, the hits, progress and summary that reach the main thread in batches, the state
// of the run and the last validation message; it stops runs, hands the hits to the active pane
// as a result list and moves the active pane to a found entry.
//
// Main thread only. A run's pipeline works on a worker and reaches the store only through
// deliveries posted to the main queue, each tagged with the run's generation; the pipeline holds
// the store weakly, and the store's teardown releases a delivery that waits for the main thread.
// stop() only stops the run's context and never waits.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "Search/SearchDelivery.h"
#include "Search/SearchEvent.h"
#include "Search/SearchQuery.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class MainQueue;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class WorkspaceStore;

class SearchWindowStore : public std::enable_shared_from_this<SearchWindowStore> {
public:
    enum class Change : std::uint8_t { query, state, hits, progress, summary, validationError };

    struct State {
        enum class Kind : std::uint8_t { idle, running, stopped, done, failed };
        Kind kind = Kind::idle;
        std::optional<search::SearchSummary> summary;  // done only
        std::optional<search::SearchFailure> failure;  // failed only

        static State idle() { return {}; }
        static State running() { return {Kind::running, std::nullopt, std::nullopt}; }
        static State stopped() { return {Kind::stopped, std::nullopt, std::nullopt}; }
        static State done(search::SearchSummary s) { return {Kind::done, std::move(s), std::nullopt}; }
        static State failed(search::SearchFailure f) { return {Kind::failed, std::nullopt, f}; }
        bool operator==(const State&) const = default;
    };

    // Opens one run; callable from any thread.
    using Engine = std::function<filekitcore::Stream<search::SearchEvent>(
        const search::SearchQuery&, const std::shared_ptr<filekitcore::FileSystem>&)>;

    struct Config {
        std::shared_ptr<WorkspaceStore> workspace;
        std::shared_ptr<filekitcore::FileSystem> fileSystem;
        std::optional<Engine> engine;             // none: the default engine
        filekitcore::MainQueue* mainQueue = nullptr;
        std::shared_ptr<filekitcore::Clock> clock;  // the pipeline's ticks; none: the continuous clock
    };

    static std::shared_ptr<SearchWindowStore> make(Config config);
    ~SearchWindowStore();
    SearchWindowStore(const SearchWindowStore&) = delete;
    SearchWindowStore& operator=(const SearchWindowStore&) = delete;

    [[nodiscard]] filekitcore::Subscription observe(std::function<void(Change)> handler);

    const search::SearchQuery& query() const { return query_; }
    // Announces only a different query.
    void setQuery(search::SearchQuery query);
    // An edit in place; always announces.
    void editQuery(const std::function<void(search::SearchQuery&)>& edit);

    const State& state() const { return state_; }
    const std::vector<search::SearchHit>& hits() const { return hits_; }
    const std::optional<search::SearchProgress>& progress() const { return progress_; }
    const std::optional<search::SearchSummary>& summary() const { return summary_; }
    const std::optional<std::string>& validationError() const { return validationError_; }

    // Takes the active pane's folder and the hidden-entries switch; nothing while running.
    void prefillFromActivePane();
    void clearValidationError();
    // Checks the criteria and starts a run; nothing while running.
    void start();
    // Ends a running run as stopped; hits it had already produced may still land.
    void stop();
    // Calls `settled` once the state has left running (at once when not running); in arrival order.
    void awaitSettled(std::function<void()> settled);
    // Shows the last run's hits in the active tab as a result list; false when there is nothing to show.
    bool handOver();
    // Moves the active pane to the folder of `hit` with the cursor on it.
    void reveal(const search::SearchHit& hit);

    std::int64_t batchSize = search::SearchDelivery::defaultBatchSize;
    filekitcore::ClockDuration batchInterval = search::SearchDelivery::defaultBatchInterval;

    std::uint64_t generation() const { return generation_; }
    std::int64_t runGeneration() const { return static_cast<std::int64_t>(generation_); }
    // Deliveries that reached the main thread since the last start, stale ones included.
    std::int64_t mainActorHops() const { return mainActorHops_; }
    std::optional<filekitcore::FSPath> runRoot() const;
    bool contentSearchIsBlocked() const;
    static std::string contentBlockedHint();

    static std::string message(const search::SearchQueryError& error);
    // "<pattern or *> in <root path>".
    static std::string title(const search::SearchQuery& query);

private:
    explicit SearchWindowStore(Config config);

    void absorb(search::SearchDelivery::Value delivery, std::uint64_t generation);
    void finish(State state);
    void setState(State state);
    void setValidationError(std::optional<std::string> error);
    void setProgress(std::optional<search::SearchProgress> progress);
    void setSummary(std::optional<search::SearchSummary> summary);
    void setHits(std::vector<search::SearchHit> hits);
    void announce(Change change) { changes_.notify(change); }

    Config config_;
    Engine engine_;
    search::SearchQuery query_;
    State state_;
    std::vector<search::SearchHit> hits_;
    std::optional<search::SearchProgress> progress_;
    std::optional<search::SearchSummary> summary_;
    std::optional<std::string> validationError_;
    std::optional<search::SearchQuery> runQuery_;
    std::optional<filekitcore::TaskContext> run_;
    std::uint64_t generation_ = 0;
    std::int64_t mainActorHops_ = 0;
    std::vector<std::function<void()>> settledWaiters_;
    std::shared_ptr<search::MainThreadHop> hop_;
    filekitcore::Observable<Change> changes_;
};

}  // namespace zorvik::commands
