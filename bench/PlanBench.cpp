// Planning a copy of 10,000 top-level files into a local folder, against the floor of reserving
// names by creation: one open(O_CREAT|O_EXCL) and one unlink per name.
//
//   PlanBench [SOURCE TARGET]
//
// SOURCE holds the files to copy; TARGET is the folder planned into. Without arguments both are
// made under /tmp: once with an empty target and once with a target in which every name is
// taken, and removed afterwards. Plan and floor run in turn, on a warm cache; the figures are
// medians of the runs and of their pairs' ratios.

#include "Platform/HeapPolicy.h"
#include "FolderBenchSupport.h"

#include "FileKitCore/Operations/Verdict.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "LocalFS/LocalFS.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::millisecondsSince;

namespace {

constexpr int kRuns = 5;

// Processor time of the calling thread or of the whole process, in milliseconds.
double cpuMilliseconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
constexpr int kFiles = 10'000;

std::string makeFolder(const char* what, bool withFiles) {
    std::string pattern = std::string("/tmp/zorvik-planbench-") + what + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    char name[32];
    for (int f = 0; withFiles && f < kFiles; ++f) {
        std::snprintf(name, sizeof name, "/file-%05d.txt", f);
        const int fd = ::open((pattern + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    return pattern;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

// The floor: reserving every name by an exclusive creation and giving it back.
double floorMilliseconds(const std::vector<std::string>& names, const std::string& target) {
    const auto start = Clock::now();
    for (const auto& name : names) {
        const std::string path = target + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
    }
    return millisecondsSince(start);
}

// Paired runs of the plan and the floor, one after the other, after one of each that warms the
// cache: the median of the plans and of the floors, and the median ratio of the pairs with the
// least and the greatest.
bool measure(const char* label, const std::string& source, const std::string& target) {
    localfs::LocalFS fs(nullptr);
    const auto names = namesIn(source);
    std::vector<filekitcore::FSPath> sources;
    for (const auto& name : names) sources.push_back(filekitcore::FSPath::local(source + "/" + name));
    const fileops::ConflictLedger ledger;
    std::vector<double> plans, floors, ownCPU, allCPU;
    std::size_t rows = 0, conflicts = 0;
    for (int i = 0; i <= kRuns; ++i) {
        const double ownStart = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        const double allStart = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = Clock::now();
        auto plan = fileops::Planner::plan(sources, filekitcore::FSPath::local(target), fileops::OperationKind::copy,
                                           fs, "ext4", ledger, {}, {}, {});
        const double elapsed = millisecondsSince(start);
        const double own = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - ownStart;
        const double all = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - allStart;
        if (!plan) {
            std::fprintf(stderr, "planning failed: %s\n", plan.error().describe().c_str());
            return false;
        }
        rows = plan->entries.size();
        conflicts = plan->report.conflicts.size();
        const double floor = floorMilliseconds(names, target);
        if (i == 0) continue;
        plans.push_back(elapsed);
        floors.push_back(floor);
        ownCPU.push_back(own);
        allCPU.push_back(all);
    }
    auto median = [](std::vector<double> v) {
        std::ranges::sort(v);
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::vector<double> ratios;
    for (std::size_t i = 0; i < plans.size(); ++i) ratios.push_back(plans[i] / floors[i]);
    std::ranges::sort(ratios);
    std::printf("%-28s %zu rows, %zu conflicts\n", label, rows, conflicts);
    std::printf("  Planner::plan            %9.2f ms (median)\n", median(plans));
    std::printf("    processor: calling thread %.2f ms, all threads %.2f ms (medians)\n", median(ownCPU),
                median(allCPU));
    std::printf("  create+unlink per name   %9.2f ms (median)\n", median(floors));
    std::printf("  ratio plan / floor       %9.2f  median of %zu paired runs (min %.2f, max %.2f; aim: at most 1.5)\n",
                median(ratios), ratios.size(), ratios.front(), ratios.back());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    if (argc > 2) return measure("given folders", argv[1], argv[2]) ? 0 : 1;

    const std::string source = makeFolder("source", true);
    const std::string empty = makeFolder("empty", false);
    const std::string taken = makeFolder("taken", true);
    if (source.empty() || empty.empty() || taken.empty()) {
        std::perror("making the folders");
        return 1;
    }
    const bool ok = measure("into an empty folder", source, empty) && measure("every name taken", source, taken);
    std::error_code ec;
    for (const auto& folder : {source, empty, taken}) std::filesystem::remove_all(folder, ec);
    return ok ? 0 : 1;
}
