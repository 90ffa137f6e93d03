#pragma once
// A program under a pseudo-terminal for one test: started with forkpty and an exact
// environment (nothing inherited), typed into, read with a deadline, and its output fed
// through an IntegrationParser. The child is ended and reaped when the value goes.
//
//   PtyShell shell = PtyShell::start({.program = "/usr/bin/zsh", .argv0 = "-zsh", ...});
//   shell.type("true\r");
//   ASSERT_TRUE(shell.waitFor([](const auto& e) { return e.is<IntegrationEvent::PromptMarked>(); }));
// Header only; links against the Terminal module for the parser.

#include "Terminal/Launch/SessionMark.h"
#include "Terminal/Messages/IntegrationParser.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::terminal::test {

class PtyShell {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds defaultWait{20};

    struct Options {
        std::string program;                             // absolute path
        std::string argv0;                               // the process name
        std::vector<std::string> args = {};              // after argv0
        std::map<std::string, std::string> environment = {};  // the whole environment
        std::string directory = "/";                     // the child's working folder
        std::optional<SessionMark> mark = std::nullopt;  // the parser's mark
        unsigned short rows = 24, columns = 200;
    };

    static PtyShell start(const Options& options) {
        PtyShell shell(options.mark);
        // Everything the child needs is made before the fork: after it, only exec-safe calls.
        std::vector<std::string> argvText{options.argv0};
        argvText.insert(argvText.end(), options.args.begin(), options.args.end());
        std::vector<char*> argv;
        for (auto& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (const auto& [k, v] : options.environment) envText.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        winsize size{};
        size.ws_row = options.rows;
        size.ws_col = options.columns;
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
            // The test program may block signals in its threads; the shell gets a clean set.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::execve(options.program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid > 0) {
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            shell.master_ = master;
            shell.pid_ = pid;
        }
        return shell;
    }

    PtyShell(PtyShell&& other) noexcept
        : parser_(std::move(other.parser_)), master_(std::exchange(other.master_, -1)),
          pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)), events_(std::move(other.events_)),
          exitStatus_(other.exitStatus_) {}
    PtyShell& operator=(PtyShell&&) = delete;
    PtyShell(const PtyShell&) = delete;
    ~PtyShell() { stop(); }

    bool started() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }

    // Writes all of `bytes` to the terminal (as typed keys).
    bool type(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads what is there, waiting up to `wait` for the first bytes; false at the end of output.
    bool pump(std::chrono::milliseconds wait) {
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
        if (ready < 0) return errno == EINTR;
        if (ready == 0) return true;
        char buffer[65536];
        bool any = false;
        while (true) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                any = true;
                const std::string_view chunk(buffer, static_cast<std::size_t>(n));
                output_.append(chunk);
                for (auto& e : parser_.feed(chunk)) events_.push_back(std::move(e));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            return any;  // EIO: the child side is closed
        }
    }

    // Reads until `done` holds, at most `limit`; the result of the last test.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = defaultWait) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return done();
            if (!pump(std::min(left, std::chrono::milliseconds(200))) && !done()) {
                // The output ended: no more can come.
                return done();
            }
        }
        return true;
    }

    // Waits for an event from index `from` on that matches; its index, or none.
    std::optional<std::size_t> waitFor(const std::function<bool(const IntegrationEvent&)>& match,
                                       std::size_t from = 0, std::chrono::milliseconds limit = defaultWait) {
        std::optional<std::size_t> found;
        waitUntil(
            [&] {
                for (std::size_t i = from; i < events_.size(); ++i)
                    if (match(events_[i])) {
                        found = i;
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }
    template <class T>
    std::optional<std::size_t> waitFor(std::size_t from = 0, std::chrono::milliseconds limit = defaultWait) {
        return waitFor([](const IntegrationEvent& e) { return e.is<T>(); }, from, limit);
    }

    // Waits until the raw output from byte `from` on holds `text`.
    bool waitForText(std::string_view text, std::size_t from = 0, std::chrono::milliseconds limit = defaultWait) {
        return waitUntil([&] { return output_.find(text, std::min(from, output_.size())) != std::string::npos; },
                         limit);
    }

    const std::string& output() const { return output_; }
    const std::vector<IntegrationEvent>& events() const { return events_; }
    std::size_t droppedPrivateCount() const { return parser_.droppedPrivateCount(); }

    // Hangs up as a closed terminal window does (SIGHUP, then the terminal's side closed, so that
    // a shell that goes on waiting for keys reads the end), kills after a grace period and reaps
    // the child; its wait status. An interactive bash that gets SIGHUP while it waits for keys may
    // stay until its terminal goes.
    std::optional<int> stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGHUP);
            if (master_ >= 0) {
                ::close(master_);
                master_ = -1;
            }
            int status = 0;
            // The child's end wakes the wait (a process descriptor), the grace period at the latest.
            const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
            const auto end = Clock::now() + std::chrono::seconds(5);
            pid_t done = 0;
            while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < end) {
                pollfd p{ended, POLLIN, 0};
                ::poll(&p, ended >= 0 ? 1 : 0, ended >= 0 ? 5000 : 10);
            }
            if (ended >= 0) ::close(ended);
            if (done == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            exitStatus_ = status;
            pid_ = -1;
        }
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
        return exitStatus_;
    }

private:
    explicit PtyShell(const std::optional<SessionMark>& mark) : parser_(mark) {}

    IntegrationParser parser_;
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
    std::vector<IntegrationEvent> events_;
    std::optional<int> exitStatus_;
};

}  // namespace zorvik::terminal::test
