#pragma once
// Runs a piece of a test as another, unprivileged user in a child process.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zorvik::localfs::writetests {

inline constexpr uid_t nobodyUser = 65534;
inline constexpr gid_t nobodyGroup = 65534;

// Forks, drops to `uid`/`gid` without supplementary groups, runs `body` and answers its result
// (the child's exit status); -1 when the child could not be run or did not exit normally.
// Only root can change users: callers skip when geteuid() != 0.
inline int runAsUser(uid_t uid, gid_t gid, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
            ::_exit(125);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace zorvik::localfs::writetests
