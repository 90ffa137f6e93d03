#include "Search/SearchDelivery.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <algorithm>
#include <thread>

namespace zorvik::search {

using filekitcore::AnyError;
using filekitcore::Clock;
using filekitcore::ClockDuration;
using filekitcore::Stream;
using filekitcore::TaskContext;

SearchFailure SearchFailure::of(const AnyError& error) {
    if (const auto* search = error.as<SearchError>()) {
        if (search->kind == SearchError::Kind::stalled) return tooManyTimeouts(search->timeouts);
        return root(search->rootErrno);
    }
    return root(error.errnoValue());
}

namespace {

struct Tick {};
using Beat = std::variant<SearchEvent, SearchFailure, Tick, SearchDelivery::Exhausted>;

}  // namespace

void SearchDelivery::consume(Stream<SearchEvent> events, std::int64_t batchSize, ClockDuration batchInterval,
                             Clock& clock, const Deliver& deliver) {
    const TaskContext run = TaskContext::current();
    const TaskContext children = run.child();
    auto [beats, queue] = filekitcore::makeStream<Beat>();
    // A stop closes the queue: what is in it is still taken, nothing more comes.
    std::stop_callback closeOnStop(run.stopToken(), [queue]() mutable { queue.finish(); });

    std::thread pump([&, queue, events = std::move(events)]() mutable {
        TaskContext::Scope scope(children);
        while (true) {
            auto next = events.next(children.stopToken());
            if (!next) {
                queue.yield(SearchFailure::of(next.error()));
                break;
            }
            if (!*next) {
                queue.yield(Exhausted{});
                break;
            }
            queue.yield(std::move(**next));
        }
        queue.finish();
    });
    std::thread ticker([&, queue]() mutable {
        const std::stop_token stop = children.stopToken();
        while (!stop.stop_requested()) {
            if (!clock.sleepFor(batchInterval, stop)) break;
            queue.yield(Tick{});
        }
    });

    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(batchSize, 1));
    std::vector<SearchHit> pending;
    auto flush = [&] {
        const bool taken = deliver(std::move(pending));
        pending = {};
        return taken;
    };
    while (true) {
        auto next = beats.next();
        if (!next || !*next) break;
        Beat& beat = **next;
        if (auto* event = std::get_if<SearchEvent>(&beat)) {
            if (auto* hit = std::get_if<SearchHit>(event)) {
                pending.push_back(std::move(*hit));
                if (pending.size() >= limit && !flush()) break;
            } else if (auto* progress = std::get_if<SearchProgress>(event)) {
                if (!deliver(std::move(*progress))) break;
            } else {
                if (!pending.empty()) flush();
                deliver(std::move(std::get<SearchSummary>(*event)));
                break;
            }
        } else if (auto* failure = std::get_if<SearchFailure>(&beat)) {
            if (!pending.empty()) flush();
            deliver(*failure);
            break;
        } else if (std::holds_alternative<Tick>(beat)) {
            if (!pending.empty() && !flush()) break;
        } else {
            if (!pending.empty()) flush();
            deliver(Exhausted{});
            break;
        }
    }
    if (!pending.empty()) flush();
    children.requestStop();
    pump.join();
    ticker.join();
}

TaskContext SearchDelivery::start(Stream<SearchEvent> events, std::int64_t batchSize, ClockDuration batchInterval,
                                  std::shared_ptr<Clock> clock, Deliver deliver) {
    const TaskContext context = TaskContext::makeRoot();
    auto stream = std::make_shared<Stream<SearchEvent>>(std::move(events));
    static filekitcore::WorkerPool& pool = filekitcore::WorkerPool::lifelong("zorvik.searchrun", 16);
    pool.submit(context, [stream, batchSize, batchInterval, clock = std::move(clock), deliver = std::move(deliver)] {
            consume(std::move(*stream), batchSize, batchInterval, *clock, deliver);
        });
    return context;
}

struct MainThreadHop::Waiter {
    filekitcore::OneShot<bool> answer;
};

bool MainThreadHop::hop(std::function<bool()> absorb) {
    auto waiter = std::make_shared<Waiter>();
    {
        // Posted under the lock: once close() has returned, the queue is never touched again.
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        waiting_.push_back(waiter);
        queue_.post([waiter, absorb = std::move(absorb)] { waiter->answer.resume(absorb()); });
    }
    const bool answer = waiter->answer.wait();
    std::lock_guard lock(mutex_);
    std::erase(waiting_, waiter);
    return answer;
}

void MainThreadHop::close() {
    std::vector<std::shared_ptr<Waiter>> waiting;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        waiting.swap(waiting_);
    }
    for (const auto& waiter : waiting) waiter->answer.resume(false);
}

}  // namespace zorvik::search
