// Restoring twenty saved server tabs at launch against three loopback targets (three host-key
// aliases of one loopback sshd, so three servers with a chain of silent connects each): the
// window's server sessions over a workspace whose file system routes server paths to the real
// connection manager. Measured: the longest stall of the main thread, that is the longest single
// turn of the main queue (the restore call itself counts as one), from the restore until every
// tab shows its server folder; and the time until then. Aim: no stall of 16 ms or more.
//   ServerRestoreBench

#include "BenchSupport.h"
#include "LoopbackManager.h"

#include "AppShell/Connect/Servers/ServerSessions.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/SavedServerTab.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "LocalFS/LocalFS.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/SSHServer.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>

using namespace zorvik;
using namespace zorvik::remotefs;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double longestStallMs = 0;
    double longestBusyMs = 0;  // the most CPU time the main thread spent in one turn
    double restoreCallMs = 0;
    double seconds = 0;
    std::size_t turns = 0;
    int connected = 0;
    int failed = 0;
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The calling thread's CPU time: on a loaded machine a turn's wall time includes the time the
// thread waited for a core, this does not.
double threadCPUMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Run restoreOnce(test::SSHServer& server, const std::string& work, const std::vector<std::string>& aliases, int tabCount) {
    filekitcore::ManualMainQueue queue;
    filekitcore::WorkerPool workers("bench-ws", 4);
    filekitcore::WorkerPool waiters("bench-ws-wait", 8);
    auto defaults = platform::UserDefaults::open(work + "/defaults.json");
    auto passwords = SavedPasswords::make(std::make_shared<InMemoryPasswordStore>(), KeychainOwners(nullptr), queue);
    auto manager = bench::makeLoopbackManager(server, work, *defaults, passwords, queue);

    const std::string left = work + "/left", right = work + "/right";
    std::filesystem::create_directories(left);
    std::filesystem::create_directories(right);
    commands::WorkspaceStore::Config config;
    auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    config.services.fileSystem = std::make_shared<filekitcore::RoutingFileSystem>(local, manager);
    config.leftStart = filekitcore::FSPath::local(left);
    config.rightStart = filekitcore::FSPath::local(right);
    config.registry = std::make_shared<const commands::CommandRegistry>(commands::CommandRegistry::standard());
    config.mainQueue = &queue;
    config.workers = &workers;
    config.waiters = &waiters;
    auto workspace = commands::WorkspaceStore::make(std::move(config));
    auto sessions = appshell::ServerSessions::make(*manager, workspace, queue);
    sessions->home = filekitcore::FSPath::local(left);

    // The tabs as the workspace reopened them: half in each pane, each on its own server folder.
    std::vector<commands::RestoredServerTab> tabs;
    for (int i = 0; i < tabCount; ++i) {
        const auto side = i % 2 == 0 ? commands::PaneSide::left : commands::PaneSide::right;
        auto& pane = workspace->store(side);
        if (i >= 2) pane.openTab();
        const auto& alias = aliases[static_cast<std::size_t>(i) % aliases.size()];
        const std::string folder = work + "/srv" + std::to_string(i);
        std::filesystem::create_directories(folder);
        commands::SavedServerTab saved{commands::SavedServerKind::sftp, std::nullopt,
                                       commands::SavedServerAddress{alias, std::nullopt, std::nullopt, std::nullopt}, folder,
                                       alias + ":srv" + std::to_string(i)};
        tabs.push_back({side, pane.activeTabID(), std::move(saved)});
    }
    queue.drain();

    Run run;
    const auto begin = Clock::now();
    const double cpuBegin = threadCPUMilliseconds();
    sessions->restoreServerTabs(tabs);
    run.restoreCallMs = millisecondsBetween(begin, Clock::now());
    run.longestStallMs = run.restoreCallMs;
    run.longestBusyMs = threadCPUMilliseconds() - cpuBegin;
    const auto finished = [&] {
        for (const auto& [id, attempt] : sessions->attempts()) {
            if (attempt.task) return false;
        }
        return true;
    };
    const auto deadline = begin + std::chrono::seconds(120);
    while (!finished() && Clock::now() < deadline) {
        if (!queue.waitForWork(std::chrono::milliseconds(100))) continue;
        for (;;) {
            const auto start = Clock::now();
            const double cpuStart = threadCPUMilliseconds();
            if (!queue.runOne()) break;
            run.longestStallMs = std::max(run.longestStallMs, millisecondsBetween(start, Clock::now()));
            run.longestBusyMs = std::max(run.longestBusyMs, threadCPUMilliseconds() - cpuStart);
            ++run.turns;
        }
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (const auto& restored : tabs) {
        const auto card = workspace->store(restored.side).connectionAttempt(restored.tab);
        if (card) {
            ++run.failed;
        } else {
            ++run.connected;
        }
    }

    // Closing everything, as at quit, outside the measurement.
    bool closed = false;
    manager->shutdownAll(RemoteFSLimits::shutdownGrace, [&] { closed = true; });
    while (!closed) {
        queue.waitForWork(std::chrono::milliseconds(100));
        queue.drain();
    }
    sessions.reset();
    workspace.reset();
    queue.drain();
    manager.reset();
    queue.drain();
    return run;
}

}  // namespace

int main() {
    // Three servers' first connects start at once: allow them past sshd's unauthenticated limit.
    auto started = test::SSHServer::start({.sftpSubsystem = true, .extraConfig = {"MaxStartups 64"}});
    if (!started) {
        std::printf("ServerRestoreBench skipped: %s\n", started.error().c_str());
        return 0;
    }
    auto& server = **started;
    const std::string work = server.folder();

    // Three targets: host-key aliases of the loopback server.
    const auto aliases = bench::writeLoopbackAliases(server, "target", 3);

    constexpr int tabCount = 20;
    constexpr int runs = 5;
    double worst = 0, best = 1e9, busiest = 0, slowest = 0, fastest = 1e9, restoreCall = 0;
    int failed = 0;
    std::size_t turns = 0;
    for (int i = 0; i < runs; ++i) {
        const auto run = restoreOnce(server, work, aliases, tabCount);
        worst = std::max(worst, run.longestStallMs);
        best = std::min(best, run.longestStallMs);
        busiest = std::max(busiest, run.longestBusyMs);
        slowest = std::max(slowest, run.seconds);
        fastest = std::min(fastest, run.seconds);
        restoreCall = std::max(restoreCall, run.restoreCallMs);
        failed += run.failed;
        turns = std::max(turns, run.turns);
        std::printf("   run %d: longest stall %.2f ms (main thread busy %.2f ms; restore call %.2f ms), %.2f s, %d of %d tabs connected\n",
                    i + 1, run.longestStallMs, run.longestBusyMs, run.restoreCallMs, run.seconds, run.connected, tabCount);
    }
    std::printf("restore of %d server tabs on %zu loopback targets, %d runs:\n", tabCount, aliases.size(), runs);
    std::printf("  longest main-thread stall   %.2f .. %.2f ms (aim: under 16 ms)\n", best, worst);
    std::printf("  main thread's CPU in a turn at most %.2f ms\n", busiest);
    std::printf("  the restore call itself     at most %.2f ms\n", restoreCall);
    std::printf("  until every tab connected   %.2f .. %.2f s (at most %zu main-queue turns)\n", fastest, slowest, turns);
    if (failed) std::printf("  %d tabs did not connect\n", failed);
    std::printf("  aim %s\n", worst < 16.0 ? "met" : "missed");
    return 0;
}
