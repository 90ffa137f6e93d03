#include "Zvik/ZvikLaunch.h"

#include "Platform/InstanceSocket/InstanceClient.h"
#include "Platform/InstanceSocket/InstanceFrame.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace zorvik::zvik {

namespace {

bool nobodyListens(int code) { return code == ENOENT || code == ECONNREFUSED; }

std::string reasonOf(int code) { return std::strerror(code); }

// Starts the program detached from zvik's terminal and session; its pid, or the errno.
std::expected<pid_t, int> startDetached(const std::string& program) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // zvik ignores SIGPIPE for its own output; the application starts with the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return std::unexpected(rc);
    return pid;
}

}  // namespace

std::optional<std::string> openWithApplication(const std::vector<std::string>& urls,
                                               const std::function<std::string()>& application,
                                               const platform::EnvLookup& env) {
    const auto socket = platform::instanceSocketPath(env);
    if (!socket) return socket.error().kind == platform::FoldersError::Kind::system ? reasonOf(socket.error().code)
                                                                                    : reasonOf(EACCES);
    const auto frame = platform::encodeInstanceRequest(urls);
    if (!frame) return reasonOf(EMSGSIZE);

    auto sent = platform::sendInstanceRequest(*socket, *frame);
    if (sent) return std::nullopt;
    if (!nobodyListens(sent.error())) return reasonOf(sent.error());

    std::string prefix = application();
    if (prefix == "/") prefix.clear();
    const auto child = startDetached(prefix + "/bin/zorvik");
    if (!child) return reasonOf(child.error());

    bool childRunning = true;
    for (;;) {
        std::this_thread::sleep_for(launchPollInterval);
        sent = platform::sendInstanceRequest(*socket, *frame);
        if (sent) return std::nullopt;
        if (!nobodyListens(sent.error())) return reasonOf(sent.error());
        if (!childRunning) continue;
        int status = 0;
        const pid_t done = ::waitpid(*child, &status, WNOHANG);
        if (done == *child) {
            childRunning = false;
            // A start that hands its request on to another instance ends with 0: keep asking.
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return reasonOf(sent.error());
        } else if (done < 0) {
            childRunning = false;
        }
    }
}

}  // namespace zorvik::zvik
