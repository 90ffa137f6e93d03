#include "Terminal/Emulator/PtyProcess.h"

#include "Terminal/Launch/LaunchSpec.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace zorvik::terminal {

std::string PtyStartError::describe() const { return fmt::format("could not start {}: {}", path, std::strerror(code)); }

namespace {

bool localeIsUTF8(const std::map<std::string, std::string>& env) {
    // The first of LC_ALL, LC_CTYPE and LANG that is set decides, as the C library does.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const auto it = env.find(name);
        if (it == env.end() || it->second.empty()) continue;
        std::string v = it->second;
        for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
    }
    return false;
}

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// The child between fork and exec: only calls that are safe after a fork of a threaded process.
[[noreturn]] void runChild(int errorPipe, const char* executable, char* const* argv, char* const* envp,
                           const char* startFolder, const char* home, bool utf8) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // The C library refuses the two signals it keeps for its threads; an ignored disposition of
    // them would still reach the shell through exec, so those go to the kernel directly.
    struct KernelSigaction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } kernelDefault{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        if (::sigaction(sig, &dfl, nullptr) != 0)
            ::syscall(SYS_rt_sigaction, sig, &kernelDefault, nullptr, sizeof(unsigned long));
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (utf8) {
        struct termios t {};
        if (::tcgetattr(STDIN_FILENO, &t) == 0) {
            t.c_iflag |= IUTF8;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        }
    }
    // Keep only the terminal and the pipe that reports a failed exec (closed by the exec).
    if (errorPipe != 3) {
        ::dup3(errorPipe, 3, O_CLOEXEC);
        errorPipe = 3;
    }
    ::close_range(4, ~0U, 0);
    if ((startFolder[0] == 0 || ::chdir(startFolder) != 0) && (home == nullptr || ::chdir(home) != 0)) {
        if (::chdir("/") != 0) {}
    }
    ::execve(executable, argv, envp);
    const int error = errno;
    if (::write(errorPipe, &error, sizeof error) < 0) {}
    ::_exit(127);
}

int rawStatus(const siginfo_t& info) {
    switch (info.si_code) {
    case CLD_EXITED: return (info.si_status & 0xFF) << 8;
    case CLD_KILLED: return info.si_status & 0x7F;
    case CLD_DUMPED: return (info.si_status & 0x7F) | 0x80;
    default: return 0;
    }
}

}  // namespace

std::expected<std::unique_ptr<PtyProcess>, PtyStartError> PtyProcess::start(const LaunchSpec& spec,
                                                                             const std::filesystem::path& startFolder,
                                                                             PtyWindowSize size) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> args;
    args.push_back(spec.execName);
    args.insert(args.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = spec.environmentStrings();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string folder = startFolder.string();
    const auto homeIt = spec.environment.find("HOME");
    const char* home = homeIt == spec.environment.end() ? nullptr : homeIt->second.c_str();
    const bool utf8 = localeIsUTF8(spec.environment);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return std::unexpected(PtyStartError(errno, spec.executable));
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(std::max(size.rows, 1));
    ws.ws_col = static_cast<unsigned short>(std::max(size.cols, 1));
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        const int error = errno;
        closeQuietly(errorPipe[0]);
        closeQuietly(errorPipe[1]);
        return std::unexpected(PtyStartError(error, spec.executable));
    }
    if (pid == 0) {
        ::close(errorPipe[0]);
        runChild(errorPipe[1], spec.executable.c_str(), argv.data(), envp.data(), folder.c_str(), home, utf8);
    }
    ::close(errorPipe[1]);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const int pidfd = ::pidfd_open(pid, 0);
    auto process = std::unique_ptr<PtyProcess>(new PtyProcess(pid, master, pidfd));

    // The pipe closes with a successful exec; a failed one writes its errno first.
    int childError = 0;
    ssize_t n;
    do n = ::read(errorPipe[0], &childError, sizeof childError);
    while (n < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        if (pidfd >= 0) {
            process->waitExit();
        } else {
            ::waitpid(pid, nullptr, 0);
            process->waitStatus_ = 127 << 8;
        }
        return std::unexpected(PtyStartError(childError, spec.executable));
    }
    if (pidfd < 0) {
        // Without a process file descriptor the end could not be followed: give up the child.
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        process->waitStatus_ = 0;
        return std::unexpected(PtyStartError(error, spec.executable));
    }
    return process;
}

PtyProcess::~PtyProcess() {
    closeQuietly(master_);
    if (!waitStatus_ && pidfd_ >= 0) {
        // The owner ends the process before it lets go; one still running is killed and reaped
        // here so that no zombie stays.
        ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
        reap(true);
    }
    closeQuietly(pidfd_);
}

PtyProcess::ReadStop PtyProcess::readAvailable(std::chrono::nanoseconds budget, const Sink& sink) {
    if (outputEnded_) return ReadStop::endOfOutput;
    const auto start = std::chrono::steady_clock::now();
    readBuffer_.resize(readChunkBytes);
    for (;;) {
        const ssize_t n = ::read(master_, readBuffer_.data(), readBuffer_.size());
        if (n > 0) {
            sink(std::span<const std::uint8_t>(readBuffer_.data(), static_cast<std::size_t>(n)));
            if (std::chrono::steady_clock::now() - start >= budget) return ReadStop::budgetSpent;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadStop::drained;
        // EIO (no writer on the terminal's side any more) or end of file.
        outputEnded_ = true;
        return ReadStop::endOfOutput;
    }
}

bool PtyProcess::outputWaiting() const {
    int waiting = 0;
    return !outputEnded_ && ::ioctl(master_, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool PtyProcess::write(std::span<const std::uint8_t> bytes) {
    pendingInput_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return flushInput();
}

bool PtyProcess::flushInput() {
    std::size_t done = 0;
    while (done < pendingInput_.size()) {
        const ssize_t n = ::write(master_, pendingInput_.data() + done, pendingInput_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        pendingInput_.clear();
        return false;
    }
    pendingInput_.erase(0, done);
    return true;
}

bool PtyProcess::resize(PtyWindowSize size) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(std::max(size.rows, 1));
    ws.ws_col = static_cast<unsigned short>(std::max(size.cols, 1));
    return ::ioctl(master_, TIOCSWINSZ, &ws) == 0;
}

std::optional<int> PtyProcess::reap(bool block) {
    if (waitStatus_) return waitStatus_;
    siginfo_t info {};
    int rc;
    do rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | (block ? 0 : WNOHANG));
    while (rc < 0 && errno == EINTR);
    if (rc < 0 || info.si_pid == 0) return std::nullopt;
    waitStatus_ = rawStatus(info);
    return waitStatus_;
}

std::optional<int> PtyProcess::pollExit() { return reap(false); }

int PtyProcess::waitExit() { return reap(true).value_or(0); }

pid_t PtyProcess::processGroup() const { return running() ? ::getpgid(pid_) : -1; }
pid_t PtyProcess::sessionId() const { return running() ? ::getsid(pid_) : -1; }
pid_t PtyProcess::foregroundGroup() const { return ::tcgetpgrp(master_); }

std::optional<PtyInputMode> PtyProcess::inputMode() const {
    struct termios t {};
    if (::tcgetattr(master_, &t) != 0) return std::nullopt;
    return PtyInputMode{(t.c_lflag & ICANON) != 0, (t.c_lflag & ECHO) != 0};
}

bool PtyProcess::signalGroup(pid_t group, int signal) { return group > 0 && ::killpg(group, signal) == 0; }

}  // namespace zorvik::terminal
