#pragma once
// Runs a program as a child process with its standard output in a pipe, for tests that stop a
// launch of its own at a chosen point or read what it reports.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zorvik::testsupport {

// Starts `args` (the program's path first) and reads its standard output: up to the first line
// feed when `killAtFirstLine`, after which the child is killed with SIGKILL, else until it closes
// it; gives up after two minutes without output. The child is reaped; its wait status goes to
// `status` when given. Answers what was read.
inline std::string childOutput(std::vector<std::string> args, bool killAtFirstLine, int* status = nullptr) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    pollfd ready{out[0], POLLIN, 0};
    while (!(killAtFirstLine && text.find('\n') != std::string::npos) && ::poll(&ready, 1, 120'000) == 1) {
        const ssize_t n = ::read(out[0], buffer, killAtFirstLine ? 1 : sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (killAtFirstLine) ::kill(child, SIGKILL);
    int reaped = 0;
    ::waitpid(child, &reaped, 0);
    if (status) *status = reaped;
    return text;
}

}  // namespace zorvik::testsupport
