#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/Stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {

// Records each termination handler call.
struct TerminationLog {
    std::atomic<int> calls{0};
    std::atomic<int> last{-1};
    std::function<void(StreamTermination)> handler() {
        return [this](StreamTermination t) {
            ++calls;
            last = static_cast<int>(t);
        };
    }
};

template <class T>
std::vector<T> drainValues(Stream<T>& stream) {
    std::vector<T> values;
    for (;;) {
        auto item = stream.next();
        if (!item || !*item) return values;
        values.push_back(**item);
    }
}

TEST(StreamTest, DeliversValuesThenEndsAndFinishFiresTheHandlerOnce) {
    auto [stream, continuation] = makeStream<int>();
    TerminationLog log;
    continuation.onTermination(log.handler());
    // The handler runs outside the stream's lock: it may use the continuation.
    std::atomic<int> yieldInHandler{-1};
    continuation.onTermination([&, c = continuation](StreamTermination) mutable {
        yieldInHandler = static_cast<int>(c.yield(99));
    });

    EXPECT_EQ(continuation.yield(1), YieldResult::enqueued);
    EXPECT_EQ(continuation.yield(2), YieldResult::enqueued);
    continuation.finish();
    continuation.finish();
    EXPECT_EQ(continuation.yield(3), YieldResult::terminated);
    EXPECT_TRUE(continuation.isTerminated());
    EXPECT_EQ(yieldInHandler.load(), static_cast<int>(YieldResult::terminated));

    EXPECT_EQ(drainValues(stream), (std::vector<int>{1, 2}));
    EXPECT_EQ(stream.next(), StreamNext<int>(std::nullopt));  // stays ended

    stream = Stream<int>();  // dropping after the end changes nothing
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.last.load(), static_cast<int>(StreamTermination::finished));

    TerminationLog late;
    continuation.onTermination(late.handler());  // already terminated: runs at once
    EXPECT_EQ(late.calls.load(), 1);
}

TEST(StreamTest, DroppingTheConsumerCancelsTheStream) {
    auto [stream, continuation] = makeStream<std::string>();
    TerminationLog log;
    continuation.onTermination(log.handler());
    continuation.yield("kept until the drop");
    { auto gone = std::move(stream); }
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.last.load(), static_cast<int>(StreamTermination::cancelled));
    EXPECT_EQ(continuation.yield("late"), YieldResult::terminated);
    continuation.finish();
    EXPECT_EQ(log.calls.load(), 1);
}

TEST(StreamTest, AStopEndsABlockedNextAndCancelsTheStream) {
    for (int round = 0; round < 20; ++round) {
        auto [stream, continuation] = makeStream<int>();
        TerminationLog log;
        continuation.onTermination(log.handler());
        auto result = std::make_shared<OneShot<StreamNext<int>>>();
        std::jthread consumer([&stream, result](std::stop_token stop) { result->resume(stream.next(stop)); });
        consumer.request_stop();
        EXPECT_EQ(result->wait(), StreamNext<int>(std::nullopt));
        consumer.join();
        EXPECT_EQ(log.calls.load(), 1);
        EXPECT_EQ(log.last.load(), static_cast<int>(StreamTermination::cancelled));
        EXPECT_EQ(continuation.yield(1), YieldResult::terminated);
        EXPECT_EQ(stream.next(), StreamNext<int>(std::nullopt));
    }
}

TEST(StreamTest, NewestOnlyBufferingDropsTheOldest) {
    auto [stream, continuation] = makeStream<int>(Buffering::newest(2));
    EXPECT_EQ(continuation.yield(1), YieldResult::enqueued);
    EXPECT_EQ(continuation.yield(2), YieldResult::enqueued);
    EXPECT_EQ(continuation.yield(3), YieldResult::dropped);
    EXPECT_EQ(continuation.yield(4), YieldResult::dropped);
    EXPECT_EQ(stream.next(), StreamNext<int>(3));
    EXPECT_EQ(continuation.yield(5), YieldResult::enqueued);
    continuation.finish();
    EXPECT_EQ(drainValues(stream), (std::vector<int>{4, 5}));

    auto [none, noRoom] = makeStream<int>(Buffering::newest(0));
    EXPECT_EQ(noRoom.yield(1), YieldResult::dropped);
    noRoom.finish();
    EXPECT_EQ(none.next(), StreamNext<int>(std::nullopt));
}

TEST(StreamTest, AFailureComesAfterTheBufferedValuesAndOnlyOnce) {
    auto [stream, continuation] = makeStream<int>();
    continuation.yield(1);
    continuation.yield(2);
    continuation.finish(PosixError(EIO));
    EXPECT_EQ(stream.next(), StreamNext<int>(1));
    EXPECT_EQ(stream.next(), StreamNext<int>(2));
    const auto failure = stream.next();
    ASSERT_FALSE(failure.has_value());
    EXPECT_EQ(failure.error().errnoValue(), EIO);
    EXPECT_EQ(stream.next(), StreamNext<int>(std::nullopt));

    auto failed = Stream<int>::failed(PosixError(ENOTCONN));
    EXPECT_EQ(failed.next().error().errnoValue(), ENOTCONN);
    EXPECT_EQ(Stream<int>::finished().next(), StreamNext<int>(std::nullopt));
}

TEST(StreamTest, ConcurrentProducersAndTheLastCopyFinishing) {
    auto [stream, continuation] = makeStream<int>();
    TerminationLog log;
    continuation.onTermination(log.handler());
    {
        std::vector<std::jthread> producers;
        for (int p = 0; p < 4; ++p) {
            producers.emplace_back([c = continuation] mutable {
                for (int i = 1; i <= 1000; ++i) c.yield(i);
            });
        }
        auto dropLast = std::move(continuation);
    }  // every copy gone: the stream finishes normally
    long sum = 0;
    for (int v : drainValues(stream)) sum += v;
    EXPECT_EQ(sum, 4 * 500500L);
    EXPECT_EQ(log.last.load(), static_cast<int>(StreamTermination::finished));
}

TEST(PullStreamTest, EndsAtNoneOrFailureAndIsNotPulledAfterwards) {
    for (const bool fails : {false, true}) {
        int pulls = 0;
        auto stream = makePullStream<int>([&](std::stop_token) -> StreamNext<int> {
            ++pulls;
            if (pulls <= 2) return pulls;
            if (fails) return std::unexpected(AnyError(PosixError(EACCES)));
            return std::nullopt;
        });
        EXPECT_EQ(stream.next(), StreamNext<int>(1));
        EXPECT_EQ(stream.next(), StreamNext<int>(2));
        const auto end = stream.next();
        if (fails) {
            EXPECT_EQ(end.error().errnoValue(), EACCES);
        } else {
            EXPECT_EQ(end, StreamNext<int>(std::nullopt));
        }
        EXPECT_EQ(stream.next(), StreamNext<int>(std::nullopt));
        EXPECT_EQ(pulls, 3);
    }
}

TEST(PullStreamTest, OnCancelRunsOnceOnAStopOrAnEarlyDrop) {
    // A stop while pull blocks: onCancel runs on the stopping thread and may unblock pull.
    auto unblock = std::make_shared<OneShot<int>>();
    std::atomic<int> cancels{0};
    auto stream = makePullStream<int>([unblock](std::stop_token) -> StreamNext<int> { return unblock->wait(); },
                                      [&cancels, unblock] {
                                          ++cancels;
                                          unblock->resume(7);
                                      });
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
    const auto last = stream.next(stop.get_token());  // 7, or none if the stop came first
    stopper.join();
    EXPECT_TRUE(last == StreamNext<int>(7) || last == StreamNext<int>(std::nullopt));
    EXPECT_EQ(stream.next(), StreamNext<int>(std::nullopt));
    stream = Stream<int>();
    EXPECT_EQ(cancels.load(), 1);

    // Dropped before its end: cancelled. Dropped after its end: not.
    std::atomic<int> dropCancels{0};
    { auto early = makePullStream<int>([](std::stop_token) -> StreamNext<int> { return 1; }, [&] { ++dropCancels; }); }
    EXPECT_EQ(dropCancels.load(), 1);
    {
        auto ended = makePullStream<int>([](std::stop_token) -> StreamNext<int> { return std::nullopt; }, [&] { ++dropCancels; });
        EXPECT_EQ(ended.next(), StreamNext<int>(std::nullopt));
    }
    EXPECT_EQ(dropCancels.load(), 1);
}

}  // namespace
