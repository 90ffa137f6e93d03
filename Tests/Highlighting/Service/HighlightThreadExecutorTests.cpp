#include "Highlighting/Service/HighlightThreadExecutor.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using zorvik::highlighting::HighlightThreadExecutor;

namespace ZORVIK_UNITY_ID {

// A generous bound on waits for another thread: reached only when something is broken.
std::chrono::steady_clock::time_point bound() { return std::chrono::steady_clock::now() + std::chrono::seconds(60); }

template <class T>
bool ready(std::future<T>& future) {
    return future.wait_until(bound()) == std::future_status::ready;
}

class HighlightThreadExecutorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(bound())); }
    void TearDown() override { EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(bound())); }
};

TEST_F(HighlightThreadExecutorTest, TheFirstUnitStartsTheThreadAndReleaseEndsIt) {
    // Never given work: no thread at all.
    { HighlightThreadExecutor idle; }
    EXPECT_EQ(HighlightThreadExecutor::liveThreads(), 0u);

    auto executor = std::make_unique<HighlightThreadExecutor>();
    EXPECT_EQ(HighlightThreadExecutor::liveThreads(), 0u);

    std::promise<void> second;
    auto secondRan = second.get_future();
    // A unit may enqueue the next one on its own executor.
    executor->enqueue([&] { executor->enqueue([&] { second.set_value(); }); });
    ASSERT_TRUE(ready(secondRan));
    EXPECT_EQ(HighlightThreadExecutor::liveThreads(), 1u);

    // Further units use the same thread.
    std::promise<void> third;
    auto thirdRan = third.get_future();
    executor->enqueue([&] { third.set_value(); });
    ASSERT_TRUE(ready(thirdRan));
    EXPECT_EQ(HighlightThreadExecutor::liveThreads(), 1u);

    executor.reset();
    EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(bound()));
    EXPECT_EQ(HighlightThreadExecutor::liveThreads(), 0u);
}

TEST_F(HighlightThreadExecutorTest, UnitsFromEightThreadsRunOneAtATimeInEachProducersOrder) {
    constexpr int producers = 8;
    constexpr int unitsEach = 500;
    HighlightThreadExecutor executor;

    // Touched only by the units; read after the last one has run.
    std::vector<std::vector<int>> seen(producers);
    std::vector<pthread_t> threads;
    int overlaps = 0;
    int notCurrent = 0;
    std::atomic<bool> inside{false};
    std::atomic<int> left{producers * unitsEach};
    std::promise<void> all;
    auto allRan = all.get_future();

    std::latch go(producers);
    std::vector<std::jthread> feeding;
    for (int p = 0; p < producers; ++p) {
        feeding.emplace_back([&, p] {
            go.arrive_and_wait();
            for (int i = 0; i < unitsEach; ++i) {
                executor.enqueue([&, p, i] {
                    if (inside.exchange(true)) ++overlaps;
                    if (!executor.isCurrent()) ++notCurrent;
                    if (threads.empty() || !pthread_equal(threads.back(), pthread_self()))
                        threads.push_back(pthread_self());
                    seen[p].push_back(i);
                    inside = false;
                    if (--left == 0) all.set_value();
                });
            }
        });
    }
    feeding.clear();
    ASSERT_TRUE(ready(allRan));

    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(notCurrent, 0);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(executor.isCurrent());
    std::vector<int> inOrder(unitsEach);
    for (int i = 0; i < unitsEach; ++i) inOrder[i] = i;
    for (int p = 0; p < producers; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(seen[p], inOrder);
    }
}

TEST_F(HighlightThreadExecutorTest, ReleaseLetsTheQueuedUnitsRunThenTheThreadEnds) {
    auto executor = std::make_unique<HighlightThreadExecutor>();
    std::promise<void> entered;
    auto firstEntered = entered.get_future();
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::vector<int> ran;  // written by the units only

    executor->enqueue([&] {
        entered.set_value();
        gate.wait();
        ran.push_back(0);
    });
    ASSERT_TRUE(ready(firstEntered));
    for (int i = 1; i <= 10; ++i) executor->enqueue([&ran, i] { ran.push_back(i); });

    // The thread is busy: releasing must neither wait for it nor drop what is queued.
    executor.reset();
    EXPECT_EQ(HighlightThreadExecutor::liveThreads(), 1u);
    open.set_value();

    ASSERT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(bound()));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(HighlightThreadExecutorTest, TheThreadHasItsNameAndA16MiBStack) {
    HighlightThreadExecutor executor;
    struct Seen {
        std::string name;
        std::size_t stackSize = 0;
        bool current = false;
    };
    std::promise<Seen> answer;
    auto seen = answer.get_future();
    executor.enqueue([&] {
        Seen s;
        char name[16] = {};
        if (pthread_getname_np(pthread_self(), name, sizeof name) == 0) s.name = name;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &s.stackSize);
            pthread_attr_destroy(&attributes);
        }
        s.current = executor.isCurrent();
        answer.set_value(s);
    });
    ASSERT_TRUE(ready(seen));
    const Seen s = seen.get();
    EXPECT_EQ(s.name, "zorvik.hilite");
    EXPECT_EQ(s.stackSize, 16u * 1024 * 1024);
    EXPECT_TRUE(s.current);
    EXPECT_FALSE(executor.isCurrent());
}

}  // namespace ZORVIK_UNITY_ID
