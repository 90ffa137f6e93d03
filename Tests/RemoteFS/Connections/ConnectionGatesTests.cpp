// The first-result race, the profile and reply gates, the start-observing transport and the
// record of ssh process groups with its last kill.

#include "RemoteFS/Connections/ConnectionGates.h"
#include "RemoteFS/Connections/Manager/ConnectionManagerSeams.h"
#include "RemoteFS/Connections/FirstResult.h"
#include "RemoteFS/Connections/ProcessGroups.h"
#include "RemoteFS/Connections/StartObservingTransport.h"

#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "RemoteFS/Askpass/AskpassPrompt.h"
#include "RemoteFS/Transport/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::AnyError;
using filekitcore::ManualClock;

TEST(FirstResultTests, TheOperationOrTheFallbackWhicheverComesFirst) {
    ManualClock clock;
    // Answers before the limit: the clock never moves, so a timer left running would hang here.
    EXPECT_EQ(FirstResult::of([] { return 7; }, 3s, clock, 0), 7);
    const auto expected = FirstResult::of([] { return std::expected<int, AnyError>(5); }, 3s, clock,
                                          std::expected<int, AnyError>(0));
    EXPECT_EQ(expected, (std::expected<int, AnyError>(5)));

    auto release = std::make_shared<filekitcore::OneShot<bool>>();
    auto finished = std::make_shared<filekitcore::OneShot<bool>>();
    int answer = -1;
    std::thread caller([&] {
        answer = FirstResult::of(
            [release, finished] {
                release->wait();
                finished->resume(true);
                return 1;
            },
            10s, clock, 2);
    });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(10s);
    caller.join();
    EXPECT_EQ(answer, 2);  // the fallback; the operation is still running
    release->resume(true);
    EXPECT_TRUE(finished->waitFor(10s));
    EXPECT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(0, 10000ms));
}

TEST(ProfileGateTests, WaitersEnterInArrivalOrderAndNobodyOvertakes) {
    ProfileGate gate;
    std::vector<int> entered;
    gate.enter([&] { entered.push_back(1); });
    gate.enter([&] { entered.push_back(2); });
    gate.enter([&] { entered.push_back(3); });
    EXPECT_EQ(entered, std::vector<int>{1});
    EXPECT_EQ(gate.waiting(), 2u);
    gate.leave();
    gate.enter([&] { entered.push_back(4); });  // a newcomer queues behind 3
    EXPECT_EQ(entered, (std::vector<int>{1, 2}));
    gate.leave();
    gate.leave();
    EXPECT_EQ(entered, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(gate.isBusy());
    gate.leave();
    EXPECT_FALSE(gate.isBusy());
}

TEST(ReplyGateTests, TheFirstReplyWinsAndEveryTaskIsStopped) {
    std::vector<AskpassReply> replies;
    ReplyGate gate([&](AskpassReply reply) { replies.push_back(std::move(reply)); });
    const auto prompt = filekitcore::TaskContext::makeRoot();
    const auto timeout = filekitcore::TaskContext::makeRoot();
    gate.add(prompt);
    gate.add(timeout);
    const std::vector<std::uint8_t> word{'g', 'e', 'h', 'e', 'i', 'm'};
    auto secret = filekitcore::SecretBytes::copying(word);
    gate.finish(AskpassReply::answer(secret, true));
    gate.finish(AskpassReply::cancel());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], AskpassReply::answer(secret, true));
    EXPECT_TRUE(prompt.stopRequested());
    EXPECT_TRUE(timeout.stopRequested());
    EXPECT_TRUE(gate.isFinished());

    const auto late = filekitcore::TaskContext::makeRoot();
    gate.add(late);
    EXPECT_TRUE(late.stopRequested());
}

class FakeTransport final : public SFTPTransport {
public:
    bool fails = false;
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, AnyError> start() override {
        if (fails) return std::unexpected(AnyError(SFTPSessionError::connectionClosed()));
        return filekitcore::Stream<std::vector<std::uint8_t>>();
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t>) override { return {}; }
    TransportTermination shutdown(filekitcore::ClockDuration) override { return TransportTermination::clean(); }
    std::optional<std::int32_t> processID() const override { return 4711; }
};

TEST(StartObservingTransportTests, ReportsTheProcessOnlyAfterASuccessfulStart) {
    std::vector<std::optional<std::int32_t>> reported;
    auto failing = std::make_shared<FakeTransport>();
    failing->fails = true;
    StartObservingTransport failed(failing, [&](std::optional<std::int32_t> pid) { reported.push_back(pid); });
    EXPECT_FALSE(failed.start());
    EXPECT_TRUE(reported.empty());

    StartObservingTransport started(std::make_shared<FakeTransport>(),
                                    [&](std::optional<std::int32_t> pid) { reported.push_back(pid); });
    EXPECT_TRUE(started.start());
    EXPECT_EQ(reported, (std::vector<std::optional<std::int32_t>>{4711}));
    EXPECT_EQ(started.processID(), 4711);
}

class FakeSSHG final : public SSHGProcess {
public:
    explicit FakeSSHG(std::int32_t pid) : pid_(pid) {}
    std::int32_t processID() const override { return pid_; }
    SSHGOutput collect() override { return {}; }
    void signal(std::int32_t) override {}

private:
    std::int32_t pid_;
};

TEST(ProcessGroupsTests, ChildrenAreRecordedUntilCollectedAndKilledInAscendingOrder) {
    auto groups = std::make_shared<ProcessGroups>();
    auto launch = TrackedSSHG::tracking(
        [](const std::vector<std::string>& arguments, const std::map<std::string, std::string>&)
            -> std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError> {
            if (arguments.empty()) return std::unexpected(ChildProcessError::spawnFailed(ENOENT));
            return std::make_shared<FakeSSHG>(std::stoi(arguments[0]));
        },
        groups);
    EXPECT_FALSE(launch({}, {}));
    EXPECT_TRUE(groups->snapshot().empty());
    auto collected = *launch({"77"}, {});
    for (const char* pid : {"900", "12", "400"}) ASSERT_TRUE(launch({pid}, {}));
    EXPECT_TRUE(groups->contains(77));
    collected->collect();
    EXPECT_FALSE(groups->contains(77));

    std::vector<std::pair<std::int32_t, std::int32_t>> signalled;
    groups->killRemaining([&](std::int32_t group, std::int32_t signal) { signalled.emplace_back(group, signal); });
    EXPECT_EQ(signalled, (std::vector<std::pair<std::int32_t, std::int32_t>>{{12, SIGKILL}, {400, SIGKILL}, {900, SIGKILL}}));
    EXPECT_EQ(groups->snapshot(), (std::vector<std::int32_t>{12, 400, 900}));  // the record stays

    ProcessGroups empty;
    empty.killRemaining([&](std::int32_t, std::int32_t) { ADD_FAILURE() << "nothing is recorded"; });
}

TEST(ProcessGroupsTests, OnlyAnUnreapedChildsOwnGroupIsSignalled) {
    auto child = ChildProcess::start("/bin/sleep", {"30"}, {});
    ASSERT_TRUE(child);
    const std::int32_t pid = (*child)->processID();
    EXPECT_TRUE(ProcessGroups::signalOwnGroup(pid, SIGKILL));
    EXPECT_EQ((*child)->waitForExit(), 128 + SIGKILL);
    EXPECT_FALSE(ProcessGroups::signalOwnGroup(pid, 0));  // reaped: the id may be someone else's now
    EXPECT_FALSE(ProcessGroups::signalOwnGroup(1, 0));    // not our child
    EXPECT_FALSE(ProcessGroups::signalOwnGroup(static_cast<std::int32_t>(::getpid()), 0));
}

TEST(ConnectionManagerSeamsTests, ProductionSeamsTrackARealSSHGUntilCollected) {
    const auto seams = ConnectionManagerSeams::production("/nonexistent/zvik-askpass");
    auto groups = std::make_shared<ProcessGroups>();
    auto launch = TrackedSSHG::tracking(seams.launchSSHG, groups);
    auto environment = seams.environment();
    EXPECT_TRUE(environment.contains("PATH"));
    auto process = launch({"-F", "/dev/null", "-G", "-p", "2222", "files.example"}, environment);
    ASSERT_TRUE(process);
    EXPECT_TRUE(groups->contains((*process)->processID()));
    const auto output = (*process)->collect();
    EXPECT_EQ(output.exitCode, 0) << output.stderrTail;
    EXPECT_FALSE(groups->contains((*process)->processID()));
    const auto config = SSHGConfig::parse(std::string(output.stdoutBytes.begin(), output.stdoutBytes.end()));
    EXPECT_EQ(config.target("x", "y", 22).port, 2222);
    seams.signalGroup((*process)->processID(), SIGKILL);  // reaped: nothing is sent anywhere

    const auto token = seams.randomToken();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
