#include "FileKitCore/TransferPump.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace zorvik::filekitcore;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

struct NoErrno final : ErrorOf<NoErrno> {
    std::string describe() const override { return "no errno"; }
    bool operator==(const NoErrno&) const = default;
};

FSPath temp() { return FSPath::local("/dst/.zorv-tmp"); }

// A stream of blocks of the given sizes that counts its pulls.
BlockStream blocks(std::vector<std::size_t> sizes, int* pulls, std::optional<AnyError> failure = std::nullopt) {
    auto index = std::make_shared<std::size_t>(0);
    return makePullStream<Block>([=](std::stop_token) -> StreamNext<Block> {
        ++*pulls;
        if (*index < sizes.size()) return Block(sizes[(*index)++], 0x5a);
        if (failure) return std::unexpected(*failure);
        return std::optional<Block>();
    });
}

struct Recorder {
    std::mutex mutex;
    std::vector<CopyProgress> reports;
    bool answer = true;
    int refuseAtBlock = 0;
    ProgressCallback callback() {
        return [this](const CopyProgress& p) {
            std::lock_guard lock(mutex);
            reports.push_back(p);
            if (refuseAtBlock != 0 && !p.isPoll && static_cast<int>(reports.size()) == refuseAtBlock) return false;
            return answer;
        };
    }
};

TEST(TransferPump, WritesBlocksInOrderAndReportsRunningTotals) {
    ManualClock clock;
    int pulls = 0;
    std::vector<std::size_t> seen;
    Recorder recorder;
    auto result = TransferPump::run(blocks({10, 20, 30}, &pulls), temp(), 99, clock, recorder.callback(),
                                    [&](const Block& b) -> FSResult<void> {
                                        seen.push_back(b.size());
                                        return {};
                                    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 60);
    EXPECT_EQ(seen, (std::vector<std::size_t>{10, 20, 30}));
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[0], (CopyProgress{10, 99, false}));
    EXPECT_EQ(recorder.reports[1], (CopyProgress{30, 99, false}));
    EXPECT_EQ(recorder.reports[2], (CopyProgress{60, 99, false}));

    Recorder none;
    int emptyPulls = 0;
    auto empty = TransferPump::run(blocks({}, &emptyPulls), temp(), 0, clock, none.callback(),
                                   [](const Block&) -> FSResult<void> { return {}; });
    EXPECT_EQ(empty.value(), 0);
    EXPECT_TRUE(none.reports.empty());
}

TEST(TransferPump, TimedReportsComeEverySecondWhileNoBlockArrives) {
    ManualClock clock;
    auto [stream, continuation] = makeStream<Block>();
    Recorder recorder;
    FSResult<std::int64_t> result = 0;
    std::thread pump([&, s = std::move(stream)]() mutable {
        result = TransferPump::run(std::move(s), temp(), 5, clock, recorder.callback(),
                                   [](const Block&) -> FSResult<void> { return {}; });
    });
    for (int i = 0; i < 3; ++i) {
        clock.waitForSleepers(1);
        clock.advance(1s);
    }
    clock.waitForSleepers(1);
    clock.advance(500ms);  // 3.5 s: the first block arrives
    continuation.yield(Block(5, 1));
    continuation.finish();
    pump.join();
    ASSERT_TRUE(result);
    ASSERT_EQ(recorder.reports.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(recorder.reports[i], (CopyProgress{0, 5, true}));
    EXPECT_EQ(recorder.reports[3], (CopyProgress{5, 5, false}));
}

TEST(TransferPump, RefusedReportStopsAfterTheCurrentBlock) {
    ManualClock clock;
    int pulls = 0;
    int writes = 0;
    Recorder recorder;
    recorder.refuseAtBlock = 2;
    auto result = TransferPump::run(blocks({1, 2, 3}, &pulls), temp(), 6, clock, recorder.callback(),
                                    [&](const Block&) -> FSResult<void> {
                                        ++writes;
                                        return {};
                                    });
    EXPECT_EQ(result.error(), AnyError(WriteError::cancelled(temp())));
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(pulls, 2);  // the third block is never pulled
}

TEST(TransferPump, ErrorMapping) {
    ManualClock clock;
    const FSPath elsewhere = FSPath::local("/src/a");
    struct Case {
        const char* name;
        std::optional<AnyError> streamFailure;
        std::optional<AnyError> writeFailure;
        AnyError expected;
    };
    const std::vector<Case> cases = {
        {"writer errno kept", std::nullopt, PosixError(ENOSPC), WriteError::posix(ENOSPC, temp())},
        {"writer without errno", std::nullopt, NoErrno(), WriteError::posix(EIO, temp())},
        {"writer cancelled", std::nullopt, CancellationError(), WriteError::cancelled(temp())},
        {"stream errno becomes EIO", PosixError(EACCES), std::nullopt, WriteError::posix(EIO, temp())},
        {"stream write error unchanged", WriteError::posix(ENOENT, elsewhere), std::nullopt,
         WriteError::posix(ENOENT, elsewhere)},
    };
    for (const auto& c : cases) {
        int pulls = 0;
        auto result = TransferPump::run(blocks({4}, &pulls, c.streamFailure), temp(), 4, clock, {},
                                        [&](const Block&) -> FSResult<void> {
                                            if (c.writeFailure) return std::unexpected(*c.writeFailure);
                                            return {};
                                        });
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name << ": " << result.error().describe();
    }
}

TEST(TransferPump, StopOfTheCallingTaskEndsAsCancelled) {
    ManualClock clock;
    auto [stream, continuation] = makeStream<Block>();
    auto ctx = TaskContext::makeRoot();
    FSResult<std::int64_t> result = 0;
    std::thread pump([&, s = std::move(stream)]() mutable {
        TaskContext::Scope scope(ctx);
        result = TransferPump::run(std::move(s), temp(), 5, clock, {}, [](const Block&) -> FSResult<void> { return {}; });
    });
    continuation.yield(Block(1, 1));
    ctx.requestStop();
    pump.join();
    EXPECT_EQ(result.error(), AnyError(WriteError::cancelled(temp())));
}

}  // namespace
