// The ssh -G resolver: the parsing of its output into a target, the real ssh over an isolated
// configuration, real children that overflow, fail or print binary output, and scripted
// children for the deadline, the kill grace, the slots and cancelling.

#include "RemoteFS/Connections/SSHConfigResolver.h"

#include "FileKitCore/Concurrency/OneShot.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/TempFolder.h"
#include "RemoteFS/Transport/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <thread>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::ManualClock;
using test::eventually;
using Environment = std::map<std::string, std::string>;

TEST(SSHGConfigTests, ParsingAndTheEffectiveTarget) {
    const auto config = SSHGConfig::parse(
        "HostName a\r\nhostname b\vuser ann\fport 2222\xC2\x85identityfile /k/1\xE2\x80\xA8identityfile /k/2\xE2\x80\xA9"
        "identityfile /k/1\nnospace\nproxyjump none\nproxycommand nc %h %p\nhostkeyalias none\nidentityagent none\n"
        "stricthostkeychecking OFF\nempty \n");
    EXPECT_EQ(config.values.at("hostname"), "a");
    EXPECT_EQ(config.values.at("empty"), "");
    EXPECT_FALSE(config.values.contains("nospace"));
    EXPECT_EQ(config.identityFiles, (std::vector<std::string>{"/k/1", "/k/2", "/k/1"}));
    EXPECT_TRUE(config.relaxesHostKeyChecking());
    const auto target = config.target("fallback", "fallback.example", 22);
    EXPECT_EQ(target, (ConnectionTarget{"ann", "a", 2222, "nc %h %p", std::nullopt, {"/k/1", "/k/2", "/k/1"}, "none"}));

    const auto sparse = SSHGConfig::parse("port twenty\nproxyjump none\nproxycommand none\nstricthostkeychecking accept-new\n");
    EXPECT_EQ(sparse.target("me", "here", 2200), (ConnectionTarget{"me", "here", 2200, std::nullopt, std::nullopt, {}, std::nullopt}));
    EXPECT_FALSE(sparse.relaxesHostKeyChecking());
    EXPECT_FALSE(SSHGConfig::parse("").relaxesHostKeyChecking());
    for (const char* value : {"no", "False", "off"})
        EXPECT_TRUE(SSHGConfig::parse(std::string("stricthostkeychecking ") + value).relaxesHostKeyChecking()) << value;
}

TEST(SSHConfigResolverTests, RealSSHOverAnIsolatedConfiguration) {
    test::TempFolder home;
    const std::string config = home / "config";
    std::ofstream(config) << "Host files\n"
                             "  HostName files.internal.example\n"
                             "  User deploy\n"
                             "  Port 2200\n"
                             "  ProxyJump jump@bastion.example:2222\n"
                             "  IdentityFile /keys/first\n"
                             "  IdentityFile /keys/second\n"
                             "  IdentityFile /keys/third\n"
                             "  HostKeyAlias files-key\n"
                             "  StrictHostKeyChecking off\n"
                             "Host strict\n"
                             "  StrictHostKeyChecking accept-new\n";
    ManualClock clock;  // a real child answers well before any deadline
    SSHConfigResolver resolver(&ChildProcessSSHG::launch, clock);
    const Environment environment{{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
    auto files = resolver.resolve({"-F", config, "-G", "files"}, environment);
    ASSERT_TRUE(files) << static_cast<int>(files.error().kind) << " " << files.error().stderrTail;
    EXPECT_EQ(files->target("nobody", "files", 22),
              (ConnectionTarget{"deploy", "files.internal.example", 2200, "jump@bastion.example:2222", "files-key",
                                {"/keys/first", "/keys/second", "/keys/third"}, std::nullopt}));
    EXPECT_TRUE(files->relaxesHostKeyChecking());

    auto strict = resolver.resolve({"-F", config, "-G", "-l", "ann", "strict"}, environment);
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->values.at("hostname"), "strict");
    EXPECT_EQ(strict->values.at("user"), "ann");
    EXPECT_FALSE(strict->relaxesHostKeyChecking());
}

std::shared_ptr<SSHGProcess> shell(const std::string& script) {
    auto child = ChildProcess::start("/bin/sh", {"-c", script}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_TRUE(child);
    (*child)->closeInput();
    return std::make_shared<ChildProcessSSHG>(*child);
}

SSHConfigResolver::Launch shellLaunch() {
    return [](const std::vector<std::string>& arguments, const Environment&)
               -> std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError> { return shell(arguments.at(0)); };
}

TEST(SSHConfigResolverTests, RealChildrenThatOverflowFailOrPrintOddOutput) {
    auto exact = shell("printf 'hostname h\\n'; head -c 65525 /dev/zero | tr '\\0' x");
    const auto kept = exact->collect();
    EXPECT_EQ(kept.stdoutBytes.size(), 65536u);
    EXPECT_FALSE(kept.overflowed);
    auto over = shell("head -c 65537 /dev/zero | tr '\\0' x");
    const auto dropped = over->collect();
    EXPECT_TRUE(dropped.overflowed);
    EXPECT_LE(dropped.stdoutBytes.size(), 65536u);

    ManualClock clock;
    SSHConfigResolver resolver(shellLaunch(), clock);
    EXPECT_EQ(resolver.resolve({"printf 'hostname h\\n'; head -c 70000 /dev/zero"}, {}).error(), SSHGFailure::unusable());
    EXPECT_EQ(resolver.resolve({"echo 'user ann'"}, {}).error(), SSHGFailure::unusable());  // no host name
    std::string tail;
    for (int i = 11; i <= 30; ++i) tail += (i > 11 ? "\n" : "") + std::string("fehler ") + std::to_string(i);
    EXPECT_EQ(resolver.resolve({"i=1; while [ $i -le 30 ]; do echo \"fehler $i\" >&2; i=$((i+1)); done; exit 255"}, {}).error(),
              SSHGFailure::exited(255, tail));
    auto binary = resolver.resolve({"printf '\\377\\376 x\\000\\nhostname b\\300r\\n'"}, {});
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->values.at("hostname"), "b\xEF\xBF\xBDr");
    EXPECT_EQ(SSHConfigResolver(
                  [](const std::vector<std::string>&, const Environment&)
                      -> std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError> {
                      return std::unexpected(ChildProcessError::spawnFailed(ENOENT));
                  },
                  clock)
                  .resolve({}, {})
                  .error(),
              SSHGFailure::spawnFailed());
}

// A child whose output the test hands over when it likes.
class ScriptedSSHG final : public SSHGProcess {
public:
    std::int32_t processID() const override { return 1000; }
    SSHGOutput collect() override { return output.wait(); }
    void signal(std::int32_t signal) override {
        std::lock_guard guard(lock);
        signals.push_back(signal);
    }
    std::vector<std::int32_t> received() const {
        std::lock_guard guard(lock);
        return signals;
    }
    void answer(std::string text) { output.resume(SSHGOutput{{text.begin(), text.end()}, 0, {}, false}); }

    filekitcore::OneShot<SSHGOutput> output;
    mutable std::mutex lock;
    std::vector<std::int32_t> signals;
};

struct ScriptedLaunches {
    std::mutex lock;
    std::vector<std::string> order;
    std::map<std::string, std::shared_ptr<ScriptedSSHG>> children;

    SSHConfigResolver::Launch launch() {
        return [this](const std::vector<std::string>& arguments, const Environment&)
                   -> std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError> {
            std::lock_guard guard(lock);
            order.push_back(arguments.at(0));
            return children[arguments.at(0)] = std::make_shared<ScriptedSSHG>();
        };
    }
    std::shared_ptr<ScriptedSSHG> child(const std::string& name) {
        std::lock_guard guard(lock);
        return children.contains(name) ? children[name] : nullptr;
    }
    std::vector<std::string> launched() {
        std::lock_guard guard(lock);
        return order;
    }
};

TEST(SSHConfigResolverTests, OutputAfterTheDeadlineIsNeverUsed) {
    for (const bool stillAliveAtGrace : {false, true}) {
        ManualClock clock;
        ScriptedLaunches launches;
        SSHConfigResolver resolver(launches.launch(), clock);
        auto result = std::async(std::launch::async, [&] { return resolver.resolve({"late"}, {}); });
        ASSERT_TRUE(clock.waitForSleepers(1, 10s));
        clock.advance(4999ms);
        EXPECT_TRUE(launches.child("late")->received().empty());
        clock.advance(1ms);
        ASSERT_TRUE(eventually([&] { return launches.child("late")->received() == std::vector<std::int32_t>{SIGTERM}; }));
        ASSERT_TRUE(clock.waitForSleepers(1, 10s));
        clock.advance(stillAliveAtGrace ? 1000ms : 500ms);
        if (stillAliveAtGrace) {
            ASSERT_TRUE(eventually([&] { return launches.child("late")->received().size() == 2; }));
        }
        launches.child("late")->answer("hostname late\n");
        EXPECT_EQ(result.get().error(), SSHGFailure::timedOut());
        const auto expected = stillAliveAtGrace ? std::vector<std::int32_t>{SIGTERM, SIGKILL} : std::vector<std::int32_t>{SIGTERM};
        EXPECT_EQ(launches.child("late")->received(), expected);
    }
}

TEST(SSHConfigResolverTests, FourRunAtOnceAndWaitersStartInTheOrderTheyAsked) {
    ManualClock clock;
    ScriptedLaunches launches;
    SSHConfigResolver resolver(launches.launch(), clock);
    std::vector<std::future<std::expected<SSHGConfig, SSHGFailure>>> results;
    std::vector<std::jthread> callers;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "r" + std::to_string(i);
        auto done = std::make_shared<std::promise<std::expected<SSHGConfig, SSHGFailure>>>();
        results.push_back(done->get_future());
        callers.emplace_back([&resolver, name, done](std::stop_token stop) { done->set_value(resolver.resolve({name}, {}, stop)); });
        if (i <= 4) {
            ASSERT_TRUE(eventually([&] { return launches.child(name) != nullptr; }));
        } else {
            ASSERT_TRUE(eventually([&] { return resolver.waiting() == static_cast<std::size_t>(i - 4); }));
        }
    }
    callers[4].request_stop();  // r5 stops while waiting: it still takes its turn, then gives it on
    launches.child("r2")->answer("hostname two\n");
    EXPECT_EQ(results[1].get()->values.at("hostname"), "two");
    EXPECT_EQ(results[4].get().error(), SSHGFailure::cancelled());
    ASSERT_TRUE(eventually([&] { return launches.child("r6") != nullptr; }));
    EXPECT_EQ(launches.launched(), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r6"}));
    for (const char* name : {"r1", "r3", "r4", "r6"}) launches.child(name)->answer("hostname x\n");
    for (int i : {0, 2, 3, 5}) EXPECT_TRUE(results[static_cast<std::size_t>(i)].get());
    EXPECT_EQ(resolver.running(), 0u);
}

TEST(SSHConfigResolverTests, AStoppedCallerEndsItsChildAndKillsItAGraceLater) {
    ManualClock clock;
    ScriptedLaunches launches;
    SSHConfigResolver resolver(launches.launch(), clock);
    std::promise<std::expected<SSHGConfig, SSHGFailure>> done;
    auto result = done.get_future();
    std::jthread caller([&](std::stop_token stop) { done.set_value(resolver.resolve({"c"}, {}, stop)); });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    caller.request_stop();
    ASSERT_TRUE(eventually([&] { return launches.child("c")->received() == std::vector<std::int32_t>{SIGTERM}; }));
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(1s);
    ASSERT_TRUE(eventually([&] { return launches.child("c")->received().size() == 2; }));
    launches.child("c")->answer("hostname c\n");
    EXPECT_EQ(result.get().error(), SSHGFailure::cancelled());
    EXPECT_EQ(launches.child("c")->received(), (std::vector<std::int32_t>{SIGTERM, SIGKILL}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
