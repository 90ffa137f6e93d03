// Start-up: from exec until both panes have listed the home folder, offscreen, with the real
// start-up sequence of the application; against a bare Qt program that opens an empty window and
// describes every entry of the same folder once (readdir + fstatat).
//
//   StartupBench [FOLDER]
//
// FOLDER serves as the home folder; without it a folder of 10,000 empty files is made under the
// temporary folder ($TMPDIR or /tmp) and removed afterwards. A start's time runs from the fork
// until the child has listed (the child writes that moment down); the time until it was reaped,
// tear-down included, is printed beside it.
// Each program runs five times (STARTUP_RUNS sets another number) in a fresh
// process, the application beside the bare program; the ratios of these pairs are compared.
// Aim: within 2x of the bare program. Beside the wall times it prints the main thread's processor
// time of both programs from exec, which the waits for a processor on a loaded machine leave out.
// A second case starts the application over a data folder
// holding 100 crash copies of unsaved editor text, whose offers must not delay the window: aim
// within 1.1x of the start without any. A third case is a first start over a data folder holding
// the former edition's grammar tree of 4096 files, which the one-time import copies before the
// window is built: it prints that start and the import step's share of it.
//
// STARTUP_STEPS=1 prints, for each start of the application, when each start-up step began and
// when each pane showed its rows, with the main thread's processor time, and at the end the main
// thread's user and system time, page faults and waits. To profile one start, run the child
// alone with the environment timeChild() gives it (QT_QPA_PLATFORM=offscreen, HOME and the XDG
// folders), e.g. under `strace -f -c`, `perf record -g` or `valgrind --tool=callgrind
// --separate-threads=yes`:
//
//   StartupBench --child app HOME ENTRIES     (ENTRIES: the rows to wait for, the parent row counted)

#include "Platform/HeapPolicy.h"
#include "Platform/LocalTimeZone.h"
#include "App/Lifecycle/AppDelegate.h"
#include "App/Lifecycle/StartWarmup.h"
#include "Commands/Editor/EditorRecoveryStore.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FolderBenchSupport.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Themes/SymbolImages.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::bench::Clock;

namespace {

constexpr int kDefaultRuns = 5;
constexpr int kEntries = 10000;
constexpr int kMemoryEntries = 100000;

// The processor time the calling thread has used since the process began.
double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
long statusKiB(const char* field) {
    long value = -1;
    if (std::FILE* in = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, in)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
                value = std::strtol(line + length + 1, nullptr, 10);
                break;
            }
        }
        std::fclose(in);
    }
    return value;
}

// Writes the main thread's processor time so far to the file STARTUP_CPU_FILE names, if any: on a
// loaded machine the wall time also counts the waits for a processor, this time does not. And the
// moment itself, on the steady clock, to STARTUP_END_FILE: the start ends here, not when the process
// has been torn down (closing the folder watches' inotify instances alone waits for the kernel's
// grace periods, 10 to 30 ms on a virtual machine, after both panes are long listed).
void recordEnd() {
    const double now = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    const double cpu = threadCpuMilliseconds();
    // The resident size now and at its peak, in KiB, to STARTUP_MEMORY_FILE.
    if (const char* file = std::getenv("STARTUP_MEMORY_FILE")) {
        if (std::FILE* out = std::fopen(file, "w")) {
            std::fprintf(out, "%ld %ld\n", statusKiB("VmRSS"), statusKiB("VmHWM"));
            std::fclose(out);
        }
    }
    if (const char* file = std::getenv("STARTUP_CPU_FILE")) {
        if (std::FILE* out = std::fopen(file, "w")) {
            std::fprintf(out, "%.3f\n", cpu);
            std::fclose(out);
        }
    }
    if (const char* file = std::getenv("STARTUP_END_FILE")) {
        if (std::FILE* out = std::fopen(file, "w")) {
            std::fprintf(out, "%.3f\n", now);
            std::fclose(out);
        }
    }
}

// Runs the event loop until `done` holds. It waits for events as the application's own loop does:
// a loop that kept polling would take a processor from the listing's threads and count as the
// main thread's processor time. The timer wakes it to look at the time limit.
template <typename Done>
bool runUntil(Done done) {
    const auto start = Clock::now();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (bench::millisecondsSince(start) > 120000) return false;
    }
    return true;
}

// The application as `zorvik` starts it; ends once both panes show the home folder's entries.
int runApplication(int argc, char** argv, std::size_t entries) {
    auto warmup = std::make_shared<app::StartWarmup>(true);
    QApplication application(argc, argv);
    paneui::SymbolImages::installIconThemeFallback();
    paneui::QtMainQueue mainQueue;
    app::AppDelegate::Options options;
    options.mainQueue = &mainQueue;
    options.warmup = warmup;
    // STARTUP_STEPS=1 prints when each start-up step began, to see where the time goes; the
    // import's own time (from its step to the next) is kept for STARTUP_IMPORT_FILE.
    const bool printsSteps = std::getenv("STARTUP_STEPS") != nullptr;
    const char* importFile = std::getenv("STARTUP_IMPORT_FILE");
    double importBegan = -1, importMs = -1;
    const auto launched = Clock::now();
    // The clock's own reading at that moment, to line the steps up with a profiler's timeline.
    if (printsSteps)
        std::fprintf(stderr, "launched at %.3f ms of the monotonic clock\n",
                     std::chrono::duration<double, std::milli>(launched.time_since_epoch()).count());
    options.recordStep = [&, printsSteps](std::string_view step) {
        const double now = bench::millisecondsSince(launched);
        if (step == "legacyImport") importBegan = now;
        else if (importBegan >= 0 && importMs < 0) importMs = now - importBegan;
        // With the main thread's own processor time beside it: on a loaded machine the wall time
        // also counts the waits for a processor.
        if (printsSteps)
            std::fprintf(stderr, "%8.1f ms  (cpu %6.1f ms)  %.*s\n", now, threadCpuMilliseconds(),
                         static_cast<int>(step.size()), step.data());
    };
    app::AppDelegate delegate(std::move(options));
    delegate.applicationDidFinishLaunching();
    const auto& store = delegate.workspace();
    if (!store) return 2;
    // With the steps: when each pane first showed rows and when it showed them all.
    std::size_t leftShown = 0, rightShown = 0;
    const auto noteRows = [&](const char* side, std::size_t& shown, std::size_t now) {
        if (!printsSteps || now == shown || (shown > 0 && now < entries)) return;
        shown = now;
        std::fprintf(stderr, "%8.1f ms  (cpu %6.1f ms)  %s pane shows %zu rows\n", bench::millisecondsSince(launched),
                     threadCpuMilliseconds(), side, now);
    };
    const bool listed = runUntil([&] {
        noteRows("left", leftShown, store->left().rowCount());
        noteRows("right", rightShown, store->right().rowCount());
        return store->left().rowCount() >= entries && store->right().rowCount() >= entries;
    });
    QApplication::processEvents();
    recordEnd();
    if (std::getenv("STARTUP_STEPS")) {
        std::fprintf(stderr, "%8.1f ms  (cpu %6.1f ms)  both panes listed\n", bench::millisecondsSince(launched),
                     threadCpuMilliseconds());
        // How much of the main thread's time the kernel took (page faults, loading, system calls).
        rusage usage{};
        if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
            const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
            std::fprintf(stderr, "main thread: user %.1f ms, system %.1f ms, %ld page faults, %ld waits\n",
                         ms(usage.ru_utime), ms(usage.ru_stime), usage.ru_minflt + usage.ru_majflt, usage.ru_nvcsw);
        }
    }
    if (importFile) {
        if (std::FILE* out = std::fopen(importFile, "w")) {
            std::fprintf(out, "%.3f\n", importMs);
            std::fclose(out);
        }
    }
    std::fflush(stdout);
    std::_Exit(listed ? 0 : 3);  // the measurement ends here, not with the tear-down
}

// A Qt program showing an empty window, plus one description of every entry.
int runBare(int argc, char** argv, const std::string& folder) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1100, 700);
    window.show();
    QApplication::processEvents();
    std::int64_t count = 0;
    bench::bareLoop(folder, count);
    recordEnd();
    std::_Exit(0);
}

// The number a child wrote into a file, or a negative value.
double readNumber(const std::string& file) {
    double value = -1;
    if (std::FILE* in = std::fopen(file.c_str(), "r")) {
        if (std::fscanf(in, "%lf", &value) != 1) value = -1;
        std::fclose(in);
    }
    return value;
}

// One start of a child: from the fork until it was listed, and until it was reaped.
struct ChildTimes {
    double listed = -1, reaped = -1;
};

// Runs this program again in the given mode and answers its wall times in milliseconds, negative
// when it failed.
ChildTimes timeChild(const char* self, const char* mode, const std::string& home, const std::string& state,
                     std::int64_t entries, const std::string& importFile = {}, const std::string& cpuFile = {},
                     const std::string& memoryFile = {}) {
    const std::string count = std::to_string(entries);
    const std::string endFile = state + "/end-ms.txt";
    std::filesystem::remove(endFile);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (state + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (state + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (state + "/cache").c_str(), 1);
        if (!importFile.empty()) ::setenv("STARTUP_IMPORT_FILE", importFile.c_str(), 1);
        if (!cpuFile.empty()) ::setenv("STARTUP_CPU_FILE", cpuFile.c_str(), 1);
        if (!memoryFile.empty()) ::setenv("STARTUP_MEMORY_FILE", memoryFile.c_str(), 1);
        ::setenv("STARTUP_END_FILE", endFile.c_str(), 1);
        ::execl(self, self, "--child", mode, home.c_str(), count.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    ChildTimes times;
    times.reaped = bench::millisecondsSince(start);
    const double end = readNumber(endFile);
    if (end > 0) times.listed = end - std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
    return times;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? -1 : values[values.size() / 2];
}

// The resident size of the application once both panes show `home`, and its peak until then, in
// MiB: the medians of `runs` starts; negative when a start failed.
struct Resident {
    double now = -1, peak = -1;
};

Resident residentWith(const std::string& home, const std::string& state, int runs) {
    std::int64_t entries = 0;
    bench::bareLoop(home, entries);
    const std::string memoryFile = state + "/memory-kib.txt";
    std::vector<double> now, peak;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove_all(std::filesystem::path(state) / "config");
        std::filesystem::remove(memoryFile);
        // The parent row counted: every entry on show.
        if (timeChild("/proc/self/exe", "app", home, state, entries + 1, {}, {}, memoryFile).listed < 0) return {};
        long rss = -1, hwm = -1;
        if (std::FILE* in = std::fopen(memoryFile.c_str(), "r")) {
            if (std::fscanf(in, "%ld %ld", &rss, &hwm) != 2) rss = -1;
            std::fclose(in);
        }
        if (rss < 0) return {};
        now.push_back(static_cast<double>(rss) / 1024.0);
        peak.push_back(static_cast<double>(hwm) / 1024.0);
    }
    return {median(now), median(peak)};
}

// Each run's ratio of the application to the bare program that ran beside it: the median, the
// smallest and the largest.
struct Ratios {
    double median = -1, min = -1, max = -1;
};

Ratios pairedRatios(const std::vector<double>& app, const std::vector<double>& bare) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < app.size() && i < bare.size(); ++i)
        if (bare[i] > 0) ratios.push_back(app[i] / bare[i]);
    if (ratios.empty()) return {};
    const auto [low, high] = std::ranges::minmax(ratios);
    return {median(ratios), low, high};
}

}  // namespace

int main(int argc, char** argv) {
    // As the application runs: its heap policy, and the time zone read once (without it every
    // formatted date looks at /etc/localtime again).
    platform::applyHeapPolicy();
    platform::pinLocalTimeZone();
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "app") == 0) return runApplication(1, argv, std::strtoull(argv[4], nullptr, 10));
        return runBare(1, argv, argv[3]);
    }

    std::string home = argc > 1 ? argv[1] : std::string();
    const bool made = home.empty();
    if (made) {
        home = bench::makeFolder("startup-home", kEntries, [](int i) {
            char name[32];
            std::snprintf(name, sizeof name, "file-%05d.txt", i);
            return std::string(name);
        });
    }
    std::string pattern = bench::scratchPattern("startup-state");
    const char* state = ::mkdtemp(pattern.data());
    std::string pendingPattern = bench::scratchPattern("startup-pending");
    const char* pending = ::mkdtemp(pendingPattern.data());
    std::string legacyPattern = bench::scratchPattern("startup-legacy");
    const char* legacy = ::mkdtemp(legacyPattern.data());
    // Also when a run fails: nothing of this benchmark stays in the temporary folder.
    const auto cleanUp = [&] {
        for (const char* folder : {state, pending, legacy})
            if (folder) std::filesystem::remove_all(folder);
        if (made && !home.empty()) std::filesystem::remove_all(home);
    };
    if (home.empty() || !state || !pending || !legacy) {
        std::puts("could not make the folders");
        cleanUp();
        return 1;
    }

    std::int64_t entries = 0;
    bench::bareLoop(home, entries);  // also warms the page cache for both programs
    // 100 crash copies of files in the home folder, as a crashed run leaves them.
    const commands::EditorRecoveryStore copies(
        commands::EditorRecoveryStore::folderIn(std::filesystem::path(pending) / "data"));
    for (int i = 0; i < 100; ++i) {
        commands::EditorRecoverySnapshot snapshot;
        snapshot.id = filekitcore::Uuid::random();
        char name[32];
        std::snprintf(name, sizeof name, "/file-%05d.txt", i);
        snapshot.path = home + name;
        snapshot.text = "unsaved text " + std::to_string(i) + "\n";
        snapshot.written = std::chrono::system_clock::now();
        if (!copies.write(snapshot)) {
            std::puts("could not write the crash copies");
            cleanUp();
            return 1;
        }
    }
    // The former edition's grammar tree at the import's limit of 4096 entries.
    const auto formerGrammars = std::filesystem::path(legacy) / "data" / "Trevalund" / "Grammatiken";
    std::filesystem::create_directories(formerGrammars);
    for (int i = 0; i < 4096; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "grammar-%04d.json", i);
        if (std::FILE* out = std::fopen((formerGrammars / name).c_str(), "w")) {
            std::fputs("{\"scopeName\":\"source.bench\",\"patterns\":[]}\n", out);
            std::fclose(out);
        }
    }
    const std::string importFile = std::string(legacy) + "/import-ms.txt";
    const std::string appCpuFile = std::string(state) + "/app-cpu-ms.txt";
    const std::string bareCpuFile = std::string(state) + "/bare-cpu-ms.txt";
    std::vector<double> appTimes, bareTimes, appReaped, bareReaped, pendingTimes, legacyTimes, importTimes, appCpu, bareCpu;
    const char* runsText = std::getenv("STARTUP_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : kDefaultRuns;
    for (int run = 0; run < runs; ++run) {
        // A fresh settings folder each time: every run is a first start at home in both panes.
        std::filesystem::remove_all(std::filesystem::path(state) / "config");
        std::filesystem::remove_all(std::filesystem::path(pending) / "config");
        // The import runs on each of these starts: no done flag, nothing imported yet.
        std::filesystem::remove_all(std::filesystem::path(legacy) / "config");
        std::filesystem::remove_all(std::filesystem::path(legacy) / "data" / "Zorvik");
        const ChildTimes a = timeChild("/proc/self/exe", "app", home, state, entries, {}, appCpuFile);
        const ChildTimes b = timeChild("/proc/self/exe", "bare", home, state, entries, {}, bareCpuFile);
        const double c = timeChild("/proc/self/exe", "app", home, pending, entries).listed;
        const double d = timeChild("/proc/self/exe", "app", home, legacy, entries, importFile).listed;
        if (a.listed < 0 || b.listed < 0 || c < 0 || d < 0 ||
            !std::filesystem::is_directory(std::filesystem::path(legacy) / "data" / "Zorvik" / "Grammatiken")) {
            std::puts("a start did not finish");
            cleanUp();
            return 1;
        }
        appTimes.push_back(a.listed);
        bareTimes.push_back(b.listed);
        appReaped.push_back(a.reaped);
        bareReaped.push_back(b.reaped);
        appCpu.push_back(readNumber(appCpuFile));
        bareCpu.push_back(readNumber(bareCpuFile));
        pendingTimes.push_back(c);
        legacyTimes.push_back(d);
        importTimes.push_back(readNumber(importFile));
    }
    const double app = median(appTimes), bare = median(bareTimes);
    const Ratios wall = pairedRatios(appTimes, bareTimes);
    std::printf("start-up to both panes listed (%s): %.0f ms; bare window + readdir/fstatat: %.0f ms; ratio of paired "
                "runs %.2fx (%.2f–%.2fx) (aim 2x)\n",
                home.c_str(), app, bare, wall.median, wall.min, wall.max);
    const Ratios reaped = pairedRatios(appReaped, bareReaped);
    std::printf("until the process was reaped (its tear-down counted): %.0f ms; bare: %.0f ms; ratio of paired runs "
                "%.2fx (%.2f–%.2fx)\n",
                median(appReaped), median(bareReaped), reaped.median, reaped.min, reaped.max);
    const double appThread = median(appCpu), bareThread = median(bareCpu);
    const Ratios thread = pairedRatios(appCpu, bareCpu);
    std::printf("main thread's processor time until then: %.0f ms; bare: %.0f ms; ratio of paired runs %.2fx (%.2f–%.2fx)\n",
                appThread, bareThread, thread.median, thread.min, thread.max);
    const double withCopies = median(pendingTimes);
    std::printf("start-up with 100 crash copies waiting: %.0f ms; without: %.0f ms; ratio %.2fx (aim 1.1x)\n",
                withCopies, app, withCopies / app);

    const double withImport = median(legacyTimes), importStep = median(importTimes);
    std::printf("first start importing a former grammar tree of 4096 files: %.0f ms; the import step %.0f ms (%.0f%% of "
                "that start); without a former edition: %.0f ms\n",
                withImport, importStep, 100.0 * importStep / withImport, app);

    // Memory: both panes at a folder of 100,000 entries (STARTUP_MEMORY_ENTRIES sets another
    // number), against both at an empty folder.
    const char* memoryText = std::getenv("STARTUP_MEMORY_ENTRIES");
    const int memoryEntries = memoryText ? std::max(1, std::atoi(memoryText)) : kMemoryEntries;
    const std::string large = bench::makeFolder("startup-large", memoryEntries, [](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "Entry %06d.txt", i);
        return std::string(name);
    });
    const std::string empty = bench::makeFolder("startup-empty", 0, [](int) { return std::string(); });
    const Resident full = large.empty() ? Resident{} : residentWith(large, state, runs);
    const Resident bare0 = empty.empty() ? Resident{} : residentWith(empty, state, runs);
    for (const std::string& folder : {large, empty})
        if (!folder.empty()) std::filesystem::remove_all(folder);
    if (full.now < 0 || bare0.now < 0) {
        std::puts("memory: a start did not finish");
        cleanUp();
        return 1;
    }
    std::printf("memory, both panes at %d entries: resident %.0f MiB (peak %.0f MiB); both at an empty folder: %.0f MiB "
                "(peak %.0f MiB); %.0f bytes per entry and pane (aim 200 MiB resident)\n",
                memoryEntries, full.now, full.peak, bare0.now, bare0.peak,
                (full.now - bare0.now) * 1024.0 * 1024.0 / (2.0 * memoryEntries));

    cleanUp();
    return 0;
}
