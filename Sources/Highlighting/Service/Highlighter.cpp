#include "Highlighting/Service/Highlighter.h"

#include "Highlighting/Catalog/GrammarCatalog.h"
#include "Highlighting/Service/HighlightJob.h"
#include "Highlighting/Service/HighlightLimits.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/Service/OnigurumaLimits.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zorvik::highlighting {

using filekitcore::Clock;
using filekitcore::ClockInstant;
using filekitcore::StreamContinuation;
using Continuation = StreamContinuation<HighlightEvent>;

namespace {

// One request as its stream, its resolving unit, its job and the watchdog share it.
struct LaneEntry {
    std::uint64_t ticket = 0;
    // The request's work must stop and send nothing more; only ever set.
    std::atomic<bool> cancelled{false};
    // 0: the job has not begun; 1: it has begun; 2: the request expired before it began. Moved
    // from 0 only, by compare-and-swap, so exactly one of the two moves wins.
    std::atomic<int> phase{0};

    // The job's test, first at the start of its run, then at least once per line: the first
    // call marks the job as begun unless the watchdog expired it already (`began` tells).
    bool jobCancelled(bool& began) {
        int expected = 0;
        began = phase.compare_exchange_strong(expected, 1);
        return phase.load() == 2 || cancelled.load();
    }
};

// Answers a request whose job has not begun by its deadline with `tooSlow`. One thread, started
// at the first arm, sleeping on the highlighter's clock towards the earliest deadline armed.
class StartWatchdog {
public:
    static constexpr const char* threadName = "zorvik.hlwatch";

    explicit StartWatchdog(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    ~StartWatchdog() { close(); }
    StartWatchdog(const StartWatchdog&) = delete;
    StartWatchdog& operator=(const StartWatchdog&) = delete;

    // Deadlines come from one monotonic clock, so each arm's is not before the earlier ones'.
    void arm(std::shared_ptr<LaneEntry> entry, Continuation continuation, ClockInstant deadline) {
        std::lock_guard guard(lock_);
        if (closed_) return;
        if (!thread_.joinable()) {
            try {
                thread_ = std::jthread([this](std::stop_token stop) { loop(std::move(stop)); });
            } catch (const std::system_error&) {
                return;  // no thread to be had: the request runs without a start deadline
            }
        }
        armed_.push_back(Armed{std::move(entry), std::move(continuation), deadline});
        wake_.notify_all();
    }

    // The job began or ended: its request no longer needs watching.
    void disarm(const LaneEntry* entry) {
        std::optional<Armed> dropped;  // its continuation goes after the lock is released
        std::lock_guard guard(lock_);
        const auto found = std::ranges::find_if(armed_, [&](const Armed& a) { return a.entry.get() == entry; });
        if (found == armed_.end()) return;
        // The thread sleeps towards the first deadline: it sleeps again towards the next one.
        if (found == armed_.begin()) sleep_.request_stop();
        dropped.emplace(std::move(*found));
        armed_.erase(found);
    }

    // Stops and joins the thread; later arms do nothing.
    void close() {
        std::deque<Armed> dropped;
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            dropped.swap(armed_);
        }
        thread_.request_stop();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

private:
    struct Armed {
        std::shared_ptr<LaneEntry> entry;
        Continuation continuation;
        ClockInstant deadline;
    };

    void loop(std::stop_token stop) {
        pthread_setname_np(pthread_self(), threadName);
        for (;;) {
            ClockInstant deadline;
            std::stop_source sleep;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, stop, [&] { return !armed_.empty(); });
                if (stop.stop_requested()) return;
                deadline = armed_.front().deadline;
                sleep_ = sleep;
            }
            const bool reached = [&] {
                std::stop_callback closing(stop, [&] { sleep.request_stop(); });
                return clock_->sleepUntil(deadline, sleep.get_token());
            }();
            if (stop.stop_requested()) return;
            if (!reached) continue;
            std::vector<Armed> due;
            {
                std::lock_guard guard(lock_);
                const ClockInstant now = clock_->now();
                while (!armed_.empty() && armed_.front().deadline <= now) {
                    due.push_back(std::move(armed_.front()));
                    armed_.pop_front();
                }
            }
            for (Armed& expired : due) {
                int expected = 0;
                if (!expired.entry->cancelled.load() && expired.entry->phase.compare_exchange_strong(expected, 2)) {
                    expired.continuation.yield(HighlightEvent::skipped(HighlightSkip::tooSlow()));
                    expired.continuation.finish();
                }
            }
        }
    }

    const std::shared_ptr<Clock> clock_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<Armed> armed_;
    std::stop_source sleep_;  // ends the thread's present sleep
    bool closed_ = false;
    std::jthread thread_;
};

class CatalogGrammars final : public HighlightGrammars {
public:
    explicit CatalogGrammars(std::shared_ptr<GrammarCatalog> catalog) : catalog_(std::move(catalog)) {}

    GrammarResolution resolve(const std::string& fileName, const std::string& firstLine) override {
        return catalog_->resolve(fileName, firstLine);
    }
    bool userGrammarsAllowed() const override {
        const auto& gate = catalog_->gate();
        return !gate || gate->isOpen();
    }

private:
    std::shared_ptr<GrammarCatalog> catalog_;
};

}  // namespace

struct Highlighter::Core {
    Core(std::shared_ptr<HighlightGrammars> g, std::shared_ptr<Clock> c, LineObserver observer)
        : grammars(std::move(g)), clock(std::move(c)), afterLine(std::move(observer)), watchdog(clock) {}

    const std::shared_ptr<HighlightGrammars> grammars;
    const std::shared_ptr<Clock> clock;
    const LineObserver afterLine;
    HighlightThreadExecutor executor;
    StartWatchdog watchdog;

    // The lane: held only for a ticket, an admission or a removal.
    std::mutex laneLock;
    std::uint64_t latestTicket = 0;
    std::vector<std::shared_ptr<LaneEntry>> active;  // admitted and not yet ended
    bool closed = false;                             // the highlighter was released

    // Only the newest request of a highlighter that is still wanted goes ahead; it cancels
    // every job admitted before it.
    bool admit(const std::shared_ptr<LaneEntry>& entry) {
        std::lock_guard guard(laneLock);
        if (closed || entry->ticket != latestTicket || entry->cancelled.load()) return false;
        for (const auto& earlier : active) earlier->cancelled.store(true);
        active.push_back(entry);
        return true;
    }

    void remove(const LaneEntry* entry) {
        std::lock_guard guard(laneLock);
        std::erase_if(active, [&](const std::shared_ptr<LaneEntry>& e) { return e.get() == entry; });
    }

    // The unit of the general pool: the catalog's answer, then admission and the job's start.
    static void process(const std::shared_ptr<Core>& core, const std::shared_ptr<LaneEntry>& entry,
                        Continuation continuation, HighlightRequest request) {
        GrammarResolution resolution = core->grammars->resolve(request.fileName(), request.firstLine());
        if (entry->cancelled.load()) return continuation.finish();
        if (const auto* broken = std::get_if<GrammarResolution::Broken>(&resolution.value)) {
            continuation.yield(HighlightEvent::skipped(HighlightSkip::grammarError(broken->userFile)));
            return continuation.finish();
        }
        auto* found = std::get_if<GrammarResolution::Grammar>(&resolution.value);
        if (found == nullptr) {
            continuation.yield(HighlightEvent::skipped(HighlightSkip::noGrammar()));
            return continuation.finish();
        }
        if (!core->admit(entry)) return continuation.finish();

        const auto job = HighlightJob::make(
            std::move(request), std::move(found->bundle), core->executor, core->clock,
            [entry, core] {
                bool began = false;
                const bool cancelled = entry->jobCancelled(began);
                if (began) core->watchdog.disarm(entry.get());
                return cancelled;
            },
            [grammars = core->grammars] { return grammars->userGrammarsAllowed(); }, core->afterLine);
        core->watchdog.arm(entry, continuation, core->clock->now() + HighlightLimits::cancelGrace);
        // Events yielded after the stream ended (watchdog, consumer gone) are dropped.
        job->start([continuation](HighlightEvent event) mutable { continuation.yield(std::move(event)); },
                   [core, entry, continuation]() mutable {
                       core->watchdog.disarm(entry.get());
                       core->remove(entry.get());
                       continuation.finish();
                   });
    }
};

Highlighter::Highlighter(std::shared_ptr<GrammarCatalog> catalog, std::shared_ptr<Clock> clock)
    : Highlighter(std::make_shared<CatalogGrammars>(std::move(catalog)), std::move(clock)) {}

Highlighter::Highlighter(std::shared_ptr<HighlightGrammars> grammars, std::shared_ptr<Clock> clock,
                         LineObserver afterLine)
    : core_(std::make_shared<Core>(std::move(grammars), std::move(clock), std::move(afterLine))) {}

Highlighter::~Highlighter() {
    {
        std::lock_guard guard(core_->laneLock);
        core_->closed = true;
        for (const auto& entry : core_->active) entry->cancelled.store(true);
    }
    core_->watchdog.close();
}

filekitcore::Stream<HighlightEvent> Highlighter::highlight(HighlightRequest request) {
    OnigurumaLimits::applied();
    auto [stream, continuation] = filekitcore::makeStream<HighlightEvent>();
    if (request.byteCount() > HighlightLimits::maxBytes) {
        continuation.yield(HighlightEvent::skipped(HighlightSkip::tooLarge()));
        continuation.finish();
        return std::move(stream);
    }
    auto entry = std::make_shared<LaneEntry>();
    {
        std::lock_guard guard(core_->laneLock);
        entry->ticket = ++core_->latestTicket;
    }
    continuation.onTermination([entry](filekitcore::StreamTermination) { entry->cancelled.store(true); });
    filekitcore::WorkerPool::general().submit(
        [core = core_, entry, continuation, request = std::move(request)]() mutable {
            Core::process(core, entry, std::move(continuation), std::move(request));
        });
    return std::move(stream);
}

}  // namespace zorvik::highlighting
