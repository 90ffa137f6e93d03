// A copy through the application's window, offscreen, as a user makes it: the window as the
// application builds it (both panes, the toolbar with the queue indicator, the function-key bar),
// the left pane on a folder of 20,000 files of 4 KiB, the right pane on an empty folder; Ctrl+A
// and F5 typed into the left list, as a user's keys arrive. The time runs from F5 until the job
// has ended in the window (the tracker saw its end and the toolbar's queue indicator is idle
// again) and every file is complete on disk (checked there). Against `cp -a` of the same folder,
// run right after each of our runs; prints the median ratio of the paired runs with the least
// and the greatest, and beside it when the other pane showed all 20,000 new rows.
//
//   WindowCopyBench
//
// WINDOWCOPY_RUNS sets the number of paired runs (5); WINDOWCOPY_FILES the number of files;
// WINDOWCOPY_ACCESSIBLE=1 asks for the accessibility bridge (QT_ACCESSIBILITY=1 and
// QAccessible::setActive; the bridge is the platform's: none offscreen, AT-SPI under an X server
// with a session bus); WINDOWCOPY_TRACE=1 prints what the window was told meanwhile and when each
// run began and ended on CLOCK_MONOTONIC (for perf record -k CLOCK_MONOTONIC, perf report --time);
// WINDOWCOPY_OURS_ONLY=1 leaves out `cp -a` (for a profile of the window alone). Everything is
// made in a folder of the run's own under the temporary folder and removed after.

#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Toolbar/QueueIndicatorItemView.h"
#include "AppShell/Windows/MainWindow.h"
#include "BenchSupport.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/HeapPolicy.h"
#include "Platform/UserDefaults.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zorvik;
using commands::PaneSide;
using filekitcore::FSPath;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBytes = 4096;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The processor time the calling thread has used.
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the event loop until `done` holds, looking every millisecond and whenever an event came;
// the loop sleeps in between, as the application's does, so that the main thread's processor time
// is the window's own.
// A point of the steady clock as CLOCK_MONOTONIC reads it (the steady clock is that clock here).
double monotonicSeconds(SteadyClock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

bool eventsUntil(const std::function<bool()>& done, double limitSeconds) {
    const auto start = SteadyClock::now();
    QTimer tick;
    tick.start(1);
    while (!done()) {
        if (secondsSince(start) > limitSeconds) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A key press and release sent to the widget, as a person's key arrives.
void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
}

// Whether `folder` holds exactly `count` regular files of `bytes` each, the names f00000 on.
bool completeOnDisk(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d", i);
        struct stat info {};
        if (::stat((folder / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<std::size_t>(info.st_size) != kBytes)
            return false;
    }
    return true;
}

struct Window {
    fs::path root;
    filekitcore::WorkerPool workers{"window-copy", 8};
    paneui::QtMainQueue queue;
    std::unique_ptr<app::AppDelegate> delegate;

    explicit Window(fs::path r) : root(std::move(r)) {
        const fs::path rootCopy = root;
        app::AppDelegate::Options options;
        options.env = [rootCopy](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return (rootCopy / "home").string();
            if (name == "XDG_CONFIG_HOME") return (rootCopy / "config").string();
            if (name == "XDG_DATA_HOME") return (rootCopy / "data").string();
            if (name == "XDG_CACHE_HOME") return (rootCopy / "cache").string();
            return std::nullopt;
        };
        // A returning user: the first-run window was seen.
        if (auto defaults = platform::UserDefaults::openStandard(options.env)) (void)defaults->set("onboardingShown", true);
        options.mainQueue = &queue;
        options.workers = &workers;
        delegate = std::make_unique<app::AppDelegate>(std::move(options));
        delegate->applicationDidFinishLaunching();
        delegate->mainWindow()->resize(1400, 900);
        delegate->mainWindow()->activateWindow();
        eventsUntil([this] { return delegate->mainWindow()->isActiveWindow(); }, 10);
    }
    ~Window() {
        QApplication::processEvents();
        if (delegate) delete delegate->mainWindow();
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    commands::WorkspaceStore& workspace() { return *delegate->workspace(); }
    QWidget& table(PaneSide side) { return delegate->windowContent()->pane(side).table().tableView(); }

    // The toolbar's queue indicator.
    appshell::QueueIndicatorItemView* indicator() {
        for (QWidget* widget : delegate->mainWindow()->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<appshell::QueueIndicatorItemView*>(widget)) return found;
        return nullptr;
    }

    // Both panes on their folders, listed.
    bool show(const fs::path& left, std::size_t leftRows, const fs::path& right) {
        workspace().left().navigate(FSPath::local(left.string()));
        workspace().right().navigate(FSPath::local(right.string()));
        return eventsUntil(
            [&] {
                auto& l = workspace().left();
                auto& r = workspace().right();
                return l.pane().location.path == FSPath::local(left.string()) &&
                       r.pane().location.path == FSPath::local(right.string()) && !l.pane().listing.isLoading() &&
                       !r.pane().listing.isLoading() && l.rowCount() >= leftRows;
            },
            120);
    }

    struct Run {
        double ended = -1;      // F5 to the job's end in the window with every file on disk
        double windowEnd = -1;  // F5 to the job's end in the window
        double shown = -1;      // F5 to the other pane showing every new row
        double marking = -1;    // Ctrl+A until every row is marked
        double queueEnd = -1;   // F5 to the job's end in the queue, seen from the main thread
        double mainCpu = -1;    // the main thread's processor time from F5 to the end
    };

    Run copy(const fs::path& target, int files) {
        Run run;
        auto& left = workspace().left();
        auto& right = workspace().right();
        workspace().setActiveSide(PaneSide::left);
        delegate->windowContent()->focusActivePane();
        eventsUntil([&] { return QApplication::focusWidget() == &table(PaneSide::left); }, 10);
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &table(PaneSide::left);
        const auto marking = SteadyClock::now();
        press(keys, Qt::Key_A, Qt::ControlModifier);
        if (!eventsUntil([&] { return left.pane().marked.size() == static_cast<std::size_t>(files); }, 60)) {
            std::fprintf(stderr, "Ctrl+A marked %zu of %d\n", left.pane().marked.size(), files);
            return run;
        }
        run.marking = secondsSince(marking);
        eventsUntil([] { return false; }, 0.2);
        ::sync();

        auto& tracker = workspace().jobs();
        const std::size_t before = tracker.jobs().size();
        auto* queueIndicator = indicator();
        const auto ended = [&] {
            const auto& jobs = tracker.jobs();
            if (jobs.size() <= before) return false;
            for (std::size_t i = before; i < jobs.size(); ++i)
                if (jobs[i].isOpen()) return false;
            return !queueIndicator || queueIndicator->idleSymbolShown();
        };
        const auto& fileQueue = workspace().services().queue;
        const auto queueEnded = [&] {
            const auto& jobs = tracker.jobs();
            if (jobs.size() <= before) return false;
            for (std::size_t i = before; i < jobs.size(); ++i) {
                const auto state = fileQueue->state(jobs[i].id);
                if (!state || *state == filekitcore::JobState::running) return false;
            }
            return true;
        };
        // What the window is told meanwhile: every change of the stores its views observe.
        std::map<std::string, int> told;
        std::vector<filekitcore::Subscription> watching;
        if (std::getenv("WINDOWCOPY_TRACE")) {
            watching.push_back(workspace().observe([&](commands::WorkspaceStore::Change c) {
                ++told["workspace " + std::to_string(static_cast<int>(c))];
            }));
            for (PaneSide side : {PaneSide::left, PaneSide::right})
                watching.push_back(workspace().store(side).observe([&, side](commands::PaneStore::Change c) {
                    ++told[std::string(side == PaneSide::left ? "left " : "right ") + std::to_string(static_cast<int>(c))];
                }));
            watching.push_back(tracker.observe([&](commands::JobTracker::Change c) {
                ++told["tracker " + std::to_string(static_cast<int>(c))];
            }));
        }
        const double cpuBefore = threadCpuSeconds();
        const auto start = SteadyClock::now();
        auto lastLook = start;
        press(keys, Qt::Key_F5);
        if (!eventsUntil([&] {
                if (run.queueEnd < 0 && secondsSince(lastLook) > 0.005) {
                    lastLook = SteadyClock::now();
                    if (queueEnded()) run.queueEnd = secondsSince(start);
                }
                return ended();
            }, 600)) {
            std::fprintf(stderr, "the job did not end in the window\n");
            return run;
        }
        const auto windowEnd = SteadyClock::now();
        run.mainCpu = threadCpuSeconds() - cpuBefore;
        for (const auto& [what, count] : told) std::fprintf(stderr, "told %s: %d\n", what.c_str(), count);
        // For a profile of the runs alone (perf record -k CLOCK_MONOTONIC, perf report --time).
        if (std::getenv("WINDOWCOPY_TRACE"))
            std::fprintf(stderr, "run from %.6f to %.6f (CLOCK_MONOTONIC)\n", monotonicSeconds(start),
                         monotonicSeconds(windowEnd));
        run.windowEnd = secondsSince(start);
        // The end is when a check of the disk began that found every file complete: the check's
        // own reading of the entries is not the copy's time.
        auto checkBegan = windowEnd;
        while (!completeOnDisk(target, files)) {
            if (secondsSince(windowEnd) > 60) {
                std::fprintf(stderr, "the copy is not complete on disk\n");
                return run;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            checkBegan = SteadyClock::now();
        }
        run.ended = std::chrono::duration<double>(checkBegan - start).count();
        for (std::size_t i = before; i < tracker.jobs().size(); ++i)
            if (tracker.jobs()[i].state != filekitcore::JobState::completed)
                std::fprintf(stderr, "the job ended without completing\n");
        if (eventsUntil([&] { return right.rowCount() >= static_cast<std::size_t>(files); }, 60))
            run.shown = secondsSince(start);
        return run;
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // another platform may be asked for
    const bool accessible = std::getenv("WINDOWCOPY_ACCESSIBLE") != nullptr;
    if (accessible) setenv("QT_ACCESSIBILITY", "1", 1);
    QApplication application(argc, argv);
    if (accessible) QAccessible::setActive(true);
    const bench::ScratchFolder scratch("window-copy-bench");
    if (!scratch) return 1;
    scratch.removeOnSignal();
    const fs::path root = scratch.path();
    const char* filesText = std::getenv("WINDOWCOPY_FILES");
    const int files = filesText ? std::max(1, std::atoi(filesText)) : 20000;
    const char* runsText = std::getenv("WINDOWCOPY_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 5;
    const bool oursOnly = std::getenv("WINDOWCOPY_OURS_ONLY") != nullptr;

    const fs::path flat = root / "home" / "flat";
    std::printf("making %d files of 4 KiB in one folder ...\n", files);
    fs::create_directories(flat);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d", i);
        bench::writeRandomFile(flat / name, kBytes, static_cast<std::uint64_t>(i));
    }
    std::vector<double> ours, theirs, shown;
    {
        Window window(root);
        for (int run = 0; run < runs; ++run) {
            const fs::path target = root / "home" / ("copy-" + std::to_string(run));
            fs::create_directories(target);
            if (!window.show(flat, static_cast<std::size_t>(files), target)) {
                std::fprintf(stderr, "the panes did not list their folders\n");
                return 2;
            }
            const Window::Run copied = window.copy(target, files);
            ours.push_back(copied.ended);
            shown.push_back(copied.shown);
            double cp = -1;
            if (!oursOnly) {
                const fs::path cpTarget = root / ("cp-" + std::to_string(run));
                ::sync();
                cp = bench::secondsOfCommand("cp -a '" + flat.string() + "' '" + cpTarget.string() + "'");
                std::error_code ignored;
                fs::remove_all(cpTarget, ignored);
            }
            theirs.push_back(cp);
            std::printf("  run %d: Ctrl+A %.1f ms; F5 to the end in the queue %.3f s, in the window %.3f s, with every "
                        "file on disk %.3f s (main thread %.3f s of processor), the other pane showing them %.3f s; "
                        "cp -a %.3f s (%.2fx)\n",
                        run + 1, copied.marking * 1000, copied.queueEnd, copied.windowEnd, copied.ended,
                        copied.mainCpu, copied.shown, cp,
                        cp > 0 && copied.ended > 0 ? copied.ended / cp : 0.0);
            // The copy goes before the next run, with the pane off it.
            window.show(flat, static_cast<std::size_t>(files), root / "home");
            std::error_code ignored;
            fs::remove_all(target, ignored);
        }
    }
    std::printf("%s\n", accessible ? "accessibility bridge active" : "accessibility bridge inactive");
    bench::reportPairedRatios((bench::thousands(static_cast<std::size_t>(files)) + " files, Ctrl+A F5 in the window").c_str(),
                              ours, "cp -a", theirs);
    std::vector<double> sorted;
    for (double s : shown)
        if (s >= 0) sorted.push_back(s);
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty())
        std::printf("%-40s median %.3f s (min %.3f s, max %.3f s)\n", "F5 until the other pane shows every row",
                    sorted[sorted.size() / 2], sorted.front(), sorted.back());
    return 0;
}
