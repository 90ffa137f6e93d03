// A folder comparison through the application's window, as a user opens it: both panes on the
// two folders, Ctrl+Umschalt+D in the left list, the start question answered with Ctrl+Return,
// until both result lists show every row of the finished pass. Beside it, in the same process and
// paired run by run, the engine alone: the workspace store's beginCompare over the same folders
// with the same options to the end of its pass with the display built (as CompareSessionBench).
// The window is measured three times, each in a process of its own: metadata only; with
// "Inhalt prüfen" ticked (equal sizes compared byte for byte, the engine's run likewise); and
// metadata only with the accessibility bridge (QT_ACCESSIBILITY=1 and QAccessible::setActive, as
// when a screen reader listens; the bridge is what the platform has: none offscreen, AT-SPI under
// an X server with a session bus; without one that row says it was not measured).
//
//   WindowCompareBench [left-folder right-folder]
//
// Without folders: 43,000 files in 400 folders against a copy with a few changes (in 8 folders a
// file grown, one touched and one removed), made in a folder of the run's own and removed after.
// WINDOWCOMPARE_RUNS sets the paired runs per mode (3). Prints the median ratio of the paired runs
// (window / engine) with the least and the greatest, and the main thread's processor time of both.

#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Sheets/CompareStartSheetView.h"
#include "AppShell/Windows/MainWindow.h"
#include "BenchSupport.h"
#include "Commands/Compare/CompareOptions.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/LocalFS.h"
#include "PaneUI/Compare/CompareListModel.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/HeapPolicy.h"
#include "Platform/UserDefaults.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QAbstractItemView>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the event loop until `done` holds, looking every millisecond and whenever an event came;
// the loop sleeps in between, so that the main thread's processor time is the window's own.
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

void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
}

void writeFile(const fs::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(bytes, 'a');
    out.write(block.data(), static_cast<std::streamsize>(bytes));
}

void makeTrees(const fs::path& left, const fs::path& right) {
    for (int d = 0; d < 400; ++d) {
        const fs::path folder = left / ("d" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 107; ++f) writeFile(folder / ("f" + std::to_string(f)), 10 + (f * 7 + d) % 200);
    }
    (void)std::system(("cp -a '" + left.string() + "' '" + right.string() + "'").c_str());
    for (int d = 0; d < 400; d += 50) {
        const fs::path folder = right / ("d" + std::to_string(d));
        std::ofstream(folder / "f0", std::ios::binary | std::ios::app) << "+";
        ::utimensat(AT_FDCWD, (folder / "f1").c_str(), nullptr, 0);
        fs::remove(folder / "f2");
    }
}

// The engine alone: the workspace store's comparison on a manual main queue, to the end of its
// pass with the display built and the counts filled.
struct Engine {
    filekitcore::ManualMainQueue queue;
    filekitcore::WorkerPool workers{"cmp-engine", 4};
    std::shared_ptr<commands::WorkspaceStore> store;

    Engine(const fs::path& left, const fs::path& right) {
        commands::WorkspaceStore::Config config;
        config.services.fileSystem = std::make_shared<localfs::LocalFS>(nullptr);
        config.leftStart = FSPath::local(left.string());
        config.rightStart = FSPath::local(right.string());
        config.mainQueue = &queue;
        config.workers = &workers;
        config.pane.workers = &workers;
        store = commands::WorkspaceStore::make(std::move(config));
        pumpUntil([&] { return !store->left().pane().listing.isLoading() && !store->right().pane().listing.isLoading(); });
    }
    ~Engine() {
        store.reset();
        queue.drain();
    }
    void pumpUntil(const std::function<bool()>& done) {
        while (!done()) {
            queue.waitForWork(std::chrono::milliseconds(50));
            queue.drain();
        }
    }
    // Seconds and main-thread processor seconds of one comparison; the rows kept.
    std::size_t compare(bool content, double& seconds, double& cpu) {
        const double cpuBefore = threadCpuSeconds();
        const auto start = SteadyClock::now();
        bool began = false, answered = false;
        commands::CompareOptions options;
        options.checkContent = content;
        store->beginCompare(options, [&](bool b) {
            began = b;
            answered = true;
        });
        pumpUntil([&] { return answered; });
        if (!began) return 0;
        pumpUntil([&] {
            return store->compareSession && store->compareSession->runTask && store->compareSession->runTask->isFinished();
        });
        auto compare = store->compareStore();
        bool shown = false;
        compare->refreshDisplay([&] { shown = true; });
        pumpUntil([&] { return shown; });
        (void)compare->counts();
        seconds = secondsSince(start);
        cpu = threadCpuSeconds() - cpuBefore;
        const std::size_t rows = compare->rows().size();
        store->endCompare();
        queue.drain();
        return rows;
    }
};

// The application's window over a home of its own.
struct Window {
    fs::path root;
    std::int64_t shownCount = 0;  // the rows the lists showed at the last comparison
    filekitcore::WorkerPool workers{"window-compare", 8};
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
        fs::create_directories(root / "home");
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

    bool show(const fs::path& left, const fs::path& right) {
        workspace().left().navigate(FSPath::local(left.string()));
        workspace().right().navigate(FSPath::local(right.string()));
        return eventsUntil(
            [&] {
                auto& l = workspace().left();
                auto& r = workspace().right();
                return l.pane().location.path == FSPath::local(left.string()) &&
                       r.pane().location.path == FSPath::local(right.string()) && !l.pane().listing.isLoading() &&
                       !r.pane().listing.isLoading() && l.rowCount() > 0;
            },
            120);
    }

    // The rows each visible compare list shows.
    std::vector<std::int64_t> shownRows() {
        std::vector<std::int64_t> rows;
        for (QAbstractItemView* view : delegate->mainWindow()->findChildren<QAbstractItemView*>()) {
            auto* model = dynamic_cast<paneui::CompareListModel*>(view->model());
            if (model && view->isVisible()) rows.push_back(model->renderedCount());
        }
        return rows;
    }

    appshell::CompareStartSheetView* startSheet() {
        for (auto* sheet : delegate->mainWindow()->findChildren<appshell::CompareStartSheetView*>())
            if (sheet->isVisible()) return sheet;
        return nullptr;
    }

    // Ctrl+Umschalt+D, "Inhalt prüfen" set as `content` asks, Ctrl+Return; seconds from
    // Ctrl+Return until both lists show the pass's rows, and the main thread's processor seconds
    // meanwhile. Negative when it did not get there.
    double compare(bool content, double& cpu, std::size_t& rows) {
        // The keys go to the left list, as after a click into it.
        workspace().setActiveSide(PaneSide::left);
        delegate->mainWindow()->activateWindow();
        delegate->windowContent()->focusActivePane();
        QWidget& list = delegate->windowContent()->pane(PaneSide::left).table().tableView();
        eventsUntil([&] { return QApplication::focusWidget() == &list; }, 5);
        press(QApplication::focusWidget() ? QApplication::focusWidget() : &list, Qt::Key_D,
              Qt::ControlModifier | Qt::ShiftModifier);
        appshell::CompareStartSheetView* sheet = nullptr;
        if (!eventsUntil([&] { return (sheet = startSheet()) != nullptr; }, 30)) {
            std::fprintf(stderr, "no start question\n");
            return -1;
        }
        if (sheet->contentBox()->isChecked() != content) sheet->contentBox()->click();
        eventsUntil([] { return false; }, 0.1);
        const double cpuBefore = threadCpuSeconds();
        const auto start = SteadyClock::now();
        QWidget* keys = QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget())
                            ? QApplication::focusWidget()
                            : sheet;
        press(keys, Qt::Key_Return, Qt::ControlModifier);
        const bool shown = eventsUntil(
            [&] {
                auto store = workspace().compareStore();
                if (!store || !store->outcome() || store->isRunning()) return false;
                const auto lists = shownRows();
                if (lists.size() < 2) return false;
                for (std::int64_t n : lists)
                    if (n != store->displayCount() || n == 0) return false;
                return true;
            },
            std::getenv("WINDOWCOMPARE_LIMIT") ? std::atof(std::getenv("WINDOWCOMPARE_LIMIT")) : 600);
        const double seconds = secondsSince(start);
        cpu = threadCpuSeconds() - cpuBefore;
        if (!shown) {
            auto store = workspace().compareStore();
            std::fprintf(stderr, "the result lists did not show the rows: store %s, outcome %s, running %s, display %lld;",
                         store ? "yes" : "no", store && store->outcome() ? "yes" : "no",
                         store && store->isRunning() ? "yes" : "no",
                         store ? static_cast<long long>(store->displayCount()) : -1LL);
            for (std::int64_t n : shownRows()) std::fprintf(stderr, " list %lld", static_cast<long long>(n));
            std::fprintf(stderr, "\n");
            return -1;
        }
        rows = workspace().compareStore()->rows().size();
        shownCount = workspace().compareStore()->displayCount();
        workspace().endCompare();
        eventsUntil([&] { return !workspace().compareStore(); }, 30);
        eventsUntil([] { return false; }, 0.3);
        return seconds;
    }
};

// The accessibility events the window sends, by type, when WINDOWCOMPARE_COUNT_EVENTS is set: a
// handler of its own takes them in place of the bridge and reads each one's object as a bridge
// would (so the bridge's own cost is not in those runs).
std::map<int, long>& eventCounts() {
    static std::map<int, long> counts;
    return counts;
}
void countEvent(QAccessibleEvent* event) {
    ++eventCounts()[static_cast<int>(event->type())];
    if (QAccessibleInterface* face = event->accessibleInterface()) (void)face->role();
}

// One mode in a process of its own: "plain" (metadata only), "content" ("Inhalt prüfen": equal
// sizes compared byte for byte, in the window and in the engine alike) or "accessible" (metadata
// only, with the accessibility bridge).
int measure(const fs::path& scratch, const fs::path& left, const fs::path& right, const std::string& mode, int runs) {
    const bool accessible = mode == "accessible";
    const bool content = mode == "content";
    if (accessible) setenv("QT_ACCESSIBILITY", "1", 1);
    int argc = 1;
    char name[] = "WindowCompareBench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    if (accessible) QAccessible::setActive(true);
    const bool counting = accessible && std::getenv("WINDOWCOMPARE_COUNT_EVENTS");
    if (counting) QAccessible::installUpdateHandler(&countEvent);
    // Without a bridge (offscreen, or no session bus) Qt sends no event, not even to a handler of
    // the benchmark, and the runs would measure the plain window again under another name.
    if (accessible && !QAccessible::isActive()) {
        std::printf("compare in the window, accessible: not measured: no accessibility bridge is active here "
                    "(the platform %s has none, or there is no session bus)\n",
                    qPrintable(QGuiApplication::platformName()));
        return 0;
    }
    std::vector<double> ours, engine, oursCpu, engineCpu;
    {
        Window window(scratch / mode);
        if (!window.show(left, right)) {
            std::fprintf(stderr, "the panes did not list the folders\n");
            return 2;
        }
        for (int run = 0; run < runs; ++run) {
            double seconds = -1, cpu = 0;
            std::size_t rows = 0;
            {
                Engine alone(left, right);
                rows = alone.compare(content, seconds, cpu);
            }
            engine.push_back(rows ? seconds : -1);
            engineCpu.push_back(cpu);
            std::size_t windowRows = 0;
            double windowCpu = 0;
            eventCounts().clear();
            const double windowSeconds = window.compare(content, windowCpu, windowRows);
            if (counting) {
                std::printf("  accessibility events of the comparison:");
                for (const auto& [type, count] : eventCounts()) std::printf(" 0x%x: %ld", type, count);
                std::printf("\n");
            }
            ours.push_back(windowSeconds);
            oursCpu.push_back(windowCpu);
            std::printf("  run %d: window %.3f s (main thread %.3f s of processor, %zu rows, %lld shown), engine %.3f s "
                        "(%.3f s, %zu rows)\n",
                        run + 1, windowSeconds, windowCpu, windowRows, static_cast<long long>(window.shownCount), seconds,
                        cpu, rows);
        }
    }
    if (accessible)
        std::printf("accessibility: %s\n", counting ? "events read by a handler of the benchmark" : "bridge active");
    const std::string what = accessible ? "compare in the window, accessible"
                             : content  ? "compare with content in the window"
                                        : "compare in the window";
    bench::reportPairedRatios(what.c_str(), ours, content ? "the engine alone, with content" : "the engine alone",
                              engine);
    bench::reportPairedRatios("  main thread's processor time", oursCpu, "the engine's", engineCpu);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // another platform may be asked for
    const char* runsText = std::getenv("WINDOWCOMPARE_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 3;
    // A child measures one mode: WindowCompareBench --mode plain|content|accessible SCRATCH LEFT RIGHT.
    if (argc == 6 && std::string(argv[1]) == "--mode") return measure(argv[3], argv[4], argv[5], argv[2], runs);

    const bench::ScratchFolder scratch("window-compare-bench");
    if (!scratch) return 1;
    scratch.removeOnSignal();
    fs::path left = scratch.path() / "left";
    fs::path right = scratch.path() / "right";
    if (argc == 3) {
        left = argv[1];
        right = argv[2];
    } else {
        std::printf("making 43,000 files in 400 folders and a copy with a few changes ...\n");
        makeTrees(left, right);
    }
    std::printf("%s against %s: %s files\n", left.c_str(), right.c_str(), bench::thousands(bench::countFiles(left)).c_str());
    int result = 0;
    for (const char* mode : {"plain", "content", "accessible"}) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", argv[0], "--mode", mode, scratch.path().c_str(), left.c_str(), right.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result = 2;
    }
    return result;
}
