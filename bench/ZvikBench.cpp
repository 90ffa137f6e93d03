// zvik handing a folder to a listening instance, against a bare client that connects and sends the
// same frame (median of 200 runs each); and a list of 50,000 paths piped into zvik, against
// `xargs -d '\n' stat` on the same paths (median of 5 runs each).
//
//   ZvikBench [PATHFILE]
//
// Without PATHFILE, a tree of 50 folders holding 1,000 empty files each is made under /tmp and its
// paths are the list. The listener is the tests' stand-in for the application, in a temporary
// runtime folder; list files go to a temporary data folder.

#include "FolderBenchSupport.h"

#include "Zvik/TestListener.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::millisecondsSince;

namespace {

constexpr int kHandOverRuns = 200;
constexpr int kListRuns = 5;

// Runs a program with standard output and error discarded and standard input from `input` (or
// /dev/null); its wall time in milliseconds, negative when it failed.
double timedRun(const std::vector<std::string>& arguments, const std::string& input = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    double elapsed = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) elapsed = millisecondsSince(start);
    }
    posix_spawn_file_actions_destroy(&actions);
    return elapsed;
}

double median(std::vector<double> samples) {
    if (samples.empty() || std::any_of(samples.begin(), samples.end(), [](double s) { return s < 0; })) return -1;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double medianOf(int runs, const std::vector<std::string>& arguments, const std::string& input = "/dev/null") {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) samples.push_back(timedRun(arguments, input));
    return median(samples);
}

void report(const char* what, double ours, const char* reference, double theirs) {
    if (ours < 0 || theirs < 0) {
        std::printf("%-44s failed (zvik %.3f ms, %s %.3f ms)\n", what, ours, reference, theirs);
        return;
    }
    std::printf("%-44s %9.3f ms   %s %9.3f ms   ratio %.2fx\n", what, ours, reference, theirs, ours / theirs);
}

// 50 folders of 1,000 empty files under `root`; the file listing their paths, one per line.
std::string makeTreeList(const std::filesystem::path& root) {
    const auto list = root / "paths.txt";
    std::ofstream out(list);
    for (int d = 0; d < 50; ++d) {
        const auto folder = root / ("dir-" + std::to_string(d));
        std::filesystem::create_directories(folder);
        for (int f = 0; f < 1000; ++f) {
            const auto file = folder / ("file-" + std::to_string(f) + ".txt");
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            out << file.string() << '\n';
        }
    }
    return list.string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = "/tmp/zorvik-zvikbench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path root = pattern;
    const auto runtime = root / "run";
    const auto data = root / "data";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(data);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    {
        zvik::testing::TestListener listener(runtime);
        if (!listener.listening()) {
            std::puts("ZvikBench: cannot listen on the test socket");
            return 1;
        }
        const std::string folder = root.string();
        const double ours = medianOf(kHandOverRuns, {ZVIK_PROGRAM, folder});
        const double bare = medianOf(kHandOverRuns, {ZVIK_BARE_CLIENT, listener.socketPath().string(), folder});
        report("zvik <folder>, median of 200", ours, "bare client", bare);

        const std::string list = argc > 1 ? std::string(argv[1]) : makeTreeList(root);
        const double listed = medianOf(kListRuns, {ZVIK_PROGRAM}, list);
        const double stat = medianOf(kListRuns, {"xargs", "-d", "\n", "stat"}, list);
        report("zvik < 50,000 paths, median of 5", listed, "xargs stat", stat);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
