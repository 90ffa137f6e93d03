#include "Terminal/Follow/CwdProbe.h"
#include "Terminal/Follow/ShellState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zorvik::terminal;
using zorvik::filekitcore::FSPath;

namespace ZORVIK_UNITY_ID {

TEST(ShellState, EndedFromAWaitStatus) {
    struct Row {
        std::int32_t status;
        ShellState state;
    };
    const Row rows[] = {
        {0, ShellState::exited(0)},          {256, ShellState::exited(1)},
        {255 << 8, ShellState::exited(255)}, {9, ShellState::signalled(9)},
        {0x7f, ShellState::exited(std::nullopt)},  // stopped
        {0x137f, ShellState::exited(std::nullopt)},
        {0x80 | 11, ShellState::signalled(11)},  // with a core dump
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(ShellState::endedWaitStatus(row.status), row.state);
    }
    EXPECT_EQ(ShellState::endedExitCode(std::nullopt), ShellState::exited(std::nullopt));
    EXPECT_EQ(ShellState::endedExitCode(3), ShellState::exited(3));
}

TEST(ShellState, CasesAndEquality) {
    const std::vector<ShellState> all = {
        ShellState::starting(),        ShellState::running(42),      ShellState::exited(std::nullopt),
        ShellState::exited(0),         ShellState::signalled(9),     ShellState::failed(ENOENT, "/bin/zsh"),
        ShellState::failed(EACCES, "/bin/zsh"),
    };
    const bool running[] = {false, true, false, false, false, false, false};
    const bool terminal[] = {false, false, true, true, true, true, true};
    std::unordered_set<ShellState> distinct;
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].isRunning(), running[i]);
        EXPECT_EQ(all[i].isTerminal(), terminal[i]);
        distinct.insert(all[i]);
        for (std::size_t j = 0; j < all.size(); ++j) EXPECT_EQ(all[i] == all[j], i == j);
    }
    EXPECT_EQ(distinct.size(), all.size());
    EXPECT_TRUE(distinct.contains(ShellState::exited(0)));
    EXPECT_NE(ShellState::running(1), ShellState::running(2));
}

// A child that waits on a pipe in `folder` until the pipe is closed.
struct WaitingChild {
    pid_t pid = -1;
    int input = -1;

    explicit WaitingChild(const std::filesystem::path& folder) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const char* argv[] = {"/bin/cat", nullptr};
        char* const environment[] = {nullptr};
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environment) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input = fds[1];
    }
    // Ends the child and reaps it.
    void end() {
        if (input >= 0) ::close(std::exchange(input, -1));
        if (pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    ~WaitingChild() { end(); }
};

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-cwdprobe-XXXXXX").string();
        path = std::filesystem::canonical(::mkdtemp(pattern.data()));
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

TEST(CwdProbe, FolderOfARealChildThenNoneAfterTheFolderWentAndTheChildEnded) {
    TempFolder temp;
    const auto folder = temp.path / "shell folder";
    std::filesystem::create_directory(folder);
    WaitingChild child(folder);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(CwdProbe::currentDirectory(child.pid), FSPath::local(folder.string()));
    EXPECT_EQ(CwdProbe::currentDirectory(::getpid()), FSPath::local(std::filesystem::current_path().string()));

    std::filesystem::remove(folder);
    EXPECT_EQ(CwdProbe::currentDirectory(child.pid), std::nullopt) << "the folder was removed";
    const pid_t gone = child.pid;
    child.end();
    EXPECT_EQ(CwdProbe::currentDirectory(gone), std::nullopt) << "the process ended";
    EXPECT_EQ(CwdProbe::currentDirectory(0), std::nullopt);
    EXPECT_EQ(CwdProbe::currentDirectory(-5), std::nullopt);
}

constexpr const char* targetVariable = "ZORVIK_CWD_PROBE_TARGET";
constexpr const char* verdictVariable = "ZORVIK_CWD_PROBE_VERDICT";

uid_t ownerOf(pid_t pid) {
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return static_cast<uid_t>(-1);
    return info.st_uid;
}

TEST(CwdProbe, AnotherUsersProcessGivesNone) {
    if (const char* target = std::getenv(targetVariable)) {
        // The unprivileged run started below: it probes the test process that started it.
        const auto found = CwdProbe::currentDirectory(std::atoi(target));
        std::ofstream(std::getenv(verdictVariable)) << (found ? "found" : "none");
        EXPECT_EQ(found, std::nullopt);
        return;
    }
    if (::geteuid() != 0) {
        if (ownerOf(1) == ::geteuid()) GTEST_SKIP() << "no process of another user to probe";
        EXPECT_EQ(CwdProbe::currentDirectory(1), std::nullopt);
        return;
    }
    const char* setpriv = "/usr/bin/setpriv";
    ASSERT_EQ(::access(setpriv, X_OK), 0) << "running as root without setpriv (util-linux): cannot drop privileges";
    TempFolder temp;
    ::chmod(temp.path.c_str(), 0777);
    const auto verdict = temp.path / "verdict";
    std::vector<std::string> variables = {std::string(targetVariable) + "=" + std::to_string(::getpid()),
                                          std::string(verdictVariable) + "=" + verdict.string()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("GTEST_TOTAL_SHARDS=") && !entry.starts_with("GTEST_SHARD_INDEX=")) variables.emplace_back(entry);
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    char self[4096];
    const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const char* argv[] = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self,
                          "--gtest_filter=CwdProbe.AnotherUsersProcessGivesNone", nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, setpriv, nullptr, nullptr, const_cast<char* const*>(argv), environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string answer;
    std::ifstream(verdict) >> answer;
    EXPECT_EQ(answer, "none") << "the unprivileged run did not probe";
}

}  // namespace ZORVIK_UNITY_ID
