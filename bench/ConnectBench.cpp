// Connecting through the connection manager against a loopback sshd with key login:
//   - one connect until the start folder is open, split by the connect trail's stamps, against
//     `sftp -b /dev/null` doing the same login;
//   - 16 distinct targets (host-key aliases of the sealed-off client configuration) at once,
//     against one.
//   ConnectBench --shutdown: closing 16 live connections at quit, against closing one.
//   ConnectBench [--shutdown]

#include "BenchSupport.h"
#include "LoopbackManager.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/SSHServer.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

using namespace zorvik;
using namespace zorvik::remotefs;

namespace {

struct Run {
    double seconds = 0;
    int failures = 0;
    int leftover = 0;  // ssh process groups still recorded after the close at quit
    std::vector<std::string> trail;  // the connect trail's lines of the first connection
};

// `closing`: after connecting, the time of closing everything at quit is what is measured.
Run connectAll(test::SSHServer& server, const std::string& work, const std::vector<ConnectRequest>& requests,
               bool closing = false) {
    filekitcore::ManualMainQueue queue;
    auto defaults = platform::UserDefaults::open(work + "/defaults.json");
    auto passwords = SavedPasswords::make(std::make_shared<InMemoryPasswordStore>(), KeychainOwners(nullptr), queue);
    std::mutex lock;
    Run run;
    auto seams = bench::loopbackSeams();
    seams.makePhaseLog = [&] {
        return ConnectPhaseLog(
            [&](const std::string& message, const std::optional<std::string>&) {
                std::lock_guard guard(lock);
                run.trail.push_back(message);
            },
            filekitcore::ContinuousClock::shared(), [](const std::string&) { return std::nullopt; });
    };
    auto manager = bench::makeLoopbackManager(server, work, *defaults, passwords, queue, std::move(seams));
    std::size_t done = 0;
    run.seconds = bench::secondsOf([&] {
        for (const auto& request : requests)
            manager->connect(request, [&](ConnectionControlling::ConnectResult result) {
                ++done;
                if (!result) {
                    ++run.failures;
                    std::printf("   connect failed: %s\n", result.error().describe().c_str());
                }
            });
        while (done < requests.size()) {
            queue.waitForWork(std::chrono::milliseconds(100));
            queue.drain();
        }
    });
    if (closing) {
        bool closed = false;
        run.seconds = bench::secondsOf([&] {
            manager->shutdownAll(RemoteFSLimits::shutdownGrace, [&] { closed = true; });
            while (!closed) {
                queue.waitForWork(std::chrono::milliseconds(100));
                queue.drain();
            }
        });
        run.leftover = static_cast<int>(manager->processGroups()->snapshot().size());
    }
    if (requests.size() > 1) run.trail.clear();
    manager.reset();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const bool shutdown = argc > 1 && std::string(argv[1]) == "--shutdown";
    // sshd drops unauthenticated connections beyond MaxStartups (10 by default): allow all 16.
    auto started = test::SSHServer::start({.sftpSubsystem = true, .extraConfig = {"MaxStartups 64"}});
    if (!started) {
        std::printf("ConnectBench skipped: %s\n", started.error().c_str());
        return 0;
    }
    auto& server = **started;
    const std::string work = server.folder();
    const std::string user = test::SSHServer::currentUser();

    // Sixteen aliases of the same server, told apart by their host-key alias.
    std::vector<ConnectRequest> sixteen;
    for (const auto& alias : bench::writeLoopbackAliases(server, "bench", 16))
        sixteen.push_back(ConnectRequest::sshConfigHost(alias));

    ConnectionProfile profile;
    profile.host = "127.0.0.1";
    profile.user = user;
    profile.port = server.port();
    profile.identityFile = server.userKey();
    profile.startDirectory = work;
    const std::vector<ConnectRequest> one{ConnectRequest::unsaved(profile)};

    if (shutdown) {
        double single = 0, together = 1e9;
        int failures = 0, leftover = 0;
        for (int i = 0; i < 5; ++i) {
            auto run = connectAll(server, work, one, true);
            failures += run.failures;
            leftover += run.leftover;
            single = std::max(single, run.seconds);
        }
        for (int i = 0; i < 3; ++i) {
            auto run = connectAll(server, work, sixteen, true);
            failures += run.failures;
            leftover += run.leftover;
            together = std::min(together, run.seconds);
        }
        bench::reportRatio("shutdownAll, 16 live connections", together, "slowest single close", single);
        std::printf("   the sum of 16 single closes would be %.3f s; aim: within 1.5x of one%s%s\n", 16 * single,
                    failures ? "; some connects failed" : "", leftover ? "; some ssh groups outlived the close" : "");
        return 0;
    }

    Run best;
    best.seconds = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto run = connectAll(server, work, one);
        if (run.failures == 0 && run.seconds < best.seconds) best = std::move(run);
    }
    const std::string sftp = "sftp -b /dev/null -F " + server.clientConfig() + " -o UserKnownHostsFile=" +
                             server.knownHosts() + " -o GlobalKnownHostsFile=/dev/null -o IdentitiesOnly=yes" +
                             " -o IdentityAgent=none -i " + server.userKey() + " -P " + std::to_string(server.port()) +
                             " " + user + "@127.0.0.1";
    double theirs = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double seconds = bench::secondsOfCommand(sftp);
        if (seconds < 0) {
            theirs = -1;
            break;
        }
        theirs = std::min(theirs, seconds);
    }
    bench::reportRatio("connect, key login, start folder", best.seconds, "sftp -b /dev/null", theirs);
    std::printf("   connect trail (milliseconds since the trail began):\n");
    for (const auto& line : best.trail) std::printf("     %s\n", line.c_str());

    double together = 1e9;
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
        auto run = connectAll(server, work, sixteen);
        failures += run.failures;
        together = std::min(together, run.seconds);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    bench::reportRatio("16 distinct targets at once", together, "one connect", best.seconds);
    std::printf("   %u cores%s; aim: within 3x of one%s\n", cores, cores < 4 ? " (fewer than 4: not judged)" : "",
                failures ? "; some connects failed" : "");
    return 0;
}
