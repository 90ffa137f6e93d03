#include "RemoteFS/Transport/ChildProcess.h"

#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/ForeignText.h"
#include "RemoteFS/Transport/DetachedThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>

namespace zorvik::remotefs {

using filekitcore::OneShot;

std::string ChildProcessError::describe() const {
    switch (kind) {
        case Kind::spawnFailed: return fmt::format("child process could not be started (errno {})", code);
        case Kind::closed: return "child process input closed";
        case Kind::readFailed: return fmt::format("child process output read failed (errno {})", code);
    }
    return "child process error";
}

// Everything the child's threads share with the object; the threads hold it, so it outlives
// the object until standard error has ended and the child is reaped.
struct ChildProcess::Shared {
    std::int32_t pid = 0;
    int input = -1;        // owned by the writer thread once started
    int errorOutput = -1;  // owned by the drain thread

    mutable std::mutex lock;
    std::condition_variable changed;
    // Writer queue: a write (bytes and its relay) or the closing step (no relay).
    struct Job {
        Bytes bytes;
        std::shared_ptr<OneShot<bool>> done;  // none: close standard input
    };
    std::deque<Job> jobs;
    bool inputClosed = false;
    bool writerExit = false;

    Bytes errorRing;
    std::optional<std::int32_t> exitCode;
    bool errorEOF = false;
    std::int64_t errorBytesSeen = 0;
    std::optional<std::int64_t> errorBytesAtFirstOutput;
    std::uint64_t nextToken = 1;
    struct EOFWaiter {
        std::uint64_t token;
        std::shared_ptr<OneShot<bool>> relay;
        std::stop_source timer;
    };
    std::vector<EOFWaiter> errorEOFWaiters;

    void writerLoop();
    void drainLoop();
    void reap();
};

void ChildProcess::Shared::writerLoop() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
    for (;;) {
        Job job;
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return !jobs.empty() || writerExit; });
            if (jobs.empty()) break;
            job = std::move(jobs.front());
            jobs.pop_front();
            if (!job.done) {
                if (!inputClosed) {
                    inputClosed = true;
                    ::close(input);
                    input = -1;
                }
                continue;
            }
            if (inputClosed) {
                job.done->resume(false);
                continue;
            }
        }
        bool ok = true;
        std::size_t written = 0;
        while (written < job.bytes.size()) {
            const ssize_t n = ::write(input, job.bytes.data() + written, job.bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        job.done->resume(ok);
    }
    // Drop a SIGPIPE that a failed write left pending for this thread only.
    timespec zero{};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
    }
}

void ChildProcess::Shared::drainLoop() {
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        const ssize_t n = ::read(errorOutput, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard guard(lock);
        errorRing.insert(errorRing.end(), buffer.begin(), buffer.begin() + n);
        errorBytesSeen += n;
        const auto limit = static_cast<std::size_t>(RemoteFSLimits::maxStderrBytes);
        if (errorRing.size() > limit)
            errorRing.erase(errorRing.begin(), errorRing.begin() + static_cast<std::ptrdiff_t>(errorRing.size() - limit));
    }
    ::close(errorOutput);
    std::vector<EOFWaiter> waiters;
    {
        std::lock_guard guard(lock);
        errorEOF = true;
        waiters.swap(errorEOFWaiters);
    }
    for (auto& w : waiters) {
        w.relay->resume(true);
        w.timer.request_stop();
    }
}

void ChildProcess::Shared::reap() {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    std::int32_t code = -1;
    if (result == pid) {
        if (WIFSIGNALED(status))
            code = 128 + WTERMSIG(status);
        else if (WIFEXITED(status))
            code = WEXITSTATUS(status);
    }
    std::lock_guard guard(lock);
    exitCode = code;
    changed.notify_all();
}

namespace {

constexpr int pipeBytes = 1 << 20;  // the system's default ceiling for unprivileged processes

void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

}  // namespace

std::expected<std::shared_ptr<ChildProcess>, ChildProcessError> ChildProcess::start(
    const std::string& executable, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(ChildProcessError::spawnFailed(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int e = errno;
        closeAll({in[0], in[1]});
        return std::unexpected(ChildProcessError::spawnFailed(e));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        closeAll({in[0], in[1], out[0], out[1]});
        return std::unexpected(ChildProcessError::spawnFailed(e));
    }

    // Larger pipes for the two data directions: a server answering a read of 255 KiB would
    // otherwise fill the standard 64 KiB pipe four times per answer and wait on our reader each
    // time. Best effort: an unprivileged process may be held to a smaller size.
    for (int fd : {in[1], out[0]}) ::fcntl(fd, F_SETPIPE_SZ, pipeBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);

    std::vector<std::string> argStrings;
    argStrings.reserve(arguments.size() + 1);
    argStrings.push_back(executable);
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;  // std::map: sorted by name
    for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeAll({in[0], out[1], err[1]});
    if (result != 0) {
        closeAll({in[1], out[0], err[0]});
        return std::unexpected(ChildProcessError::spawnFailed(result));
    }

    auto shared = std::make_shared<Shared>();
    shared->pid = pid;
    shared->input = in[1];
    shared->errorOutput = err[0];
    startDetachedThread("zorvik.child.w", [shared] { shared->writerLoop(); });
    startDetachedThread("zorvik.child.e", [shared] { shared->drainLoop(); });
    startDetachedThread("zorvik.child.x", [shared] { shared->reap(); });
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, out[0], std::move(shared)));
}

ChildProcess::ChildProcess(std::int32_t pid, int output, std::shared_ptr<Shared> shared)
    : processID_(pid), output_(output), shared_(std::move(shared)) {}

ChildProcess::~ChildProcess() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->jobs.push_back({});  // closes standard input after what is queued
        shared_->writerExit = true;
        shared_->changed.notify_all();
    }
    ::close(output_);
}

std::expected<void, ChildProcessError> ChildProcess::write(std::span<const std::uint8_t> bytes) {
    auto done = std::make_shared<OneShot<bool>>();
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->inputClosed) return std::unexpected(ChildProcessError::closed());
        if (bytes.empty()) return {};
        shared_->jobs.push_back({Bytes(bytes.begin(), bytes.end()), done});
        shared_->changed.notify_all();
    }
    if (!done->wait()) return std::unexpected(ChildProcessError::closed());
    return {};
}

void ChildProcess::closeInput() {
    std::lock_guard guard(shared_->lock);
    shared_->jobs.push_back({});
    shared_->changed.notify_all();
}

std::expected<std::optional<ChildProcess::Bytes>, ChildProcessError> ChildProcess::readOutput(std::size_t maxBytes) {
    Bytes buffer(maxBytes);
    for (;;) {
        const ssize_t n = ::read(output_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(ChildProcessError::readFailed(errno));
        if (n == 0) return std::optional<Bytes>();
        buffer.resize(static_cast<std::size_t>(n));
        std::lock_guard guard(shared_->lock);
        if (!shared_->errorBytesAtFirstOutput) shared_->errorBytesAtFirstOutput = shared_->errorBytesSeen;
        return std::optional<Bytes>(std::move(buffer));
    }
}

std::int32_t ChildProcess::waitForExit() {
    std::unique_lock guard(shared_->lock);
    shared_->changed.wait(guard, [&] { return shared_->exitCode.has_value(); });
    return *shared_->exitCode;
}

std::optional<std::int32_t> ChildProcess::exitCode() const {
    std::lock_guard guard(shared_->lock);
    return shared_->exitCode;
}

bool ChildProcess::waitForErrorEOF(filekitcore::ClockDuration timeout, filekitcore::Clock& clock) {
    auto relay = std::make_shared<OneShot<bool>>();
    std::stop_source timer;
    std::uint64_t token = 0;
    const auto deadline = clock.now() + timeout;
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->errorEOF) return true;
        token = shared_->nextToken++;
        shared_->errorEOFWaiters.push_back({token, relay, timer});
    }
    if (clock.sleepUntil(deadline, timer.get_token())) {
        bool mine = false;
        {
            std::lock_guard guard(shared_->lock);
            auto& list = shared_->errorEOFWaiters;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (it->token == token) {
                    list.erase(it);
                    mine = true;
                    break;
                }
            }
        }
        if (mine) relay->resume(false);
    }
    return relay->wait();
}

std::int64_t ChildProcess::errorBytesSeen() const {
    std::lock_guard guard(shared_->lock);
    return shared_->errorBytesSeen;
}

std::vector<std::string> ChildProcess::lines(std::string_view bytes) {
    const std::string text = filekitcore::unicode::withReplacementCharacters(bytes);
    std::vector<std::string> result;
    std::size_t start = 0;
    auto piece = [&](std::size_t end) {
        if (end > start) {
            std::string shown = ForeignText::shown(std::string_view(text).substr(start, end - start),
                                                   RemoteFSLimits::maxStderrBytes);
            if (!shown.empty()) result.push_back(std::move(shown));
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            breakLength = 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLength = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLength = 3;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        piece(i);
        i += breakLength;
        start = i;
    }
    piece(text.size());
    return result;
}

std::string ChildProcess::tail(const std::vector<std::string>& lines) {
    const auto keep = static_cast<std::size_t>(RemoteFSLimits::maxStderrTailLines);
    const std::size_t first = lines.size() > keep ? lines.size() - keep : 0;
    std::string joined;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

ChildProcess::StderrSplit ChildProcess::stderrSplit() const {
    Bytes ring;
    std::int64_t seen = 0;
    std::optional<std::int64_t> atFirstOutput;
    {
        std::lock_guard guard(shared_->lock);
        ring = shared_->errorRing;
        seen = shared_->errorBytesSeen;
        atFirstOutput = shared_->errorBytesAtFirstOutput;
    }
    const auto view = [&](std::size_t from, std::size_t to) {
        return std::string_view(reinterpret_cast<const char*>(ring.data()) + from, to - from);
    };
    if (!atFirstOutput) return {lines(view(0, ring.size())), {}};
    const std::int64_t ringStart = seen - static_cast<std::int64_t>(ring.size());
    const auto split = static_cast<std::size_t>(
        std::clamp<std::int64_t>(*atFirstOutput - ringStart, 0, static_cast<std::int64_t>(ring.size())));
    return {lines(view(0, split)), lines(view(split, ring.size()))};
}

std::string ChildProcess::stderrTail() const {
    Bytes ring;
    {
        std::lock_guard guard(shared_->lock);
        ring = shared_->errorRing;
    }
    return tail(lines(std::string_view(reinterpret_cast<const char*>(ring.data()), ring.size())));
}

}  // namespace zorvik::remotefs
