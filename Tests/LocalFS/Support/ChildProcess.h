#pragma once
// Runs a piece of a test in a child process, so that a crash or a hang there fails the test
// instead of taking the whole test program down or holding it for ever.

#include "Support/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace zorvik::localfs::writetests {

struct ChildOutcome {
    bool exited = false;    // ended through _exit; `code` holds its status
    int code = -1;
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool timedOut = false;  // still running at the limit: killed by the watchdog
};

// Forks, runs `body` in the child and ends the child with its answer. The parent waits for the
// child's end at most `limit` (on a process descriptor, not by sleeping), then kills it.
inline ChildOutcome runInChild(const std::function<int()>& body,
                               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ChildOutcome outcome;
    pid_t pid = ::fork();
    if (pid < 0) return outcome;
    if (pid == 0) {
        const int code = body();
        std::fflush(nullptr);  // what the child printed (test failures) is not lost
        ::_exit(code);
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd ready {pidfd, POLLIN, 0};
        int n;
        do {
            n = ::poll(&ready, 1, static_cast<int>(limit.count()));
        } while (n < 0 && errno == EINTR);
        ::close(pidfd);
        if (n == 0) {
            outcome.timedOut = true;
            ::kill(pid, SIGKILL);
        }
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return outcome;
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

// This process's environment for a run of one test of this program in a child, with `extra` added
// ("NAME=value"): without the run's shard, which would not hold the one test the filter names.
inline std::vector<std::string> environmentForOneTest(std::vector<std::string> extra) {
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("GTEST_TOTAL_SHARDS=") && !entry.starts_with("GTEST_SHARD_INDEX=")) extra.emplace_back(entry);
    }
    return extra;
}

// Runs the current test again in a fresh process of this test program (without the threads and
// pools of earlier tests, in a mount namespace of its own where the program enters one), under a
// watchdog of `limit`: there `body` runs; here its outcome becomes the test's. A test that hangs
// there fails here instead of holding the run. `extra` ("NAME=value") is added to the child's
// environment, ahead of what it inherits.
inline void runInFreshProcess(const std::function<void()>& body, std::chrono::milliseconds limit,
                              const std::vector<std::string>& extra = {}) {
    constexpr const char* childMark = "ZORVIK_FRESH_TEST_CHILD";
    if (const char* resultFile = std::getenv(childMark)) {
        body();
        if (::testing::Test::IsSkipped()) {
            if (FILE* f = std::fopen(resultFile, "w")) std::fclose(f);  // "skipped"
        }
        return;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char resultPattern[] = "/tmp/zorvik-fresh-XXXXXX";
    const int resultFD = ::mkstemp(resultPattern);
    ASSERT_GE(resultFD, 0);
    ::close(resultFD);
    ::unlink(resultPattern);  // appears again only when the child skipped
    std::vector<std::string> ownVariables = extra;
    ownVariables.push_back(std::string(childMark) + "=" + resultPattern);
    std::vector<std::string> variables = environmentForOneTest(std::move(ownVariables));
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    auto outcome = runInChild([&] {
        ::execve(self, argv, environment.data());
        return 127;
    }, limit);
    const bool skipped = ::access(resultPattern, F_OK) == 0;
    ::unlink(resultPattern);
    ASSERT_FALSE(outcome.timedOut) << "the test hung in its own process and was killed";
    if (skipped) GTEST_SKIP() << "skipped in its own process (the reason is printed above)";
    EXPECT_TRUE(outcome.exited && outcome.code == 0)
        << "the test failed in its own process (exit " << outcome.code << ", signal " << outcome.signal << ")";
}

// Ends the calling process at once, as a power cut or a kill -9 would.
[[noreturn]] inline void dieNow() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

}  // namespace zorvik::localfs::writetests
