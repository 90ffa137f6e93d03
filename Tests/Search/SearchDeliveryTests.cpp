// The pipeline that brings a run's events to the main thread: batches, ticks, the order of
// deliveries, closing on stop, and the hop onto a main queue that its owner can close.

#include "Search/SearchDelivery.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

namespace zorvik::search {
namespace ZORVIK_UNITY_ID {

using filekitcore::AnyError;
using filekitcore::FSPath;
using filekitcore::ManualClock;
using filekitcore::Stream;
using filekitcore::StreamContinuation;
using filekitcore::TaskContext;
using Value = SearchDelivery::Value;
using namespace std::chrono_literals;

constexpr auto interval = SearchDelivery::defaultBatchInterval;

SearchHit hit(int i) {
    SearchHit h;
    h.path = FSPath::local("/r/f" + std::to_string(i));
    h.item.name = "f" + std::to_string(i);
    h.relativePath = {h.item.name};
    return h;
}

// What a delivery carried, in short: "hits:N", "progress:N", "end", "failed", "exhausted".
std::string shape(const Value& v) {
    if (const auto* hits = std::get_if<std::vector<SearchHit>>(&v)) return "hits:" + std::to_string(hits->size());
    if (const auto* p = std::get_if<SearchProgress>(&v)) return "progress:" + std::to_string(p->directoriesVisited);
    if (std::holds_alternative<SearchSummary>(v)) return "end";
    if (std::holds_alternative<SearchFailure>(v)) return "failed";
    return "exhausted";
}

class SearchDeliveryTest : public ::testing::Test {
protected:
    ManualClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Value> delivered;
    int held = 0;  // deliveries that wait for release()
    int released = 0;

    SearchDelivery::Deliver recorder() {
        return [this](Value v) {
            std::unique_lock lock(mutex);
            delivered.push_back(std::move(v));
            changed.notify_all();
            const int mine = static_cast<int>(delivered.size());
            changed.wait(lock, [&] { return mine > held || released >= mine; });
            return true;
        };
    }
    bool waitForDeliveries(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return delivered.size() >= n; });
    }
    void releaseAll() {
        std::lock_guard lock(mutex);
        released = 1 << 30;
        changed.notify_all();
    }
    std::vector<std::string> shapes() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& v : delivered) out.push_back(shape(v));
        return out;
    }
    std::future<void> consume(Stream<SearchEvent> events, std::int64_t batchSize, TaskContext context = TaskContext::makeRoot()) {
        return std::async(std::launch::async, [this, events = std::move(events), batchSize, context]() mutable {
            TaskContext::Scope scope(context);
            SearchDelivery::consume(std::move(events), batchSize, interval, clock, recorder());
        });
    }
};

TEST_F(SearchDeliveryTest, FullBatchesGoAtOnceAndTheRestWithTheEnd) {
    struct Case {
        std::int64_t batchSize;
        int hits;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {200, 450, {"hits:200", "hits:200", "hits:50", "end"}},
        {0, 3, {"hits:1", "hits:1", "hits:1", "end"}},
        {-5, 2, {"hits:1", "hits:1", "end"}},
    };
    for (const Case& c : cases) {
        delivered.clear();
        auto [events, out] = filekitcore::makeStream<SearchEvent>();
        for (int i = 0; i < c.hits; ++i) out.yield(hit(i));
        out.yield(SearchSummary{});
        out.finish();
        consume(std::move(events), c.batchSize).get();
        EXPECT_EQ(shapes(), c.expected) << c.batchSize;
    }
}

TEST_F(SearchDeliveryTest, ProgressOvertakesPendingHitsAndATickSendsThem) {
    auto [events, out] = filekitcore::makeStream<SearchEvent>();
    auto done = consume(std::move(events), 200);
    for (int i = 0; i < 10; ++i) out.yield(hit(i));
    out.yield(SearchProgress{3, 10, FSPath::local("/r")});
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(shapes(), std::vector<std::string>{"progress:3"});
    ASSERT_TRUE(clock.waitForSleepers(1, 20s));
    clock.advance(interval);
    ASSERT_TRUE(waitForDeliveries(2));
    EXPECT_EQ(shapes(), (std::vector<std::string>{"progress:3", "hits:10"}));
    // A stream that ends without its summary is exhausted.
    out.yield(hit(11));
    out.finish();
    done.get();
    EXPECT_EQ(shapes(), (std::vector<std::string>{"progress:3", "hits:10", "hits:1", "exhausted"}));
}

TEST_F(SearchDeliveryTest, AFailedStreamDeliversItsPendingHitsThenTheFailure) {
    auto [events, out] = filekitcore::makeStream<SearchEvent>();
    out.yield(hit(1));
    out.finish(AnyError(SearchError::stalled(17)));
    consume(std::move(events), 200).get();
    EXPECT_EQ(shapes(), (std::vector<std::string>{"hits:1", "failed"}));
    EXPECT_EQ(std::get<SearchFailure>(delivered.back()), SearchFailure::tooManyTimeouts(17));
}

TEST(SearchFailure, EachErrorMapsToHowTheWindowTellsIt) {
    const FSPath root = FSPath::local("/r");
    EXPECT_EQ(SearchFailure::of(AnyError(SearchError::stalled(17))), SearchFailure::tooManyTimeouts(17));
    EXPECT_EQ(SearchFailure::of(AnyError(SearchError::rootUnreadable(root, EACCES))), SearchFailure::root(EACCES));
    EXPECT_EQ(SearchFailure::of(AnyError(SearchError::rootUnreadable(root, std::nullopt))), SearchFailure::root(std::nullopt));
    EXPECT_EQ(SearchFailure::of(AnyError(filekitcore::PosixError(EIO))), SearchFailure::root(EIO));
    EXPECT_EQ(SearchFailure::of(AnyError(filekitcore::CancellationError())), SearchFailure::root(std::nullopt));
}

TEST_F(SearchDeliveryTest, AStopClosesTheQueueTakesWhatIsInItAndEndsThePipeline) {
    held = 1;  // the first delivery waits for the test
    auto [events, out] = filekitcore::makeStream<SearchEvent>();
    const TaskContext run = TaskContext::makeRoot();
    auto done = consume(std::move(events), 1, run);
    out.yield(hit(1));
    ASSERT_TRUE(waitForDeliveries(1));
    out.yield(hit(2));  // behind the waiting delivery: taken if the pump queued it before the stop
    run.requestStop();
    releaseAll();
    done.get();  // no deadlock: the pump and the ticker are stopped and joined
    EXPECT_EQ(out.yield(hit(3)), filekitcore::YieldResult::terminated);
    const auto got = shapes();
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got.front(), "hits:1");
    for (const auto& s : got) EXPECT_NE(s, "end");
}

TEST(MainThreadHop, AHopWaitsForTheMainThreadAndClosingReleasesIt) {
    filekitcore::ManualMainQueue queue;
    MainThreadHop hop(queue);
    auto first = std::async(std::launch::async, [&] { return hop.hop([] { return true; }); });
    ASSERT_TRUE(queue.waitForWork(20000ms));
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    queue.drain();
    EXPECT_TRUE(first.get());

    auto second = std::async(std::launch::async, [&] { return hop.hop([] { return true; }); });
    ASSERT_TRUE(queue.waitForWork(20000ms));
    hop.close();  // the owner goes before the main thread came round
    EXPECT_FALSE(second.get());
    EXPECT_FALSE(hop.hop([] { return true; }));
    queue.drain();  // the late function finds nobody waiting
}

TEST_F(SearchDeliveryTest, AStopWhileADeliveryWaitsForTheMainQueueNeitherDeadlocksNorLosesIt) {
    filekitcore::ManualMainQueue queue;
    MainThreadHop hop(queue);
    std::vector<SearchHit> landed;
    auto [events, out] = filekitcore::makeStream<SearchEvent>();
    const TaskContext run = TaskContext::makeRoot();
    auto done = std::async(std::launch::async, [&, events = std::move(events)]() mutable {
        TaskContext::Scope scope(run);
        SearchDelivery::consume(std::move(events), 1, interval, clock, [&](Value v) {
            return hop.hop([&landed, v = std::move(v)] {
                if (const auto* hits = std::get_if<std::vector<SearchHit>>(&v)) landed.insert(landed.end(), hits->begin(), hits->end());
                return true;
            });
        });
    });
    out.yield(hit(1));
    ASSERT_TRUE(queue.waitForWork(20000ms));
    run.requestStop();  // as the store's stop(): never waits
    while (done.wait_for(0s) != std::future_status::ready) {
        queue.drain();
        std::this_thread::yield();
    }
    done.get();
    queue.drain();
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed.front(), hit(1));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::search
