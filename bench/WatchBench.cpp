// Folder watching: how soon a touched file is noticed, and what watching costs while a deep
// subtree below the folder is busy.
//
//   WatchBench [folder]   (default: a fresh folder below $TMPDIR or /tmp)

#include "Platform/HeapPolicy.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/Watching/EventStreamWatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <memory>
#include <vector>

using namespace zorvik;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::futimens(fd, nullptr);
        ::close(fd);
    }
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double millis(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
    double median, p95, max;
};
Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[static_cast<std::size_t>(q * (values.size() - 1))]; };
    return {at(0.5), at(0.95), values.back()};
}

// Latency from a touch to the notice: after a quiet spell (reported at once) and while the
// coalescing latency of an earlier notice still runs (reported when it ends).
void measureLatency(const std::string& folder) {
    localfs::EventStreamWatcher watcher(filekitcore::FSPath::local(folder), localfs::EventStreamWatcher::defaultLatency,
                                        std::nullopt);
    watcher.start();
    watcher.waitUntilArmed(10s);
    constexpr int rounds = 30;
    std::vector<double> quiet, within;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(120ms);  // longer than the latency: the next change is the first
        const auto t0 = Steady::now();
        touch(folder + "/touched");
        watcher.changes().next();
        const auto t1 = Steady::now();
        quiet.push_back(millis(t1 - t0));

        std::this_thread::sleep_for(10ms);  // inside the latency that the notice opened
        const auto t2 = Steady::now();
        touch(folder + "/touched");
        watcher.changes().next();
        within.push_back(millis(Steady::now() - t2));
    }
    const auto q = summarise(quiet);
    const auto w = summarise(within);
    fmt::print("touch -> notice after a quiet spell:   median {:.2f} ms, p95 {:.2f} ms, max {:.2f} ms ({} touches)\n",
               q.median, q.p95, q.max, rounds);
    fmt::print("touch -> notice within the 50 ms window: median {:.2f} ms, p95 {:.2f} ms, max {:.2f} ms"
               " (aim: at most 50 + 70 ms)\n",
               w.median, w.p95, w.max);
}

// Runs `churn` in a child process, forked before any thread of this process exists and released
// through a pipe once `watch` has set up what is measured. Returns this process's CPU seconds
// while the child ran, the child's CPU seconds and the wall time.
struct ChurnRun {
    double ownCPU, childCPU, seconds;
    long rounds;
};
template <class Churn, class Watch>
ChurnRun runChurn(Churn churn, Watch watch) {
    int go[2];
    if (::pipe(go) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) ::_exit(0);
        ::_exit(static_cast<int>(std::min<long>(churn() / 1000, 255)));
    }
    ::close(go[0]);
    auto finish = watch();
    const double before = cpuSeconds();
    const auto start = Steady::now();
    [[maybe_unused]] auto n = ::write(go[1], "x", 1);
    ::close(go[1]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    const double own = cpuSeconds() - before;
    finish();
    const double childCPU = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {own, childCPU, seconds, WIFEXITED(status) ? WEXITSTATUS(status) * 1000L : 0};
}

// CPU time of the watching process while a child churns three and more levels below the watched
// folder (and appends to a file one level below), against the same churn with nothing watching.
void measureChurn(const std::string& folder) {
    const std::string deep = folder + "/sub/deep/deeper";
    fs::create_directories(deep);
    touch(folder + "/sub/log");
    for (int i = 0; i < 50; ++i) fs::create_directory(folder + "/dir" + std::to_string(i));

    auto churn = [&] {
        constexpr auto churnTime = 3s;
        long ops = 0;
        const int log = ::open((folder + "/sub/log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const auto start = Steady::now();
        while (Steady::now() - start < churnTime) {
            const std::string file = deep + "/f" + std::to_string(ops % 64);
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] auto n = ::write(fd, "churn", 5);
                ::close(fd);
            }
            ::rename(file.c_str(), (file + ".old").c_str());
            ::unlink((file + ".old").c_str());
            [[maybe_unused]] auto n = ::write(log, "line\n", 5);
            ++ops;
        }
        return ops;
    };

    const ChurnRun idle = runChurn(churn, [] { return [] {}; });

    std::unique_ptr<localfs::EventStreamWatcher> watcher;
    std::atomic<int> notices{0};
    std::jthread consumer;
    const ChurnRun watched = runChurn(churn, [&] {
        watcher = std::make_unique<localfs::EventStreamWatcher>(
            filekitcore::FSPath::local(folder), localfs::EventStreamWatcher::defaultLatency, std::nullopt);
        watcher->start();
        watcher->waitUntilArmed(10s);
        consumer = std::jthread([&](std::stop_token stop) {
            while (auto next = watcher->changes().next(stop)) {
                if (!next->has_value()) break;
                ++notices;
            }
        });
        return [&] {
            consumer.request_stop();
            consumer.join();
            watcher.reset();
        };
    });

    fmt::print("deep churn, {:.1f} s per run (create, write, rename, remove three levels down; appends one level"
               " down):\n",
               watched.seconds);
    fmt::print("  unwatched: own CPU {:.2f} ms, churn CPU {:.0f} ms, ~{} rounds\n", idle.ownCPU * 1000,
               idle.childCPU * 1000, idle.rounds);
    fmt::print("  watched:   own CPU {:.2f} ms ({:.4f}% of one core), churn CPU {:.0f} ms, ~{} rounds, notices {}"
               " (aim: near zero)\n",
               watched.ownCPU * 1000, watched.ownCPU / watched.seconds * 100, watched.childCPU * 1000,
               watched.rounds, notices.load());
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    std::string folder;
    std::string made;
    if (argc > 1) {
        folder = argv[1];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvwatchbench-XXXXXX";
        if (!::mkdtemp(pattern.data())) return 1;
        folder = made = pattern;
    }
    const std::string latency = folder + "/zvwatch-latency";
    const std::string churn = folder + "/zvwatch-churn";
    fs::create_directories(latency);
    fs::create_directories(churn);
    measureChurn(churn);  // first: its child is forked before any thread runs
    measureLatency(latency);
    std::error_code ec;
    fs::remove_all(latency, ec);
    fs::remove_all(churn, ec);
    if (!made.empty()) fs::remove_all(made, ec);
    return 0;
}
