// A second start of the application handing a folder to the running instance, until it exits,
// against `zorvik --version` (the same program and libraries, no hand-off); median of 100 runs
// each. The running instance is a stand-in that holds the instance lock and listens on the socket
// in a temporary runtime folder, as the application does before it builds any window.

#include "FolderBenchSupport.h"

#include "Platform/InstanceSocket/InstanceElection.h"
#include "Platform/InstanceSocket/InstanceListener.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::millisecondsSince;

namespace {

constexpr int kRuns = 100;

double timedRun(const std::vector<std::string>& arguments, char** environment) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    double elapsed = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) elapsed = millisecondsSince(start);
    }
    posix_spawn_file_actions_destroy(&actions);
    return elapsed;
}

double medianOf(const std::vector<std::string>& arguments, char** environment) {
    std::vector<double> samples;
    for (int i = 0; i < kRuns; ++i) {
        const double sample = timedRun(arguments, environment);
        if (sample < 0) return -1;
        samples.push_back(sample);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main() {
    char pattern[] = "/tmp/zorvik-handoff-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    const auto runtime = root / "run";
    std::filesystem::create_directories(runtime / "zorvik");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::filesystem::permissions(runtime / "zorvik", std::filesystem::perms::owner_all);

    auto election = platform::InstanceElection::elect(runtime / "zorvik");
    std::atomic<int> received{0};
    auto listener = platform::InstanceListener::start(runtime / "zorvik" / "instance.sock", [&](auto) {
        ++received;
        return true;
    });
    if (!election || !listener) {
        std::fprintf(stderr, "HandOffBench: no stand-in instance\n");
        return 1;
    }

    std::vector<std::string> variables{"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + root.string(),
                                       "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    std::vector<char*> environment;
    for (auto& v : variables) environment.push_back(v.data());
    environment.push_back(nullptr);

    const double version = medianOf({ZORVIK_PROGRAM, "--version"}, environment.data());
    const double handOff = medianOf({ZORVIK_PROGRAM, root.string()}, environment.data());
    std::printf("zorvik --version        %8.2f ms (median of %d)\n", version, kRuns);
    std::printf("zorvik <folder> hand-off %8.2f ms (median of %d, %d requests received)\n", handOff, kRuns,
                received.load());
    if (version > 0 && handOff > 0) std::printf("ratio                    %8.2fx (aim: at most 1.5x)\n", handOff / version);
    listener->reset();
    std::filesystem::remove_all(root);
    return version > 0 && handOff > 0 ? 0 : 1;
}
