#pragma once
// Runs a check as the unprivileged user "nobody" when the tests run as root, so that permission
// denials happen; as any other user it runs in place. The check's int result comes back.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zorvik::commands::testing {

// The thread checker cannot follow a forked child that starts threads of its own: checks whose
// work runs on threads are skipped under it when they would fork.
inline bool forkedThreadsUnchecked() {
#if defined(__SANITIZE_THREAD__)
    return ::geteuid() == 0;
#else
    return false;
#endif
}

inline int runAsNobody(const std::function<int()>& check) {
    if (::geteuid() != 0) return check();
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
