#pragma once
// Runs a check as the unprivileged user "nobody" when the tests run as root, so that permission
// denials happen; as any other user it runs in place. The check's int result comes back.
//
// The thread checker cannot follow a forked child of a threaded process that starts threads of
// its own. Under it, a test that would fork so runs again alone in a fresh process of this
// program (ZORVIK_IN_OWN_PROCESS_UNDER_TSAN at the top of the test); there the check switches the
// whole process to "nobody" and back in place instead of forking.

#include <gtest/gtest.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace zorvik::commands::testing {

inline constexpr const char* ownProcessVariable = "ZORVIK_TEST_IN_OWN_PROCESS";

inline bool threadChecked() {
#if defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

inline bool inOwnProcess() { return std::getenv(ownProcessVariable) != nullptr; }

// Runs the current test alone in a fresh process of this program, with its output; the exit
// status comes back (-1 when it could not run or ended by a signal).
inline int runCurrentTestInOwnProcess() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.starts_with("GTEST_SHARD_INDEX=") || text.starts_with("GTEST_TOTAL_SHARDS=") ||
            text.starts_with("GTEST_FILTER=") || text.starts_with("TSAN_OPTIONS="))
            continue;
        environment.push_back(text);
    }
    environment.push_back(std::string(ownProcessVariable) + "=1");
    // The fresh process forks while it has few threads; its children may start threads.
    const char* options = std::getenv("TSAN_OPTIONS");
    environment.push_back(std::string("TSAN_OPTIONS=") + (options ? options : "") + " die_after_fork=0");
    std::vector<char*> env;
    for (auto& text : environment) env.push_back(text.data());
    env.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filterArgument = filter;
    char* argv[] = {program.data(), filterArgument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Switches every thread of this process to "nobody" (keeping root as the saved user, so the
// switch can be undone), runs the check and switches back.
inline int runAsNobodyInPlace(const std::function<int()>& check) {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    if (count < 0) return 251;
    groups.resize(static_cast<std::size_t>(count));
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 0) != 0 || ::setresuid(65534, 65534, 0) != 0)
        return 250;
    const int result = check();
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 || ::setgroups(groups.size(), groups.data()) != 0)
        std::abort();  // the rest of the program must not run with the wrong rights
    return result;
}

inline int runAsNobody(const std::function<int()>& check) {
    if (::geteuid() != 0) return check();
    if (inOwnProcess()) return runAsNobodyInPlace(check);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(250);
        ::_exit(check());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace zorvik::commands::testing

// At the top of a test that forks a child which starts threads: under the thread checker the
// test runs alone in a fresh process and its result is this test's result.
#define ZORVIK_IN_OWN_PROCESS_UNDER_TSAN()                                                              \
    do {                                                                                                \
        if (::zorvik::commands::testing::threadChecked() && !::zorvik::commands::testing::inOwnProcess()) { \
            EXPECT_EQ(::zorvik::commands::testing::runCurrentTestInOwnProcess(), 0)                      \
                << "the test failed in its own process (its output is above)";                          \
            return;                                                                                     \
        }                                                                                               \
    } while (false)
