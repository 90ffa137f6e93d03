// The connection manager after a connection came up, over sessions that talk to a real sftp-server
// over pipes: a lost session and the reconnect series on the manual clock, sleep, wake and probes,
// disconnect, the quit and the last kill.

#include "RemoteFS/Connections/Manager/ConnectionManagerFixture.h"

#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Backend/RemoteFSTestSupport.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::ClockDuration;
using filekitcore::ConnectionState;
using filekitcore::SFTPConnectionID;
using filekitcore::SSHConnectFailure;

// Replaces the server's next answer by a length no packet may have, once poisoned.
class PoisonableTransport final : public SFTPTransport {
public:
    explicit PoisonableTransport(std::shared_ptr<SFTPTransport> inner) : inner_(std::move(inner)) {}
    void poison() { poisoned_->store(true); }
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        auto started = inner_->start();
        if (!started) return started;
        auto stream = std::make_shared<filekitcore::Stream<std::vector<std::uint8_t>>>(std::move(*started));
        return filekitcore::makePullStream<std::vector<std::uint8_t>>(
            [stream, poisoned = poisoned_](std::stop_token stop) -> filekitcore::StreamNext<std::vector<std::uint8_t>> {
                auto next = stream->next(stop);
                if (next && *next && poisoned->load()) return std::optional(std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff});
                return next;
            });
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override { return inner_->send(bytes); }
    TransportTermination shutdown(ClockDuration grace) override { return inner_->shutdown(grace); }
    std::optional<std::int32_t> processID() const override { return inner_->processID(); }

private:
    std::shared_ptr<SFTPTransport> inner_;
    std::shared_ptr<std::atomic<bool>> poisoned_ = std::make_shared<std::atomic<bool>>(false);
};

// Takes its whole grace on the manual clock before its sftp-server is ended.
class GracefulTransport final : public SFTPTransport {
public:
    GracefulTransport(std::shared_ptr<SFTPTransport> inner, filekitcore::ManualClock& clock, std::atomic<int>& closing)
        : inner_(std::move(inner)), clock_(clock), closing_(closing) {}
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        return inner_->start();
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override { return inner_->send(bytes); }
    TransportTermination shutdown(ClockDuration grace) override {
        std::call_once(once_, [&] {
            const auto deadline = clock_.now() + grace;
            ++closing_;
            clock_.sleepUntil(deadline, {});
        });
        return inner_->shutdown(ClockDuration::zero());
    }
    std::optional<std::int32_t> processID() const override { return inner_->processID(); }

private:
    std::shared_ptr<SFTPTransport> inner_;
    filekitcore::ManualClock& clock_;
    std::atomic<int>& closing_;
    std::once_flag once_;
};

// A server that loses OPENDIR replies: while losses are left (shared by every session of the
// test), the request never reaches the sftp-server, so no reply ever comes.
class LosingTransport final : public SFTPTransport {
public:
    LosingTransport(std::shared_ptr<SFTPTransport> inner, std::shared_ptr<std::atomic<int>> left)
        : inner_(std::move(inner)), left_(std::move(left)) {}
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        return inner_->start();
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > 4 && bytes[4] == static_cast<std::uint8_t>(SFTPPacketType::opendir)) {
            int left = left_->load();
            while (left > 0 && !left_->compare_exchange_weak(left, left - 1)) {
            }
            if (left > 0) return {};
        }
        return inner_->send(bytes);
    }
    TransportTermination shutdown(ClockDuration grace) override { return inner_->shutdown(grace); }
    std::optional<std::int32_t> processID() const override { return inner_->processID(); }

private:
    std::shared_ptr<SFTPTransport> inner_;
    std::shared_ptr<std::atomic<int>> left_;
};

class ConnectionManagerLossTest : public testing::ConnectionManagerFixture {
protected:
    void SetUp() override {
        if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
        transport = [this](const SSHInvocation&) -> std::shared_ptr<SFTPTransport> {
            made.push_back(clock.now());
            if (nextFailure) return std::make_shared<testing::EndedTransport>(*nextFailure);
            auto child = std::make_shared<test::ChildSFTPTransport>();
            children.push_back(child);
            return child;
        };
        manager = makeManager();
        subscription = manager->observeConnections([this](const auto& list) {
            for (const auto& c : list) published.push_back(c.state);
        });
    }

    // A connected record for `host`; its id.
    SFTPConnectionID up(const std::string& host = "nas") {
        auto opened = connected(*manager, quick(host));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().describe());
        return *opened->endpoint().sftpID();
    }

    ConnectionState state(const SFTPConnectionID& id) const {
        return *manager->connectionState(filekitcore::FSEndpoint::sftp(id));
    }

    // Kills the sftp-server of the newest session: its end reaches the manager as a lost session.
    void killServer() {
        ASSERT_FALSE(children.empty());
        ::kill(*children.back()->processID(), SIGKILL);
    }

    // Drains until the series sleeps towards now + `delay` after `failedAttempts` attempts failed
    // (an attempt's own deadline sleeps on the clock as well while it runs).
    bool seriesWaits(ClockDuration delay, std::size_t failedAttempts = 1) {
        return runUntil([&] {
            return failures() >= failedAttempts && clock.waitForSleeperUntil(clock.now() + delay, 5ms);
        });
    }
    // Attempts that ended in failure, by the connect trail.
    std::size_t failures() const {
        std::lock_guard guard(trail->lock);
        return std::ranges::count_if(trail->lines, [](const auto& l) { return l.find("Fehler nach") != std::string::npos; });
    }

    std::vector<int> reconnectNumbers() const {
        std::vector<int> numbers;
        for (const auto& s : published)
            if (const auto* r = s.as<ConnectionState::Reconnecting>())
                if (numbers.empty() || numbers.back() != r->attempt) numbers.push_back(r->attempt);
        return numbers;
    }

    std::vector<filekitcore::ClockInstant> made;
    std::optional<SSHConnectFailure> nextFailure;
    std::vector<std::shared_ptr<test::ChildSFTPTransport>> children;
    std::vector<ConnectionState> published;
    filekitcore::Subscription subscription;
};

// ---- The reconnect series

TEST_F(ConnectionManagerLossTest, RetriedFailuresMakeFiveAttemptsAfterTheSeriesDelaysThenLost) {
    const auto id = up();
    // Each attempt fails only when the test lets it, one millisecond after it began: the series'
    // wait then never ends at the same instant as the attempt's own 30 s deadline.
    std::vector<std::shared_ptr<testing::HeldTransport>> attempts;
    transport = [&](const SSHInvocation&) -> std::shared_ptr<SFTPTransport> {
        made.push_back(clock.now());
        attempts.push_back(std::make_shared<testing::HeldTransport>(
            std::make_shared<testing::EndedTransport>(SSHConnectFailure::connectionRefused())));
        return attempts.back();
    };
    const auto lostAt = clock.now();
    killServer();
    const std::vector<ClockDuration> delays{2s, 5s, 10s, 30s};
    for (std::size_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(runUntil([&] { return attempts.size() == n; }));
        EXPECT_EQ(state(id), ConnectionState::reconnecting(static_cast<int>(n)));
        // The attempt's deadline is set on a thread of its own: only once it sleeps may the clock
        // move, or the deadline would fall on the series' next instant.
        ASSERT_TRUE(runUntil([&] { return clock.waitForSleeperUntil(clock.now() + 30s, 5ms); }));
        clock.advance(1ms);
        attempts.back()->release();
        if (n == 5) break;
        const auto delay = delays[n - 1];
        ASSERT_TRUE(seriesWaits(delay, n));
        clock.advance(delay - 1ms);
        queue.drain();
        EXPECT_EQ(attempts.size(), n);
        EXPECT_EQ(state(id), ConnectionState::reconnecting(static_cast<int>(n)));
        clock.advance(1ms);
    }
    ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; }));
    EXPECT_EQ(state(id), ConnectionState::lost(SSHConnectFailure::connectionRefused()));
    // At once, then 2, 5, 10 and 30 s after the previous attempt failed.
    const std::vector<filekitcore::ClockInstant> expected{lostAt, lostAt + 2001ms, lostAt + 7002ms, lostAt + 17003ms,
                                                          lostAt + 47004ms};
    EXPECT_EQ(std::vector(made.begin() + 1, made.end()), expected);
    EXPECT_EQ(reconnectNumbers(), (std::vector<int>{1, 2, 3, 4, 5}));
    clock.advance(60s);
    queue.drain();
    EXPECT_EQ(attempts.size(), 5u);
}

// The server loses 40 OPENDIR replies. Each listing fails at its deadline; once lost replies hold
// half of the 32 handle slots the session is given up and revived as a lost one is, at once and
// on the series' first attempt, so that listing, reading and copying work again on the fresh
// session without the user reconnecting.
TEST_F(ConnectionManagerLossTest, LostOpenDirRepliesReviveTheConnectionAndLaterWorkRunsOnAFreshSession) {
    test::TempFolder folder;
    std::ofstream(folder / "a.txt") << "alpha";
    auto lossesLeft = std::make_shared<std::atomic<int>>(40);
    transport = [&](const SSHInvocation&) -> std::shared_ptr<SFTPTransport> {
        made.push_back(clock.now());
        auto child = std::make_shared<test::ChildSFTPTransport>();
        children.push_back(child);
        return std::make_shared<LosingTransport>(child, lossesLeft);
    };
    const auto id = up();
    auto fs = std::dynamic_pointer_cast<RemoteFS>(manager->remoteFileSystem(id));
    ASSERT_TRUE(fs);
    const auto path = [&](const std::string& name = {}) {
        return filekitcore::FSPath(filekitcore::FSEndpoint::sftp(id), name.empty() ? folder.path() : folder / name);
    };
    std::vector<filekitcore::ClockInstant> brokenAt;
    int lost = 0;
    while (lost < 40) {
        ASSERT_TRUE(runUntil([&] {
            const auto current = fs->currentSession();
            return state(id) == ConnectionState::connected() && current && !current->isEnded();
        }));
        const auto session = fs->currentSession();
        const int before = lossesLeft->load();
        auto listing = std::async(std::launch::async, [&] { return test::drain(fs->list(path())); });
        ASSERT_TRUE(runUntil([&] {
            return lossesLeft->load() < before || listing.wait_for(0s) == std::future_status::ready;
        }));
        const bool sent = lossesLeft->load() < before;
        if (sent) {
            ++lost;
            // The OPENDIR's interactive deadline, armed once the request left.
            ASSERT_TRUE(clock.waitForSleeperUntil(clock.now() + RemoteFSLimits::interactiveRequestDeadline, 10s));
            clock.advance(RemoteFSLimits::interactiveRequestDeadline);
        }
        // A listing started before the manager saw the end fails at once, and loses nothing.
        EXPECT_TRUE(listing.get().failure) << lost;
        if (sent) {
            EXPECT_EQ(session->isEnded(), lost % 16 == 0) << lost;
            if (lost % 16 == 0) brokenAt.push_back(clock.now());
        }
    }
    ASSERT_TRUE(runUntil([&] {
        return made.size() == 3 && state(id) == ConnectionState::connected() && fs->currentSession();
    }));
    // Each revival started at the instant its session was given up, well within the connect limit.
    EXPECT_EQ(std::vector(made.begin() + 1, made.end()), brokenAt);
    EXPECT_EQ(std::ranges::count(published, ConnectionState::reconnecting(1)) >= 2, true);
    const auto session = fs->currentSession();
    EXPECT_EQ(session->lostHandleSlots(), 8);

    const auto listed = test::drain(fs->list(path()));
    ASSERT_FALSE(listed.failure) << listed.failure->describe();
    EXPECT_EQ(listed.names(), std::vector<std::string>{"a.txt"});
    const auto read = test::drain(fs->readContents(path("a.txt")));
    ASSERT_FALSE(read.failure) << read.failure->describe();
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "alpha");
    ASSERT_TRUE(fs->copyContents(path("a.txt"), path(".t-copy"), nullptr));
    ASSERT_TRUE(fs->commit(path(".t-copy"), path("b.txt"), filekitcore::CommitMode::create));
    std::ifstream copied(folder / "b.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "alpha");
    EXPECT_EQ(state(id), ConnectionState::connected());
    EXPECT_EQ(fs->currentSession(), session);
}

TEST_F(ConnectionManagerLossTest, FailuresThatEndTheSeriesEndItAfterTheFirstAttempt) {
    for (const auto& failure :
         {SSHConnectFailure::authenticationFailed("publickey,password"), SSHConnectFailure::hostKeyRejected(),
          SSHConnectFailure::sftpSubsystemUnavailable(), SSHConnectFailure::tooManyConnections()}) {
        SCOPED_TRACE(failure.describe());
        nextFailure.reset();
        const auto id = up("host-" + std::to_string(made.size()));
        nextFailure = failure;
        const auto attempts = made.size();
        killServer();
        ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; }));
        EXPECT_EQ(state(id), ConnectionState::lost(failure));
        EXPECT_EQ(made.size(), attempts + 1);
    }
    clock.advance(60s);
    queue.drain();
    EXPECT_EQ(made.size(), 8u);
}

TEST_F(ConnectionManagerLossTest, LostSessionComesBackUnderItsIdAndCallsOnConnectedAgain) {
    std::vector<SFTPConnectionID> connectedIDs;
    manager->setOnConnected([&](const SFTPConnectionID& id) { connectedIDs.push_back(id); });
    const auto id = up();
    const auto firstGroup = *children.back()->processID();
    killServer();
    ASSERT_TRUE(runUntil([&] { return connectedIDs.size() == 2 && state(id) == ConnectionState::connected(); }));
    EXPECT_EQ(connectedIDs, (std::vector{id, id}));
    EXPECT_EQ(reconnectNumbers(), std::vector<int>{1});
    EXPECT_EQ(manager->connections().size(), 1u);
    EXPECT_FALSE(manager->processGroups()->contains(firstGroup));
    auto fileSystem = std::dynamic_pointer_cast<RemoteFS>(manager->remoteFileSystem(id));
    ASSERT_TRUE(fileSystem && fileSystem->currentSession());
    EXPECT_TRUE(fileSystem->currentSession()->realpath(".", SFTPRequestPriority::interactive));
}

TEST_F(ConnectionManagerLossTest, DisconnectDuringTheWaitEndsTheSeriesWithoutAnotherAttempt) {
    const auto id = up();
    nextFailure = SSHConnectFailure::connectionRefused();
    killServer();
    ASSERT_TRUE(seriesWaits(2s));
    std::optional<std::expected<void, filekitcore::AnyError>> closed;
    manager->disconnect(id, [&](auto r) { closed = r; });
    ASSERT_TRUE(runUntil([&] { return closed.has_value(); }));
    const auto attempts = made.size();
    clock.advance(60s);
    queue.drain();
    EXPECT_EQ(made.size(), attempts);
    EXPECT_EQ(state(id), ConnectionState::closed());
}

TEST_F(ConnectionManagerLossTest, UserReconnectStopsTheSeriesAndRevivesTheRecord) {
    const auto id = up();
    nextFailure = SSHConnectFailure::connectionRefused();
    killServer();
    ASSERT_TRUE(seriesWaits(2s));
    nextFailure.reset();
    std::optional<ConnectionControlling::ConnectResult> back;
    manager->reconnect(id, [&](auto r) { back = r; });
    ASSERT_TRUE(runUntil([&] { return back.has_value(); }));
    ASSERT_TRUE(*back) << back->error().describe();
    EXPECT_EQ(back->value().endpoint(), filekitcore::FSEndpoint::sftp(id));
    EXPECT_EQ(state(id), ConnectionState::connected());
    const auto attempts = made.size();
    clock.advance(60s);
    queue.drain();
    EXPECT_EQ(made.size(), attempts);
    EXPECT_EQ(state(id), ConnectionState::connected());

    // Connected already: the start folder at once, nothing started.
    std::optional<ConnectionControlling::ConnectResult> again;
    manager->reconnect(id, [&](auto r) { again = r; });
    ASSERT_TRUE(runUntil([&] { return again.has_value(); }));
    EXPECT_EQ(*again, *back);
    EXPECT_EQ(made.size(), attempts);

    std::optional<ConnectionControlling::ConnectResult> unknown;
    manager->reconnect(SFTPConnectionID(filekitcore::Uuid::random()), [&](auto r) { unknown = r; });
    ASSERT_TRUE(runUntil([&] { return unknown.has_value(); }));
    EXPECT_EQ(*unknown, std::unexpected(SSHConnectFailure::sshExited(64, "Zorvik: unknown connection")));
}

TEST_F(ConnectionManagerLossTest, UserReconnectAfterTheProfileMovedClosesTheOldConnectionAndConnectsTheNewTarget) {
    ConnectionProfile profile;
    profile.id = filekitcore::Uuid::random();
    profile.name = profile.host = "nas";
    std::optional<std::expected<void, filekitcore::AnyError>> saved;
    manager->saveProfile(profile, [&](auto r) { saved = r; });
    ASSERT_TRUE(runUntil([&] { return saved.has_value(); }));
    auto opened = connected(*manager, ConnectRequest::profile(profile.id));
    ASSERT_TRUE(opened) << opened.error().describe();
    const auto id = *opened->endpoint().sftpID();
    nextFailure = SSHConnectFailure::authenticationFailed("password");
    killServer();
    ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; }));

    // The live record keeps its target; a reconnect resolves the profile afresh.
    nextFailure.reset();
    profile.host = "nas-new";
    saved.reset();
    manager->saveProfile(profile, [&](auto r) { saved = r; });
    ASSERT_TRUE(runUntil([&] { return saved.has_value(); }));
    EXPECT_EQ(state(id).kind(), ConnectionState::Kind::lost);
    std::optional<ConnectionControlling::ConnectResult> back;
    manager->reconnect(id, [&](auto r) { back = r; });
    ASSERT_TRUE(runUntil([&] { return back.has_value(); }));
    ASSERT_TRUE(*back) << back->error().describe();
    EXPECT_NE(back->value().endpoint(), filekitcore::FSEndpoint::sftp(id));
    EXPECT_EQ(state(id), ConnectionState::closed());
    EXPECT_EQ(manager->connections().size(), 2u);
    EXPECT_EQ(manager->label(back->value().endpoint())->host, "nas-new");
}

TEST_F(ConnectionManagerLossTest, ProtocolViolationEndsLostWithoutRetry) {
    std::shared_ptr<PoisonableTransport> poisonable;
    transport = [&](const SSHInvocation&) -> std::shared_ptr<SFTPTransport> {
        made.push_back(clock.now());
        poisonable = std::make_shared<PoisonableTransport>(std::make_shared<test::ChildSFTPTransport>());
        return poisonable;
    };
    const auto id = up();
    poisonable->poison();
    auto fileSystem = std::dynamic_pointer_cast<RemoteFS>(manager->remoteFileSystem(id));
    EXPECT_FALSE(fileSystem->currentSession()->realpath(".", SFTPRequestPriority::interactive));
    ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; }));
    EXPECT_EQ(state(id), ConnectionState::lost(SSHConnectFailure::protocolViolation()));
    clock.advance(60s);
    queue.drain();
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(reconnectNumbers().empty());
}

// ---- Reviving and the limit of live connections

TEST_F(ConnectionManagerLossTest, LostConnectionIsRevivedByTheNextConnectUnderItsId) {
    const auto id = up();
    nextFailure = SSHConnectFailure::authenticationFailed("password");
    killServer();
    ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; }));
    nextFailure.reset();
    auto opened = connected(*manager, quick("nas"));
    ASSERT_TRUE(opened) << opened.error().describe();
    EXPECT_EQ(opened->endpoint(), filekitcore::FSEndpoint::sftp(id));
    EXPECT_EQ(state(id), ConnectionState::connected());
    EXPECT_EQ(manager->connections().size(), 1u);
}

TEST_F(ConnectionManagerLossTest, SixteenLostConnectionsLeaveRoomForANewOne) {
    std::vector<SFTPConnectionID> ids;
    for (int i = 0; i < 16; ++i) ids.push_back(up("host-" + std::to_string(i)));
    EXPECT_EQ(connected(*manager, quick("one-too-many")), std::unexpected(SSHConnectFailure::tooManyConnections()));
    nextFailure = SSHConnectFailure::authenticationFailed("password");
    for (const auto& child : children) ::kill(*child->processID(), SIGKILL);
    ASSERT_TRUE(runUntil([&] {
        return std::ranges::all_of(ids, [&](const auto& id) { return state(id).kind() == ConnectionState::Kind::lost; });
    }));
    nextFailure.reset();
    EXPECT_TRUE(connected(*manager, quick("one-too-many")));
    EXPECT_EQ(manager->connections().size(), 17u);
}

// ---- Sleep, wake and probes

TEST_F(ConnectionManagerLossTest, SleepPausesPollingAndPublishesNothingAndWakeResumesIt) {
    const auto id = up();
    auto fileSystem = std::dynamic_pointer_cast<RemoteFS>(manager->remoteFileSystem(id));
    const auto count = published.size();
    manager->systemWillSleep();
    queue.drain();
    EXPECT_TRUE(fileSystem->isPollingPaused());
    EXPECT_EQ(published.size(), count);
    EXPECT_EQ(state(id), ConnectionState::connected());

    bool woke = false;
    manager->systemDidWake([&] { woke = true; });
    ASSERT_TRUE(runUntil([&] { return woke; }));
    EXPECT_FALSE(fileSystem->isPollingPaused());
    EXPECT_EQ(state(id), ConnectionState::connected());
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(ConnectionManagerLossTest, FrozenServerFailsItsProbeAfterTenSecondsAndTheSeriesBringsItBack) {
    const auto id = up();
    const auto frozen = *children.back()->processID();
    ::kill(frozen, SIGSTOP);
    bool probed = false;
    manager->networkPathChanged([&] { probed = true; });
    ASSERT_TRUE(runUntil([&] { return clock.waitForSleeperUntil(clock.now() + RemoteFSLimits::wakeProbeDeadline, 5ms); }));
    clock.advance(RemoteFSLimits::wakeProbeDeadline - 1ms);
    queue.drain();
    EXPECT_EQ(state(id), ConnectionState::connected());
    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return probed; }));
    ASSERT_TRUE(runUntil([&] { return state(id) == ConnectionState::connected() && made.size() == 2; }));
    EXPECT_EQ(reconnectNumbers(), std::vector<int>{1});
    EXPECT_FALSE(manager->processGroups()->contains(frozen));
    EXPECT_EQ(made[1], made[0] + RemoteFSLimits::wakeProbeDeadline);  // attempt 1 at once
}

// ---- Disconnect, quit, last kill

TEST_F(ConnectionManagerLossTest, DisconnectClosesAtOnceAndTheTeardownEndsLater) {
    const auto id = up();
    const auto group = *children.back()->processID();
    std::optional<std::expected<void, filekitcore::AnyError>> closed;
    manager->disconnect(id, [&](auto r) { closed = r; });
    EXPECT_EQ(state(id), ConnectionState::closed());
    EXPECT_EQ(manager->remoteFileSystem(id), nullptr);
    ASSERT_TRUE(runUntil([&] { return closed.has_value(); }));
    EXPECT_TRUE(*closed);
    EXPECT_TRUE(runUntil([&] { return manager->teardownCount() == 0; }));
    EXPECT_FALSE(manager->processGroups()->contains(group));

    // Again, and an unknown id: nothing is published and no teardown starts.
    const auto count = published.size();
    int answered = 0;
    manager->disconnect(id, [&](auto r) { answered += r ? 1 : 0; });
    manager->disconnect(SFTPConnectionID(filekitcore::Uuid::random()), [&](auto r) { answered += r ? 1 : 0; });
    EXPECT_EQ(manager->teardownCount(), 0u);
    ASSERT_TRUE(runUntil([&] { return answered == 2; }));
    EXPECT_EQ(published.size(), count);
}

TEST_F(ConnectionManagerLossTest, ShutdownAllClosesEveryConnectionAtOnceWithinOneGrace) {
    std::atomic<int> closing = 0;
    transport = [&](const SSHInvocation&) -> std::shared_ptr<SFTPTransport> {
        auto child = std::make_shared<test::ChildSFTPTransport>();
        children.push_back(child);
        return std::make_shared<GracefulTransport>(child, clock, closing);
    };
    const std::vector ids{up("one"), up("two"), up("three")};
    const auto start = clock.now();
    bool done = false;
    manager->shutdownAll(RemoteFSLimits::shutdownGrace, [&] { done = true; });
    for (const auto& id : ids) EXPECT_EQ(state(id), ConnectionState::closed());
    // All three take their grace at the same time: one advance ends them all.
    ASSERT_TRUE(runUntil([&] { return closing == 3; }));
    clock.advance(RemoteFSLimits::shutdownGrace);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(clock.now() - start, RemoteFSLimits::shutdownGrace);
    EXPECT_TRUE(manager->processGroups()->snapshot().empty());
    EXPECT_EQ(manager->connections().size(), 3u);

    bool again = false;
    manager->shutdownAll(RemoteFSLimits::shutdownGrace, [&] { again = true; });
    ASSERT_TRUE(runUntil([&] { return again; }));
}

TEST_F(ConnectionManagerLossTest, ShutdownAllWaitsForTeardownsAndStopsSeries) {
    const auto a = up("one");
    const auto b = up("two");
    nextFailure = SSHConnectFailure::connectionRefused();
    killServer();  // "two" goes into its series
    ASSERT_TRUE(seriesWaits(2s));
    std::optional<std::expected<void, filekitcore::AnyError>> closed;
    manager->disconnect(a, [&](auto r) { closed = r; });
    bool done = false;
    manager->shutdownAll(RemoteFSLimits::shutdownGrace, [&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done && closed.has_value(); }));
    EXPECT_EQ(manager->teardownCount(), 0u);
    EXPECT_EQ(state(b), ConnectionState::closed());
    const auto attempts = made.size();
    clock.advance(60s);
    queue.drain();
    EXPECT_EQ(made.size(), attempts);
}

TEST_F(ConnectionManagerLossTest, LastKillSignalsTheRecordedGroupsInAscendingOrder) {
    manager->killRemainingProcessGroups();
    EXPECT_TRUE(signalled.empty());
    for (const std::int32_t pid : {900, 12, 400}) manager->processGroups()->insert(pid);
    manager->killRemainingProcessGroups();
    EXPECT_EQ(signalled, (std::vector<std::pair<std::int32_t, std::int32_t>>{{12, SIGKILL}, {400, SIGKILL}, {900, SIGKILL}}));
    EXPECT_EQ(manager->processGroups()->snapshot().size(), 3u);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
