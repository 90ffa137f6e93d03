#pragma once
// Small helpers shared by the benchmark programs: wall-clock timing of a function and of
// an outside command, a ratio line, files of incompressible bytes and a scratch folder of the
// program's own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

extern char** environ;

namespace zorvik::bench {

// Whether the caller started this program with `signal` ignored (nohup: the hang-up). Every
// benchmark program hands such signals on to what it runs with their default disposition instead
// (helpers/InheritedSignals.cpp) and lives through them itself.
bool signalIgnoredByCaller(int signal);

// Waits for the child `pid` to end, at most `patience`; then ends it with SIGKILL and reaps it.
// Returns its wait status, or -1 when it could not be reaped. A child that ignores or outlives
// the signal it was asked to end by cannot hold the benchmark up.
inline int reapWithin(pid_t pid, std::chrono::milliseconds patience) {
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return status;
        if (ended < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        ::usleep(2000);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// Asks the child `pid` to end by `signal`, and reaps it within `patience` (SIGKILL after it).
inline int endChild(pid_t pid, int signal, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    if (pid <= 0) return -1;
    ::kill(pid, signal);
    return reapWithin(pid, patience);
}

template <class F>
double secondsOf(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command (output discarded) and returns its wall time, or a negative value
// when it failed or is not installed.
inline double secondsOfCommand(const std::string& command) {
    double seconds = 0;
    int status = 0;
    seconds = secondsOf([&] { status = std::system((command + " >/dev/null 2>&1").c_str()); });
    return status == 0 ? seconds : -1.0;
}

// Runs `command` through the shell with its output discarded: wall time and peak memory (KiB),
// or a negative time when it failed. Exit status 1 counts as success: rsync and diff answer 1
// when they find differences.
inline std::pair<double, long> measuredCommand(const std::string& command) {
    const std::string full = command + " >/dev/null 2>&1";
    const char* argv[] = {"sh", "-c", full.c_str(), nullptr};
    pid_t pid = 0;
    long peak = 0;
    int status = -1;
    const double seconds = secondsOf([&] {
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) peak = usage.ru_maxrss;
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {-1.0, 0};
    return {seconds, peak};
}

// How a peer tool's exit codes read: the codes of a complete run (diff's 1 says it found
// differences) and those of a run that finished but skipped what it could not read.
struct PeerCodes {
    std::vector<int> complete;
    std::vector<int> partial;
};
// diff: 0 same, 1 different; 2 trouble, such as an unreadable folder (the rest was compared).
inline PeerCodes diffCodes() { return {{0, 1}, {2}}; }
// rsync: 0; 23 a partial transfer because of an error (an unreadable folder), 24 files that
// vanished while it ran. Every other code (2 a protocol fault among them) is a failure.
inline PeerCodes rsyncCodes() { return {{0}, {23, 24}}; }

// A peer tool's run: its time and peak memory, and its exit code read as the tool means it.
struct PeerRun {
    enum class Outcome { complete, partial, failed, missing };
    double seconds = -1;
    long peakKiB = 0;
    int exitCode = -1;  // -1: it did not start, or a signal ended it
    Outcome outcome = Outcome::failed;
};

// Runs `command` through the shell, its output discarded, and reads its exit code by `codes`;
// 127 (the shell found no such program) is a missing tool.
inline PeerRun peerCommand(const std::string& command, const PeerCodes& codes) {
    const std::string full = command + " >/dev/null 2>&1";
    const char* argv[] = {"sh", "-c", full.c_str(), nullptr};
    pid_t pid = 0;
    int status = -1;
    PeerRun run;
    const double seconds = secondsOf([&] {
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) run.peakKiB = usage.ru_maxrss;
    });
    if (!WIFEXITED(status)) return run;
    run.exitCode = WEXITSTATUS(status);
    const auto among = [&](const std::vector<int>& list) {
        return std::find(list.begin(), list.end(), run.exitCode) != list.end();
    };
    if (among(codes.complete)) {
        run.outcome = PeerRun::Outcome::complete;
    } else if (among(codes.partial)) {
        run.outcome = PeerRun::Outcome::partial;
    } else {
        run.outcome = run.exitCode == 127 ? PeerRun::Outcome::missing : PeerRun::Outcome::failed;
    }
    if (run.outcome == PeerRun::Outcome::complete || run.outcome == PeerRun::Outcome::partial) run.seconds = seconds;
    return run;
}

// Our time against a peer's run, saying what the peer's exit code meant.
inline void reportPeer(const char* what, double ours, const char* reference, const PeerRun& peer) {
    switch (peer.outcome) {
        case PeerRun::Outcome::complete:
            std::printf("%-40s %8.3f s   %s %8.3f s   ratio %.2fx\n", what, ours, reference, peer.seconds,
                        peer.seconds > 0 ? ours / peer.seconds : 0.0);
            return;
        case PeerRun::Outcome::partial:
            std::printf("%-40s %8.3f s   %s %8.3f s   ratio %.2fx   (%s skipped what it could not read: exit %d)\n",
                        what, ours, reference, peer.seconds, peer.seconds > 0 ? ours / peer.seconds : 0.0, reference,
                        peer.exitCode);
            return;
        case PeerRun::Outcome::missing:
            std::printf("%-40s %8.3f s   (%s not installed)\n", what, ours, reference);
            return;
        case PeerRun::Outcome::failed:
            if (peer.exitCode < 0) {
                std::printf("%-40s %8.3f s   (%s did not run to its end)\n", what, ours, reference);
            } else {
                std::printf("%-40s %8.3f s   (%s failed: exit %d)\n", what, ours, reference, peer.exitCode);
            }
            return;
    }
}

// The regular files under `folder`, at any depth; what cannot be read is not counted.
inline std::size_t countFiles(const std::filesystem::path& folder) {
    std::size_t count = 0;
    std::error_code failed;
    for (std::filesystem::recursive_directory_iterator it(
             folder, std::filesystem::directory_options::skip_permission_denied, failed), end;
         !failed && it != end; it.increment(failed)) {
        std::error_code kind;
        if (it->is_regular_file(kind)) ++count;
    }
    return count;
}

// A count with a comma between thousands, as the labels print it: 100,000.
inline std::string thousands(std::size_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// A file of `bytes` pseudo-random bytes from `seed`, which nothing compresses; false on failure.
inline bool writeRandomFile(const std::filesystem::path& path, std::size_t bytes, std::uint64_t seed) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<unsigned char> block(std::min<std::size_t>(bytes, 1 << 20));
    std::uint64_t x = 0x9E3779B97F4A7C15ULL ^ seed;
    for (std::size_t done = 0; done < bytes; done += block.size()) {
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        const std::size_t n = std::min(block.size(), bytes - done);
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

// Our time against the peer's; a negative time of ours is a run that did not finish and gets no
// figure.
// A run's seconds as printed beside a row: the figure, or what stands for a run without one (a
// negative figure: ours did not finish, or the peer could not run).
inline std::string secondsOr(double seconds, const char* otherwise) {
    if (seconds < 0) return otherwise;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

inline void reportRatio(const char* what, double ours, const char* reference, double theirs) {
    if (ours < 0) {
        std::printf("%-40s did not finish\n", what);
        return;
    }
    if (theirs <= 0) {
        std::printf("%-40s %8.3f s   (%s unavailable)\n", what, ours, reference);
        return;
    }
    std::printf("%-40s %8.3f s   %s %8.3f s   ratio %.2fx\n", what, ours, reference, theirs, ours / theirs);
}

// The ratio of paired runs (ours[i] against theirs[i], run one after the other, so that both meet
// the same state of the machine): the median ratio with the least and the greatest, over the
// pairs in which both ran.
inline void reportPairedRatios(const char* what, const std::vector<double>& ours, const char* reference,
                               const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (ours[i] >= 0 && theirs[i] > 0) ratios.push_back(ours[i] / theirs[i]);
    if (ratios.empty()) {
        std::printf("%-40s (%s unavailable)\n", what, reference);
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("%-40s against %s: median ratio %.2fx of %zu paired runs (min %.2fx, max %.2fx)\n", what, reference,
                median, n, ratios.front(), ratios.back());
}

// The mkdtemp pattern of a new folder of this run's own under the temporary folder ($TMPDIR or
// /tmp): <temporary folder>/zorvik-<tag>-XXXXXX.
inline std::string scratchPattern(const std::string& tag) {
    std::error_code failed;
    std::filesystem::path base = std::filesystem::temp_directory_path(failed);
    if (failed) base = "/tmp";
    return (base / ("zorvik-" + tag + "-XXXXXX")).string();
}

// A new folder of this run's own under the temporary folder ($TMPDIR or /tmp), named
// zorvik-<tag>-XXXXXX, removed with everything in it when the object goes; or the folder the
// caller gave (`given`, made when missing), which stays. `path()` is empty when it could not be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag, const char* given = nullptr) {
        if (given) {
            std::error_code failed;
            std::filesystem::create_directories(given, failed);
            if (!failed) path_ = given;
            return;
        }
        std::string pattern = scratchPattern(tag);
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            owned_ = true;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (owned_) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    explicit operator bool() const { return !path_.empty(); }

    // Removes the folder when an interrupt, a hang-up or a termination ends the program too; the
    // signal then ends it as before. A signal that the caller had ignored stays without effect.
    // For one folder per program.
    void removeOnSignal() const {
        static char folder[4096];
        if (!owned_ || path_.native().size() >= sizeof folder) return;
        std::strcpy(folder, path_.c_str());
        struct sigaction action {};
        action.sa_handler = [](int signal) {
            // Only calls that are safe in a signal handler: rm in a child of its own.
            const pid_t child = ::fork();
            if (child == 0) {
                ::execl("/bin/rm", "rm", "-rf", "--", folder, static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (child > 0) ::waitpid(child, nullptr, 0);
            ::signal(signal, SIG_DFL);
            ::raise(signal);
        };
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            if (!signalIgnoredByCaller(signal)) ::sigaction(signal, &action, nullptr);
    }

private:
    std::filesystem::path path_;
    bool owned_ = false;
};

}  // namespace zorvik::bench
