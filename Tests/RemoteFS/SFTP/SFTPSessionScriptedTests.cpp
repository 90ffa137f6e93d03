// The session against a scripted transport on a manual clock: what a real server cannot be
// made to do (violations, silence, blocked sends), and the lane bookkeeping.

#include "RemoteFS/SFTP/SFTPSession.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPTestBytes.h"
#include "RemoteFS/Transport/SFTPTransport.h"

#include "RemoteFS/Support/CategoryLog.h"
#include "RemoteFS/Support/Eventually.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::AnyError;
using test::WireBytes;

using test::eventually;

struct Sent {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
};

// Records every packet sent; the test feeds the server's bytes.
class ScriptedTransport final : public SFTPTransport {
public:
    ScriptedTransport() {
        auto [stream, continuation] = filekitcore::makeStream<std::vector<std::uint8_t>>();
        stream_ = std::move(stream);
        feed_.emplace(std::move(continuation));
    }
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, AnyError> start() override { return std::move(stream_); }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override {
        std::unique_lock guard(lock_);
        sendCalls_++;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !holdSends_ || closed_; });
        if (closed_) return std::unexpected(SFTPSessionError::connectionClosed());
        sent_.push_back({bytes[4], bytes.size() >= 9 ? static_cast<std::uint32_t>(bytes[5] << 24 | bytes[6] << 16 |
                                                                                    bytes[7] << 8 | bytes[8])
                                                     : 0});
        changed_.notify_all();
        return {};
    }
    TransportTermination shutdown(filekitcore::ClockDuration) override {
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            changed_.notify_all();
        }
        feed_->finish();
        return TransportTermination::clean();
    }
    std::optional<std::int32_t> processID() const override { return std::nullopt; }

    void reply(const WireBytes& body) { feed_->yield(body.framed()); }
    // The next packet sent after `index` earlier ones.
    Sent packet(std::size_t index) {
        std::unique_lock guard(lock_);
        EXPECT_TRUE(changed_.wait_for(guard, 10s, [&] { return sent_.size() > index; }));
        return sent_.size() > index ? sent_[index] : Sent{};
    }
    std::size_t sentCount() {
        std::lock_guard guard(lock_);
        return sent_.size();
    }
    void holdSends(bool hold) {
        std::lock_guard guard(lock_);
        holdSends_ = hold;
        changed_.notify_all();
    }
    std::size_t sendCalls() {
        std::lock_guard guard(lock_);
        return sendCalls_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Sent> sent_;
    std::size_t sendCalls_ = 0;
    bool holdSends_ = false;
    bool closed_ = false;
    filekitcore::Stream<std::vector<std::uint8_t>> stream_;
    std::optional<filekitcore::StreamContinuation<std::vector<std::uint8_t>>> feed_;
};

WireBytes status(std::uint32_t id, std::uint32_t code) {
    return WireBytes().u8(101).u32(id).u32(code).str("").str("");
}
WireBytes handle(std::uint32_t id) { return WireBytes().u8(102).u32(id).str("h1"); }
WireBytes data(std::uint32_t id, std::size_t n) { return WireBytes().u8(103).u32(id).u32(static_cast<std::uint32_t>(n)).fill(n, 'd'); }
WireBytes attrs(std::uint32_t id) { return WireBytes().u8(105).u32(id).u32(0); }

const SFTPSessionError* errorOf(const AnyError& e) { return e.as<SFTPSessionError>(); }
std::string violation(const AnyError& e) {
    const auto* error = errorOf(e);
    return error && error->kind == SFTPSessionError::Kind::protocolViolation ? error->text : "<" + e.describe() + ">";
}

class SFTPSessionScriptedTest : public ::testing::Test {
protected:
    SFTPSessionScriptedTest() : transport(std::make_shared<ScriptedTransport>()), session(SFTPSession::make(transport, clock)) {}

    std::future<SFTPSession::Result<SFTPServerInfo>> startHandshake() {
        auto future = std::async(std::launch::async, [this] { return session->handshake(30s); });
        EXPECT_EQ(transport->packet(0).type, 1);  // INIT
        return future;
    }
    void ready() {
        auto handshake = startHandshake();
        transport->reply(WireBytes().u8(2).u32(3));
        ASSERT_TRUE(handshake.get());
    }
    // A handshake whose VERSION offers the limits (answered with `maxOpenHandles`) and statvfs
    // in the given version.
    void readyWithLimits(std::uint64_t maxOpenHandles, std::string_view statvfsVersion = "2") {
        auto handshake = startHandshake();
        transport->reply(WireBytes().u8(2).u32(3).str("limits@openssh.com").str("1").str("statvfs@openssh.com").str(statvfsVersion));
        const auto query = transport->packet(1);
        ASSERT_EQ(query.type, 200);
        transport->reply(WireBytes().u8(201).u32(query.id).u64(262144).u64(261120).u64(261120).u64(maxOpenHandles));
        ASSERT_TRUE(handshake.get());
    }
    // The packet with index `n` has been sent and its deadline armed.
    Sent sentAndTimed(std::size_t n) {
        auto sent = transport->packet(n);
        EXPECT_TRUE(eventually([&] { return !session->isSending(); }));
        return sent;
    }
    template <class F>
    auto async(F f) { return std::async(std::launch::async, std::move(f)); }
    // The call has returned (10 s of real time at most, a guard); a call still blocked is
    // released by ending the session, so that the test cannot hang.
    template <class T>
    bool settled(std::future<T>& call) {
        if (call.wait_for(10s) == std::future_status::ready) return true;
        session->shutdown();
        return false;
    }

    filekitcore::ManualClock clock;
    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<SFTPSession> session;
    const SFTPHandle h{{'h', '1'}};
};

TEST_F(SFTPSessionScriptedTest, HandshakeVersionsAndEarlyReplies) {
    struct Case {
        WireBytes first;
        std::optional<SFTPSessionEnd> end;
        std::string text;  // violation text, or the error's description
    };
    const Case cases[] = {
        {WireBytes().u8(2).u32(2), SFTPSessionEnd::closedByUs, "<SFTP version 2 unsupported>"},
        {WireBytes().u8(2).u32(4), SFTPSessionEnd::protocolViolation, "VERSION 4"},
        {status(1, 0), SFTPSessionEnd::protocolViolation, "reply before VERSION"},
    };
    for (const auto& c : cases) {
        auto t = std::make_shared<ScriptedTransport>();
        auto s = SFTPSession::make(t, clock);
        auto future = std::async(std::launch::async, [&] { return s->handshake(30s); });
        t->packet(0);
        t->reply(c.first);
        auto result = future.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(violation(result.error()), c.text);
        EXPECT_EQ(s->ended(), c.end);
        auto again = s->handshake(30s);  // a second handshake sends nothing and fails the same way
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), result.error());
        EXPECT_EQ(t->sentCount(), 1u);
    }
}

TEST_F(SFTPSessionScriptedTest, HandshakeDeadlineEndsTheSession) {
    auto handshake = startHandshake();
    clock.advance(30s);
    auto result = handshake.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errnoValue(), ETIMEDOUT);
    EXPECT_EQ(session->ended(), SFTPSessionEnd::closedByUs);
}

TEST_F(SFTPSessionScriptedTest, ViolationsEndTheSessionAndFailEveryWaiterWithTheOneError) {
    struct Case {
        const char* name;
        std::function<WireBytes(std::uint32_t id)> reply;
        std::string text;
    };
    const Case cases[] = {
        {"unknown id", [](std::uint32_t id) { return status(id + 100, 0); }, "reply to an unknown request ID"},
        {"empty data", [](std::uint32_t id) { return data(id, 0); }, "empty DATA"},
        {"long data", [](std::uint32_t id) { return data(id, 11); }, "DATA longer than requested"},
        {"wrong type", [](std::uint32_t id) { return handle(id); }, "reply type does not match the request"},
        {"second version", [](std::uint32_t) { return WireBytes().u8(2).u32(3); }, "second VERSION"},
        {"bad length", [](std::uint32_t) { return WireBytes(); }, "length field out of bounds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = std::make_shared<ScriptedTransport>();
        auto s = SFTPSession::make(t, clock);
        auto hs = std::async(std::launch::async, [&] { return s->handshake(30s); });
        t->packet(0);
        t->reply(WireBytes().u8(2).u32(3));
        ASSERT_TRUE(hs.get());
        auto reading = s->submitRead(h, 0, 10, SFTPRequestPriority::bulk, std::nullopt);
        const auto id = t->packet(1).id;
        auto other = std::async(std::launch::async, [&] { return s->lstat("/x", SFTPRequestPriority::interactive); });
        t->packet(2);
        t->reply(c.reply(id));
        auto first = reading.wait();
        auto second = other.get();
        ASSERT_FALSE(first);
        ASSERT_FALSE(second);
        EXPECT_EQ(violation(first.error()), c.text);
        EXPECT_EQ(first.error(), second.error());
        EXPECT_EQ(s->ended(), SFTPSessionEnd::protocolViolation);
    }
}

TEST_F(SFTPSessionScriptedTest, SilentServerTimesOutSingleRequestsAndDropsLateReplies) {
    ready();
    auto lstat = async([&] { return session->lstat("/slow", SFTPRequestPriority::interactive); });
    const auto sent = sentAndTimed(1);
    clock.advance(15s);
    auto result = lstat.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errnoValue(), ETIMEDOUT);
    transport->reply(attrs(sent.id));  // late: dropped, no violation
    auto next = async([&] { return session->stat("/fast", SFTPRequestPriority::job); });
    const auto second = transport->packet(2);
    transport->reply(attrs(second.id));
    EXPECT_TRUE(next.get());
    EXPECT_FALSE(session->isEnded());
    EXPECT_EQ(session->outstandingCount(SFTPRequestPriority::interactive), 0);
}

TEST_F(SFTPSessionScriptedTest, TransferStallFailsItsRequestsTogetherAndEachReplyRestartsTheWatch) {
    ready();
    const auto transfer = session->beginTransfer();
    auto a = session->submitRead(h, 0, 10, SFTPRequestPriority::bulk, transfer);
    auto b = session->submitRead(h, 10, 10, SFTPRequestPriority::bulk, transfer);
    const auto first = sentAndTimed(1);
    sentAndTimed(2);
    clock.advance(50s);
    transport->reply(data(first.id, 10));
    ASSERT_TRUE(a.wait());
    ASSERT_TRUE(eventually([&] { return session->outstandingCount(SFTPRequestPriority::bulk) == 1; }));
    clock.advance(50s);  // 100 s since b was sent, 50 s since the last reply
    EXPECT_FALSE(b.isReady());
    clock.advance(10s);
    auto stalled = b.wait();
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().errnoValue(), ETIMEDOUT);
    EXPECT_FALSE(session->isEnded());
}

TEST_F(SFTPSessionScriptedTest, CancelledOpenAnsweredLaterIsClosedOnItsLane) {
    ready();
    auto context = filekitcore::TaskContext::makeRoot().withLane(filekitcore::RemoteRequestLane::job);
    auto open = async([&] {
        filekitcore::TaskContext::Scope scope(context);
        return session->open("/f", SFTPOpenFlags::read(), {}, SFTPRequestPriority::job);
    });
    const auto sent = sentAndTimed(1);
    context.requestStop();
    auto result = open.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(session->openHandleSlots(), 1);  // kept until the reply
    transport->reply(handle(sent.id));
    const auto close = transport->packet(2);
    EXPECT_EQ(close.type, 4);
    transport->reply(status(close.id, 0));
    EXPECT_TRUE(eventually([&] { return session->openHandleSlots() == 0 && session->pendingCount() == 0; }));
}

TEST_F(SFTPSessionScriptedTest, NinthInteractiveRequestWaitsWhileBulkFlows) {
    ready();
    std::vector<std::future<SFTPSession::Result<SFTPAttributes>>> calls;
    for (int i = 0; i < 9; ++i) calls.push_back(async([&] { return session->lstat("/x", SFTPRequestPriority::interactive); }));
    ASSERT_TRUE(eventually([&] { return session->waitingCount() == 1; }));
    EXPECT_EQ(session->outstandingCount(SFTPRequestPriority::interactive), 8);
    auto bulk = session->submitRead(h, 0, 10, SFTPRequestPriority::bulk, std::nullopt);
    EXPECT_EQ(session->outstandingCount(SFTPRequestPriority::bulk), 1);
    const auto first = transport->packet(1);
    transport->reply(attrs(first.id));
    EXPECT_TRUE(eventually([&] { return session->waitingCount() == 0; }));
    EXPECT_EQ(session->outstandingCount(SFTPRequestPriority::interactive), 8);
    session->shutdown();
    for (auto& c : calls) c.wait();
}

TEST_F(SFTPSessionScriptedTest, RequestIDsWrapToOneAndSkipPendingIDs) {
    ready();
    session->setNextRequestIDForTesting(1);
    auto held = session->submitRead(h, 0, 10, SFTPRequestPriority::bulk, std::nullopt);  // id 1 stays pending
    EXPECT_EQ(transport->packet(1).id, 1u);
    session->setNextRequestIDForTesting(4294967295u);
    auto last = session->submitRead(h, 0, 10, SFTPRequestPriority::bulk, std::nullopt);
    auto wrapped = session->submitRead(h, 0, 10, SFTPRequestPriority::bulk, std::nullopt);
    EXPECT_EQ(transport->packet(2).id, 4294967295u);
    EXPECT_EQ(transport->packet(3).id, 2u);
    session->shutdown();
}

TEST_F(SFTPSessionScriptedTest, BlockedSendEndsTheSessionAtTheShortestWaitingDeadline) {
    ready();
    transport->holdSends(true);
    auto bulk = session->submitWrite(h, 0, std::vector<std::uint8_t>(10, 'w'), SFTPRequestPriority::bulk, std::nullopt);
    ASSERT_TRUE(eventually([&] { return transport->sendCalls() == 2; }));
    clock.advance(20s);  // only bulk waits: 60 s
    EXPECT_FALSE(session->isEnded());
    auto job = session->submitWrite(h, 0, std::vector<std::uint8_t>(1, 'j'), SFTPRequestPriority::job, std::nullopt);
    clock.advance(29s);
    EXPECT_FALSE(session->isEnded());
    clock.advance(1s);  // 30 s after the job packet was queued
    EXPECT_EQ(session->ended(), SFTPSessionEnd::closedByUs);
    auto failed = job.wait();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().errnoValue(), ETIMEDOUT);
}

TEST_F(SFTPSessionScriptedTest, SendOrderServesInteractiveJobBulkBackground) {
    ready();
    transport->holdSends(true);
    auto first = session->submitWrite(h, 0, std::vector<std::uint8_t>(1), SFTPRequestPriority::bulk, std::nullopt);
    ASSERT_TRUE(eventually([&] { return transport->sendCalls() == 2; }));
    auto background = session->submitRead(h, 0, 1, SFTPRequestPriority::background, std::nullopt);
    auto bulk = session->submitRead(h, 0, 1, SFTPRequestPriority::bulk, std::nullopt);
    auto job = async([&] { return session->stat("/j", SFTPRequestPriority::job); });
    auto interactive = async([&] { return session->lstat("/i", SFTPRequestPriority::interactive); });
    ASSERT_TRUE(eventually([&] { return session->outboxCount() == 4; }));
    transport->holdSends(false);
    EXPECT_EQ(transport->packet(1).type, 6);   // the WRITE being sent
    EXPECT_EQ(transport->packet(2).type, 7);   // LSTAT, interactive
    EXPECT_EQ(transport->packet(3).type, 17);  // STAT, job
    EXPECT_EQ(transport->packet(4).type, 5);   // READ, bulk
    EXPECT_EQ(transport->packet(5).type, 5);   // READ, background
    session->shutdown();
    job.wait();
    interactive.wait();
}

TEST_F(SFTPSessionScriptedTest, HandleBudgetFollowsTheServersLimitOnlyBelowOurs) {
    const std::pair<std::uint64_t, std::int64_t> cases[] = {{10, 10}, {1, 1}, {31, 31}, {0, 32}, {32, 32}, {1000, 32}, {16777216, 32}};
    for (const auto& [announced, budget] : cases) {
        SCOPED_TRACE(announced);
        transport = std::make_shared<ScriptedTransport>();
        session = SFTPSession::make(transport, clock);
        readyWithLimits(announced);
        EXPECT_EQ(session->handleBudget(), budget);
    }
}

TEST_F(SFTPSessionScriptedTest, AFreedHandleSlotGoesByLaneOrderAndOtherRequestsPassTheWaitingOpens) {
    readyWithLimits(1);
    auto opener = [&](SFTPRequestPriority lane) {
        return async([this, lane] { return session->open("/f", SFTPOpenFlags::read(), {}, lane); });
    };
    auto first = opener(SFTPRequestPriority::bulk);
    transport->reply(handle(transport->packet(2).id));
    ASSERT_TRUE(first.get());
    EXPECT_EQ(session->openHandleSlots(), 1);

    auto background = opener(SFTPRequestPriority::background);
    ASSERT_TRUE(eventually([&] { return session->waitingCount() == 1; }));
    auto bulk = opener(SFTPRequestPriority::bulk);
    ASSERT_TRUE(eventually([&] { return session->waitingCount() == 2; }));
    auto job = opener(SFTPRequestPriority::job);
    ASSERT_TRUE(eventually([&] { return session->waitingCount() == 3; }));
    // A STAT on the job lane needs no handle and passes the job lane's waiting OPEN.
    auto stat = async([&] { return session->stat("/s", SFTPRequestPriority::job); });
    const auto statPacket = transport->packet(3);
    EXPECT_EQ(statPacket.type, 17);
    transport->reply(attrs(statPacket.id));
    ASSERT_TRUE(stat.get());
    EXPECT_EQ(session->waitingCount(), 3u);

    // Each CLOSE frees the one slot: job first, then bulk, background last.
    std::size_t next = 4;
    for (auto* waiting : {&job, &bulk, &background}) {
        auto close = async([&] { return session->close(h, SFTPRequestPriority::interactive); });
        const auto closePacket = transport->packet(next++);
        ASSERT_EQ(closePacket.type, 4);
        transport->reply(status(closePacket.id, 0));
        ASSERT_TRUE(close.get());
        const auto openPacket = transport->packet(next++);
        ASSERT_EQ(openPacket.type, 3);
        transport->reply(handle(openPacket.id));
        ASSERT_EQ(waiting->wait_for(10s), std::future_status::ready);  // this lane's OPEN, not another's
        EXPECT_TRUE(waiting->get());
        EXPECT_EQ(session->openHandleSlots(), 1);
    }
    EXPECT_EQ(session->waitingCount(), 0u);
}

bool logMentions(const test::CategoryLog& log, std::string_view text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST_F(SFTPSessionScriptedTest, SlotsOfLostHandleRepliesAreHeldApartAndLaterOpensTimeOutInsteadOfWaitingForever) {
    test::CategoryLog log("session");
    readyWithLimits(3);
    auto opener = [&](std::string path) {
        return async([this, path] { return session->openDirectory(path, SFTPRequestPriority::job); });
    };
    // Two folders stay open; the server never answers the third OPENDIR in time: its slot waits
    // for the late reply. One lost slot of three is not yet half of them: the session goes on.
    for (std::size_t n : {2, 3}) {
        auto open = opener("/open");
        transport->reply(handle(transport->packet(n).id));
        ASSERT_TRUE(settled(open));
        ASSERT_TRUE(open.get());
    }
    auto lost = opener("/silent");
    const auto lostPacket = sentAndTimed(4);
    clock.advance(30s);
    ASSERT_TRUE(settled(lost));
    EXPECT_EQ(lost.get().error().errnoValue(), ETIMEDOUT);
    EXPECT_EQ(session->openHandleSlots(), 3);
    EXPECT_EQ(session->lateHandleSlots(), 1);
    EXPECT_EQ(session->lostHandleSlots(), 1);
    EXPECT_FALSE(session->isEnded());
    EXPECT_TRUE(logMentions(log, "handle slots 3/3 in use, 1 held for late replies (1 lost)"));

    // The next OPENDIR waits for the slot at most the job lane's deadline; requests without a
    // handle go on meanwhile.
    auto waiting = opener("/other");
    ASSERT_TRUE(eventually([&] { return session->waitingCount() == 1; }));
    auto stat = async([&] { return session->stat("/s", SFTPRequestPriority::job); });
    // Sent and its send returned, so that the clock below finds no send still under way.
    const auto statPacket = sentAndTimed(5);
    EXPECT_EQ(statPacket.type, 17);
    transport->reply(attrs(statPacket.id));
    ASSERT_TRUE(settled(stat));
    EXPECT_TRUE(stat.get());
    clock.advance(29s);
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    clock.advance(1s);
    ASSERT_TRUE(settled(waiting));
    EXPECT_EQ(waiting.get().error().errnoValue(), ETIMEDOUT);
    EXPECT_EQ(session->waitingCount(), 0u);
    EXPECT_TRUE(logMentions(log, "waited for 1 handle slots beyond its deadline"));

    // The late HANDLE is closed; the CLOSE's reply gives the slot back.
    transport->reply(handle(lostPacket.id));
    const auto lateClose = transport->packet(6);
    EXPECT_EQ(lateClose.type, 4);
    EXPECT_EQ(session->lateHandleSlots(), 1);
    transport->reply(status(lateClose.id, 0));
    ASSERT_TRUE(eventually([&] { return session->openHandleSlots() == 2 && session->lateHandleSlots() == 0; }));
    EXPECT_EQ(session->lostHandleSlots(), 0);

    // A lost CLOSE reply holds the slot apart too, until the session ends.
    auto close = async([&] { return session->close(h, SFTPRequestPriority::interactive); });
    sentAndTimed(7);
    clock.advance(15s);
    ASSERT_TRUE(settled(close));
    EXPECT_EQ(close.get().error().errnoValue(), ETIMEDOUT);
    EXPECT_EQ(session->lateHandleSlots(), 1);
    EXPECT_FALSE(session->isEnded());
    session->shutdown();
    EXPECT_EQ(session->lateHandleSlots(), 0);
    EXPECT_EQ(session->openHandleSlots(), 1);
    EXPECT_TRUE(logMentions(log, "session ended; 1 handle slots held for late replies are free again"));
}

// A server that lost the replies of half the handle slots is given up: the session ends, so that
// its connection is revived, and what still waits fails at once instead of waiting for slots
// that never come back. A cancelled OPEN is no loss, and a late reply takes its loss back.
TEST_F(SFTPSessionScriptedTest, LostRepliesHoldingHalfTheHandleSlotsEndTheSession) {
    for (const std::uint64_t budget : {1u, 4u, 32u}) {
        SCOPED_TRACE(budget);
        test::CategoryLog log("session");
        transport = std::make_shared<ScriptedTransport>();
        session = SFTPSession::make(transport, clock);
        readyWithLimits(budget);
        std::size_t next = 2;
        auto lose = [&](bool last = false) {
            auto open = async([&] { return session->openDirectory("/silent", SFTPRequestPriority::interactive); });
            const auto sent = sentAndTimed(next++);
            clock.advance(15s);
            EXPECT_TRUE(settled(open));
            EXPECT_EQ(open.get().error().errnoValue(), ETIMEDOUT);
            if (!last) {
                // Other requests are still answered: the server is not silent.
                auto alive = async([&] { return session->stat("/alive", SFTPRequestPriority::interactive); });
                transport->reply(attrs(sentAndTimed(next++).id));
                EXPECT_TRUE(settled(alive));
            }
            return sent;
        };
        if (budget == 4) {
            // Cancelled after it was sent: its slot waits for the reply, but nothing was lost.
            auto context = filekitcore::TaskContext::makeRoot();
            auto cancelled = async([&] {
                filekitcore::TaskContext::Scope scope(context);
                return session->openDirectory("/slow", SFTPRequestPriority::interactive);
            });
            sentAndTimed(next++);
            context.requestStop();
            ASSERT_TRUE(settled(cancelled));
            EXPECT_EQ(session->lateHandleSlots(), 1);
            EXPECT_EQ(session->lostHandleSlots(), 0);
            // One lost and answered late: the loss is taken back.
            const auto late = lose();
            EXPECT_EQ(session->lostHandleSlots(), 1);
            transport->reply(status(late.id, 2));
            ASSERT_TRUE(eventually([&] { return session->lostHandleSlots() == 0; }));
        }
        const auto half = static_cast<std::int64_t>((budget + 1) / 2);
        for (std::int64_t n = 1; n < half; ++n) lose();
        EXPECT_FALSE(session->isEnded());
        EXPECT_EQ(session->lostHandleSlots(), half - 1);

        // A request in flight when the session is given up fails with it.
        auto stat = async([&] { return session->stat("/s", SFTPRequestPriority::job); });
        sentAndTimed(next++);
        lose(true);
        ASSERT_TRUE(settled(stat));
        EXPECT_EQ(stat.get().error(), AnyError(SFTPSessionError::timedOut()));
        EXPECT_EQ(session->endReason(), SFTPSessionEnd::closedByUs);
        EXPECT_EQ(session->lostHandleSlots(), 0);
        EXPECT_EQ(session->openHandleSlots(), 0);
        EXPECT_TRUE(logMentions(log, fmt::format("SFTP server stopped answering: {} of {} handle slots wait for replies "
                                                 "lost past their deadline",
                                                 half, budget)));
        auto after = session->openDirectory("/x", SFTPRequestPriority::interactive);
        EXPECT_EQ(after.error(), AnyError(SFTPSessionError::timedOut()));
    }
}

// No reply at all for two minutes while requests wait for one ends the session, also when the
// waiting request was given up at its deadline meanwhile; every reply starts the two minutes
// again, and a session with nothing outstanding may stay silent.
TEST_F(SFTPSessionScriptedTest, ServerSilentWhileRequestsWaitEndsTheSession) {
    test::CategoryLog log("session");
    ready();
    clock.advance(600s);  // idle: nothing waits for a reply
    EXPECT_FALSE(session->isEnded());

    auto answered = async([&] { return session->stat("/a", SFTPRequestPriority::interactive); });
    transport->reply(attrs(sentAndTimed(1).id));
    ASSERT_TRUE(settled(answered));
    EXPECT_TRUE(answered.get());
    clock.advance(100s);
    // A job request sent now gets no reply: its deadline gives it up after 30 s, and two minutes
    // after it was sent, with no reply since, the session ends.
    auto waiting = async([&] { return session->stat("/w", SFTPRequestPriority::job); });
    sentAndTimed(2);
    clock.advance(30s);
    ASSERT_TRUE(settled(waiting));
    EXPECT_EQ(waiting.get().error(), AnyError(SFTPSessionError::timedOut()));
    clock.advance(89s);
    EXPECT_FALSE(session->isEnded());
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return session->isEnded(); }));
    EXPECT_EQ(session->endReason(), SFTPSessionEnd::closedByUs);
    EXPECT_TRUE(logMentions(log, "SFTP server stopped answering: no reply for 120 s while 1 requests wait for one"));
}

// One lost reply is the server's loss of one request, not its silence: once the server has
// answered a later request, the request given up no longer counts, and an idle session whose
// server answers every probe stays up.
TEST_F(SFTPSessionScriptedTest, ALostReplyDoesNotEndAnIdleSessionThatAnswersProbes) {
    ready();
    auto lost = async([&] { return session->stat("/lost", SFTPRequestPriority::interactive); });
    sentAndTimed(1);
    clock.advance(15s);
    ASSERT_TRUE(settled(lost));
    EXPECT_EQ(lost.get().error().errnoValue(), ETIMEDOUT);
    for (std::size_t probe = 2; probe < 6; ++probe) {
        clock.advance(50s);
        auto answered = async([&] { return session->stat(".", SFTPRequestPriority::interactive); });
        transport->reply(attrs(sentAndTimed(probe).id));
        ASSERT_TRUE(settled(answered));
        EXPECT_TRUE(answered.get());
    }
    clock.advance(300s);
    auto later = async([&] { return session->stat(".", SFTPRequestPriority::interactive); });
    transport->reply(attrs(sentAndTimed(6).id));
    ASSERT_TRUE(settled(later));
    EXPECT_TRUE(later.get());
    EXPECT_FALSE(session->isEnded());
}

TEST_F(SFTPSessionScriptedTest, HandleSlotsReservedTogetherWaitAsOneAndGoBackUnused) {
    readyWithLimits(3);
    auto first = session->reserveHandleSlots(2, SFTPRequestPriority::job);
    ASSERT_TRUE(first);
    EXPECT_EQ(session->openHandleSlots(), 2);
    // Two more cannot be had while one is free; a single OPEN of another lane takes that one.
    auto second = async([&] { return session->reserveHandleSlots(2, SFTPRequestPriority::job); });
    ASSERT_TRUE(eventually([&] { return session->waitingCount() == 1; }));
    auto single = async([&] { return session->open("/one", SFTPOpenFlags::read(), {}, SFTPRequestPriority::interactive); });
    transport->reply(handle(transport->packet(2).id));
    ASSERT_TRUE(settled(single));
    ASSERT_TRUE(single.get());
    EXPECT_EQ(session->openHandleSlots(), 3);
    // An OPEN given the reservation uses its slot; the one left goes back with the reservation
    // and lets the waiting reservation in.
    auto reserved = async([&] { return session->open("/two", SFTPOpenFlags::read(), {}, SFTPRequestPriority::job, &*first); });
    const auto reservedPacket = transport->packet(3);
    EXPECT_EQ(reservedPacket.type, 3);
    transport->reply(status(reservedPacket.id, 2));  // no such file: its slot comes free
    ASSERT_TRUE(settled(reserved));
    EXPECT_FALSE(reserved.get());
    EXPECT_EQ(first->count(), 1);
    EXPECT_EQ(session->openHandleSlots(), 2);
    EXPECT_EQ(session->waitingCount(), 1u);
    *first = SFTPHandleSlots();
    ASSERT_TRUE(settled(second));
    auto granted = second.get();
    ASSERT_TRUE(granted);
    EXPECT_EQ(session->openHandleSlots(), 3);
    EXPECT_EQ(granted->count(), 2);
    *granted = SFTPHandleSlots();
    EXPECT_EQ(session->openHandleSlots(), 1);
    auto held = session->reserveHandleSlots(2, SFTPRequestPriority::job);
    ASSERT_TRUE(held);

    // A reservation waits at most its lane's deadline, and one larger than the server allows
    // fails at once.
    auto third = async([&] { return session->reserveHandleSlots(2, SFTPRequestPriority::interactive); });
    ASSERT_TRUE(eventually([&] { return session->waitingCount() == 1; }));
    clock.advance(15s);
    ASSERT_TRUE(settled(third));
    EXPECT_EQ(third.get().error().errnoValue(), ETIMEDOUT);
    auto tooMany = session->reserveHandleSlots(4, SFTPRequestPriority::job);
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().errnoValue(), EMFILE);
    EXPECT_EQ(session->waitingCount(), 0u);
    EXPECT_EQ(session->openHandleSlots(), 3);
}

TEST_F(SFTPSessionScriptedTest, AFullTransferWindowHoldsBackOnlyItsOwnNextRequest) {
    ready();
    const auto full = session->beginTransfer();
    const auto other = session->beginTransfer();
    std::vector<SFTPPendingResult<std::optional<SFTPBytes>>> reads;
    for (int i = 0; i < 17; ++i) reads.push_back(session->submitRead(h, i * 10, 10, SFTPRequestPriority::bulk, full));
    ASSERT_TRUE(eventually([&] { return transport->sentCount() == 17; }));  // INIT and sixteen READs
    EXPECT_EQ(session->waitingCount(), 1u);
    EXPECT_EQ(session->outstandingCount(SFTPRequestPriority::bulk), 16);
    auto passing = session->submitRead(h, 0, 10, SFTPRequestPriority::bulk, other);
    const auto otherPacket = transport->packet(17);
    EXPECT_EQ(session->waitingCount(), 1u);
    transport->reply(data(otherPacket.id, 10));
    ASSERT_TRUE(passing.wait());
    transport->reply(data(transport->packet(1).id, 10));
    ASSERT_TRUE(reads[0].wait());
    EXPECT_EQ(transport->packet(18).type, 5);  // the seventeenth READ, let in by the answer
    EXPECT_EQ(session->waitingCount(), 0u);
    session->shutdown();
}

TEST_F(SFTPSessionScriptedTest, StatvfsNeedsItsSecondVersionAndAShortReplyEndsTheSession) {
    readyWithLimits(0, "1");
    auto refused = session->statvfs("/", SFTPRequestPriority::interactive);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnoValue(), ENOTSUP);
    EXPECT_EQ(transport->sentCount(), 2u);  // nothing sent for it

    transport = std::make_shared<ScriptedTransport>();
    session = SFTPSession::make(transport, clock);
    readyWithLimits(0);
    auto statvfs = async([&] { return session->statvfs("/", SFTPRequestPriority::interactive); });
    const auto sent = transport->packet(2);
    ASSERT_EQ(sent.type, 200);
    WireBytes reply = WireBytes().u8(201).u32(sent.id);
    for (int i = 0; i < 10; ++i) reply.u64(7);  // ten fields of eleven: 80 bytes
    transport->reply(reply);
    auto result = statvfs.get();
    ASSERT_FALSE(result);
    EXPECT_NE(violation(result.error()).front(), '<') << violation(result.error());
    EXPECT_EQ(session->ended(), SFTPSessionEnd::protocolViolation);
}

TEST_F(SFTPSessionScriptedTest, SendWatchTakesTheInteractiveDeadlineAndASendThatFinishedIsNotEndedLater) {
    ready();
    transport->holdSends(true);
    auto bulk = session->submitWrite(h, 0, std::vector<std::uint8_t>(10, 'w'), SFTPRequestPriority::bulk, std::nullopt);
    ASSERT_TRUE(eventually([&] { return transport->sendCalls() == 2; }));
    auto lstat = async([&] { return session->lstat("/i", SFTPRequestPriority::interactive); });
    ASSERT_TRUE(eventually([&] { return session->outboxCount() == 1; }));
    clock.advance(14s);
    EXPECT_FALSE(session->isEnded());
    clock.advance(1s);  // 15 s: an interactive request waits behind the blocked send
    EXPECT_TRUE(eventually([&] { return session->isEnded(); }));
    EXPECT_EQ(session->ended(), SFTPSessionEnd::closedByUs);
    EXPECT_EQ(lstat.get().error().errnoValue(), ETIMEDOUT);

    // A send that gets through just before its watch runs out leaves the session alone.
    transport = std::make_shared<ScriptedTransport>();
    session = SFTPSession::make(transport, clock);
    ready();
    transport->holdSends(true);
    auto write = session->submitWrite(h, 0, std::vector<std::uint8_t>(10, 'w'), SFTPRequestPriority::bulk, std::nullopt);
    ASSERT_TRUE(eventually([&] { return transport->sendCalls() == 2; }));
    clock.advance(59s);
    transport->holdSends(false);
    ASSERT_TRUE(eventually([&] { return transport->sentCount() == 2 && !session->isSending(); }));
    clock.advance(1s);
    EXPECT_FALSE(session->isEnded());
    session->shutdown();
}

}  // namespace
}  // namespace zorvik::remotefs
