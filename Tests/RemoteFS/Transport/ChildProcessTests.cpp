// ChildProcess with /bin/sh children: exit codes, spawn failures, what the child inherits,
// the standard-error ring and its lines, and the ordering of standard input.

#include "RemoteFS/Transport/ChildProcess.h"

#include "FileKitCore/Concurrency/Clock.h"

#include "RemoteFS/Support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

std::shared_ptr<ChildProcess> shell(const std::string& script) {
    auto child = ChildProcess::start("/bin/sh", {"-c", script}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_TRUE(child.has_value());
    return child ? *child : nullptr;
}

std::string readAll(ChildProcess& child) {
    std::string all;
    for (;;) {
        auto chunk = child.readOutput(4096);
        if (!chunk || !*chunk) return all;
        all.append((*chunk)->begin(), (*chunk)->end());
    }
}

using test::eventually;

std::set<std::string> openDescriptors() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) names.insert(entry.path().filename());
    return names;
}

TEST(ChildProcessTests, ExitCodesOfStatusAndSignal) {
    EXPECT_EQ(shell("exit 255")->waitForExit(), 255);
    auto killed = shell("kill -9 $$");
    EXPECT_EQ(killed->waitForExit(), 137);
    EXPECT_EQ(killed->exitCode(), 137);  // stays known once reaped
}

TEST(ChildProcessTests, MissingExecutableFailsWithoutLeavingDescriptors) {
    const auto before = openDescriptors();
    auto child = ChildProcess::start("/nonexistent/program", {}, {});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), ChildProcessError::spawnFailed(ENOENT));
    // Threads of earlier children may still close theirs; none may be new.
    for (const auto& fd : openDescriptors()) EXPECT_TRUE(before.contains(fd)) << fd;
}

TEST(ChildProcessTests, ChildStartsWithDefaultSignalsEmptyMaskOnlyStandardDescriptorsAndOwnGroup) {
    // The application side blocks and ignores signals; none of it may reach the child.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &old);
    // The shell reads its own state with builtins only: while it waits for a command it started,
    // it blocks signals itself.
    auto child = shell("echo ready; read line; while read -r l; do case $l in SigBlk*|SigIgn*) echo \"$l\";; esac; "
                       "done </proc/$$/status; read -r s </proc/$$/stat; set -- $s; echo \"$5\"");
    sigaction(SIGUSR2, &old, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Once the shell has started (its loader opens libraries while it starts), it holds exactly the
    // three standard descriptors while it waits on its input.
    std::string greeting;
    while (greeting.find("ready\n") == std::string::npos) {
        auto chunk = child->readOutput(4096);
        ASSERT_TRUE(chunk && *chunk) << greeting;
        greeting.append((*chunk)->begin(), (*chunk)->end());
    }
    std::set<std::string> childDescriptors;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(child->processID()) + "/fd"))
        childDescriptors.insert(e.path().filename());
    EXPECT_EQ(childDescriptors, (std::set<std::string>{"0", "1", "2"}));
    ASSERT_TRUE(child->write(std::vector<std::uint8_t>{'\n'}));
    const std::string out = readAll(*child);
    EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
    // Signals 32 and 33 belong to the C library and cannot be reset; every standard one must be.
    const auto ignored = out.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << out;
    EXPECT_EQ(std::stoull(out.substr(ignored + 8, 16), nullptr, 16) & 0x7FFFFFFFull, 0u) << out;
    EXPECT_NE(out.find(std::to_string(child->processID())), std::string::npos) << out;  // its own group
    EXPECT_EQ(child->waitForExit(), 0);
}

TEST(ChildProcessTests, ErrorRingKeepsTheNewestBytesAndSplitsAtFirstOutput) {
    auto child = shell("head -c 70000 /dev/zero | tr '\\0' a >&2; printf x; read line; "
                       "head -c 30000 /dev/zero | tr '\\0' b >&2");
    ASSERT_TRUE(eventually([&] { return child->errorBytesSeen() == 70000; }));
    auto first = child->readOutput(16);
    ASSERT_TRUE(first && *first);
    ASSERT_TRUE(child->write(std::vector<std::uint8_t>{'\n'}));
    EXPECT_TRUE(child->waitForErrorEOF(std::chrono::seconds(30)));
    EXPECT_EQ(child->errorBytesSeen(), 100000);
    const auto split = child->stderrSplit();
    ASSERT_EQ(split.beforeOutput.size(), 1u);
    ASSERT_EQ(split.afterOutput.size(), 1u);
    EXPECT_EQ(split.beforeOutput[0], std::string(35536, 'a'));  // 65536 kept, split 35536 into the ring
    EXPECT_EQ(split.afterOutput[0], std::string(30000, 'b'));
}

TEST(ChildProcessTests, ErrorLinesAndTail) {
    EXPECT_EQ(ChildProcess::lines("a\r\n\r\nb\n\a"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ChildProcess::lines(std::string(70000, 'x')).front().size(), 65536u);

    auto quiet = shell("printf 'one\\ntwo\\nthree\\n' >&2");
    ASSERT_TRUE(quiet->waitForErrorEOF(std::chrono::seconds(30)));
    EXPECT_EQ(quiet->stderrTail(), "one\ntwo\nthree");
    EXPECT_EQ(quiet->stderrSplit().beforeOutput.size(), 3u);  // no output: everything before it

    auto chatty = shell("i=1; while [ $i -le 25 ]; do echo line$i >&2; i=$((i+1)); done");
    ASSERT_TRUE(chatty->waitForErrorEOF(std::chrono::seconds(30)));
    std::string expected;
    for (int i = 6; i <= 25; ++i) expected += (i > 6 ? "\nline" : "line") + std::to_string(i);
    EXPECT_EQ(chatty->stderrTail(), expected);
}

TEST(ChildProcessTests, ErrorEOFWaitTimesOutWhileAGrandchildHoldsThePipe) {
    filekitcore::ManualClock clock;
    auto child = shell("sleep 600 >/dev/null & exit 0");
    EXPECT_EQ(child->waitForExit(), 0);
    auto waiting = std::async(std::launch::async, [&] { return child->waitForErrorEOF(std::chrono::seconds(1), clock); });
    clock.waitForSleepers(1);
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(waiting.get());
    ::kill(-child->processID(), SIGKILL);  // the grandchild is in the child's group
    EXPECT_TRUE(child->waitForErrorEOF(std::chrono::seconds(30)));
    EXPECT_TRUE(child->waitForErrorEOF(std::chrono::seconds(0), clock));  // known: at once
}

TEST(ChildProcessTests, WritesQueuedBeforeCloseCompleteAndLaterOnesFail) {
    auto child = shell("cat");
    ASSERT_TRUE(child->write(std::vector<std::uint8_t>{'a', 'b', 'c'}));
    child->closeInput();
    auto late = child->write(std::vector<std::uint8_t>{'x'});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), ChildProcessError::closed());
    EXPECT_EQ(readAll(*child), "abc");
    auto again = child->readOutput(16);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(child->waitForExit(), 0);
}

TEST(ChildProcessTests, WritingToAGoneChildFailsWithoutSignallingTheApplication) {
    auto child = shell("exit 0");
    EXPECT_EQ(child->waitForExit(), 0);
    std::vector<std::uint8_t> big(1 << 20, 'z');
    auto result = child->write(big);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ChildProcessError::closed());
}

}  // namespace
}  // namespace zorvik::remotefs
