// Opening huge texts in the preview, drawn offscreen. First a 4 GiB file (70 MiB of text, then a
// hole): from planning to the painted head slice, against `less` showing its first screen under a
// pseudo-terminal and `head -c 262144`; then its first 64 MiB grown into the view in slices, with
// the bytes read from the file (counted by a wrapper around the local file system), the resident
// memory added and the longest main-thread stall of one slice. Last a 64 MiB text from planning
// until its last slice is appended, against `less +G` reaching its last screen. Then the same two
// through the quick view of a window (the road a user takes): from the run's start, its debounce
// passed at once on a manual clock, to the painted head of the 4 GiB file and to the last slice of
// the 64 MiB text, against the direct roads above.
// Usage: PreviewTextOpenBench [folder]   (default: a fresh folder under the temporary folder, removed after)

#include "BenchSupport.h"
#include "CountingFileSystem.h"

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/PreviewContentTypes.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/LocalFS.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "PaneUI/Window/PaneUICommands.h"
#include "Preview/PreviewLimits.h"
#include "Preview/PreviewPlanner.h"
#include "Preview/PreviewSubject.h"
#include "Preview/TextLoader.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

using namespace zorvik;
using bench::CountingFileSystem;
using filekitcore::FSPath;

namespace {

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Numbered lines of about 80 bytes with umlauts, until the file holds `bytes`.
bool writeText(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    char number[24];
    for (long i = 1; written < bytes; ++i) {
        std::snprintf(number, sizeof number, "%09ld", i);
        const std::string line = std::string("Zeile ") + number + " – Größere Dateien zeigt die Vorschau in Scheiben.\n";
        out << line;
        written += line.size();
    }
    return static_cast<bool>(out);
}

std::string lastLineOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(-200, std::ios::end);
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tail.pop_back();
    return tail.substr(tail.rfind('\n') + 1, 16);  // "Zeile 0000nnnnn"
}

// Seconds until `less` (with `args`) under an 80×24 pseudo-terminal has written `marker` to the
// screen; negative when it could not be run or the marker did not come within 60 s.
double lessUntil(const std::string& args, const std::filesystem::path& file, const std::string& marker) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setenv("TERM", "xterm", 1);
        ::setenv("LESS", "", 1);
        ::unsetenv("LESSOPEN");
        if (args.empty()) {
            ::execlp("less", "less", file.c_str(), static_cast<char*>(nullptr));
        } else {
            ::execlp("less", "less", args.c_str(), file.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    std::string screen;
    double seconds = -1;
    char buffer[65536];
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        struct pollfd p {master, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, static_cast<std::size_t>(n));
        if (screen.find(marker) != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    zorvik::bench::endChild(pid, SIGTERM);
    ::close(master);
    return seconds;
}

struct Opened {
    double seconds = -1;
    std::optional<preview::LoadedText> head;
};

// Planning, the head slice read and shown, and the first paint of the view.
Opened openHead(paneui::PreviewView& view, CountingFileSystem& fs, const preview::ContentTypes& types,
                const std::filesystem::path& file) {
    Opened opened;
    opened.seconds = bench::secondsOf([&] {
        const FSPath path = FSPath::local(file.string());
        const auto item = fs.stat(path);
        if (!item) return;
        const auto subject = preview::PreviewSubject::make(path, *item, false, std::nullopt, types);
        const auto plan = preview::PreviewPlanner::plan(subject, fs, preview::PreviewLimits::probeBytes, nullptr, types);
        if (!plan || !std::holds_alternative<preview::PreviewPlan::Text>(plan->value)) return;
        const auto head = preview::TextLoader::loadHead(
            path, fs, preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
            preview::PreviewLimits::firstTextSliceBytes);
        if (!head || !*head) return;
        opened.head = **head;
        view.showText(**head, file.string(), false);
        view.repaint();
        view.textView().viewport()->repaint();
    });
    return opened;
}

struct Grown {
    double seconds = -1;
    double longestSliceMilliseconds = 0;
    std::int64_t slices = 0;
};

// The whole text (at most 64 MiB) read and grown into the view after its head, one slice per
// turn of the event loop.
Grown growRest(paneui::PreviewView& view, CountingFileSystem& fs, const std::filesystem::path& file,
               const preview::LoadedText& head) {
    Grown grown;
    const auto scheduler = view.textSliceScheduler;
    view.textSliceScheduler = [&grown, scheduler](std::function<void()> work) {
        scheduler([&grown, work = std::move(work)] {
            QElapsedTimer timer;
            timer.start();
            work();
            grown.longestSliceMilliseconds = std::max(grown.longestSliceMilliseconds, timer.nsecsElapsed() / 1e6);
        });
    };
    bool done = false;
    const std::int64_t slicesBefore = view.textSliceCountForTesting;
    grown.seconds = bench::secondsOf([&] {
        const auto whole = preview::TextLoader::load(FSPath::local(file.string()), fs,
                                                     preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
                                                     preview::PreviewLimits::maxBytes, std::nullopt);
        if (!whole) return;
        view.appendTextInSlices(whole->text, static_cast<std::int64_t>(head.text.size()), file.string(), std::nullopt,
                                [&] { done = true; });
        while (!done) QApplication::processEvents(QEventLoop::AllEvents, 50);
    });
    view.textSliceScheduler = scheduler;
    grown.slices = view.textSliceCountForTesting - slicesBefore;
    if (!done) grown.seconds = -1;
    return grown;
}

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The quick view on the right previews the left pane's cursor: the seconds from the cursor's move
// onto `name` (the run starts; its debounce is passed at once) until `shown` holds, with the
// preview painted; negative when it did not come.
double quickViewUntil(paneui::DualPaneViewController& window, commands::WorkspaceStore& store,
                      filekitcore::ManualClock& clock, const std::string& name, const std::function<bool()>& shown) {
    commands::PaneStore& source = store.left();
    std::optional<filekitcore::FileItem> item;
    for (const auto& entry : source.pane().entries) {
        if (entry.name == name) item = entry;
    }
    if (!item) return -1;
    paneui::PreviewView& view = window.pane(commands::PaneSide::right).previewView();
    const int generation = window.quickView().generation;
    bool shownInTime = false;
    const double seconds = bench::secondsOf([&] {
        source.setCursor(commands::CursorRow::item(source.pane().key(*item)));
        if (!runUntil([&] { return window.quickView().generation > generation; })) return;
        clock.advance(preview::PreviewLimits::debounce);
        if (!runUntil(shown)) return;
        view.repaint();
        view.textView().viewport()->repaint();
        shownInTime = true;
    });
    return shownInTime ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const bench::ScratchFolder work("previewtextbench", argc > 1 ? argv[1] : nullptr);
    if (!work) {
        std::puts("no folder to work in");
        return 1;
    }
    const std::filesystem::path& folder = work.path();
    const auto huge = folder / "huge.txt";
    const auto text = folder / "text.txt";
    if (!writeText(huge, 70u << 20) || !writeText(text, preview::PreviewLimits::maxBytes)) {
        std::puts("could not write the bench files");
        return 1;
    }
    if (bench::secondsOfCommand("truncate -s 4G '" + huge.string() + "'") < 0) {
        std::puts("truncate failed");
        return 1;
    }

    // The outside tools first, while this process is small. The first screen of less ends with
    // line 23; its last screen with the file's last line.
    const double lessFirst = lessUntil({}, huge, "Zeile 000000023");
    const double headC = bench::secondsOfCommand("head -c 262144 '" + huge.string() + "'");
    const double lessLast = lessUntil("+G", text, lastLineOf(text));
    {
        std::ofstream start(folder / "start.txt");
        start << "start\n";
    }
    double directHead = -1;
    double directLast = -1;

    const commands::PreviewContentTypes types;
    auto fs = std::make_shared<CountingFileSystem>(std::make_shared<localfs::LocalFS>(nullptr));
    {
        paneui::PreviewView view;
        view.resize(800, 600);
        view.show();
        QApplication::processEvents();
        const long residentBefore = residentKilobytes();
        const Opened opened = openHead(view, *fs, types, huge);
        if (!opened.head) {
            std::puts("the 4 GiB file did not open as a text head");
            return 1;
        }
        const std::int64_t headBytes = fs->bytesRead;
        directHead = opened.seconds;
        bench::reportRatio("4 GiB file: plan to painted head", opened.seconds, "less first screen", lessFirst);
        bench::reportRatio("4 GiB file: plan to painted head", opened.seconds, "head -c 262144", headC);
        const Grown grown = growRest(view, *fs, huge, *opened.head);
        const long residentAfter = residentKilobytes();
        std::printf("4 GiB file: rest grown in %.3f s, %lld slices, longest slice %.1f ms\n", grown.seconds,
                    static_cast<long long>(grown.slices), grown.longestSliceMilliseconds);
        const double readMiB = static_cast<double>(fs->bytesRead) / 1048576.0;
        std::printf("4 GiB file: read %.2f MiB (head and probe %.2f MiB; bound 64 MiB + one chunk): %s\n", readMiB,
                    headBytes / 1048576.0, fs->bytesRead <= preview::PreviewLimits::maxBytes + headBytes + (1 << 20) ? "within" : "OVER");
        std::printf("4 GiB file: resident memory added %.1f MiB (%.1fx the 64 MiB shown; aim at most 8x)\n",
                    (residentAfter - residentBefore) / 1024.0, (residentAfter - residentBefore) / 1024.0 / 64.0);
    }
    {
        paneui::PreviewView view;
        view.resize(800, 600);
        view.show();
        QApplication::processEvents();
        Opened opened;
        Grown grown;
        const double total = bench::secondsOf([&] {
            opened = openHead(view, *fs, types, text);
            if (opened.head) grown = growRest(view, *fs, text, *opened.head);
        });
        if (!opened.head || grown.seconds < 0) {
            std::puts("the 64 MiB text did not grow to its end");
            return 1;
        }
        directLast = total;
        bench::reportRatio("64 MiB text: plan to last slice", total, "less +G last screen", lessLast);
        std::printf("64 MiB text: %lld slices, longest slice %.1f ms, %lld lines\n", static_cast<long long>(grown.slices),
                    grown.longestSliceMilliseconds, static_cast<long long>(view.textView().lineIndex().lineCount()));
    }
    {
        // The quick view's road over the same files, in a window over the folder.
        paneui::QtMainQueue mainQueue;
        filekitcore::WorkerPool workers("qv-bench", 4);
        filekitcore::ManualClock clock;
        std::unique_ptr<paneui::DualPaneViewController> window;
        commands::WorkspaceStore::Config config;
        config.services.fileSystem = fs;
        config.leftStart = FSPath::local(folder.string());
        config.rightStart = FSPath::local(folder.string());
        config.keymap = commands::Keymap::builtInPreset();
        config.registry = std::make_shared<const commands::CommandRegistry>(
            commands::CommandRegistry::standard(paneui::PaneUICommands::make([&] { return window.get(); })));
        config.mainQueue = &mainQueue;
        config.workers = &workers;
        config.pane.workers = &workers;
        auto store = commands::WorkspaceStore::make(std::move(config));
        if (!runUntil([&] { return !store->left().pane().listing.isLoading(); })) {
            std::puts("the folder did not list");
            return 1;
        }
        window = std::make_unique<paneui::DualPaneViewController>(store, paneui::PaneViewController::Collaborators{});
        window->resize(1400, 900);
        window->show();
        window->quickView().clock = &clock;
        paneui::PaneViewController& pane = window->pane(commands::PaneSide::right);
        auto showsText = [&](const std::filesystem::path& file) {
            return pane.previewView().body() == paneui::PreviewView::Body::text &&
                   pane.previewView().textItem() == file.string() && pane.previewDetails() != nullptr;
        };
        store->setQuickViewSide(commands::PaneSide::right);
        if (quickViewUntil(*window, *store, clock, "start.txt", [&] { return showsText(folder / "start.txt"); }) < 0) {
            std::puts("the quick view did not open");
            return 1;
        }
        const double head = quickViewUntil(*window, *store, clock, "huge.txt", [&] {
            return showsText(huge) && pane.previewDetails()->loadingRest;
        });
        runUntil([&] { return showsText(huge) && !pane.previewDetails()->loadingRest; });
        const double last = quickViewUntil(*window, *store, clock, "text.txt", [&] {
            return showsText(text) && !pane.previewDetails()->loadingRest && !pane.previewView().isGrowingText();
        });
        if (head < 0 || last < 0) {
            std::puts("the quick view did not show the texts");
            return 1;
        }
        bench::reportRatio("quick view: 4 GiB file to painted head", head, "the direct road", directHead);
        bench::reportRatio("quick view: 64 MiB text to last slice", last, "the direct road", directLast);
        std::printf("quick view: ratio to the direct road %.2fx (head), %.2fx (last slice); aim at most 1.2x\n",
                    directHead > 0 ? head / directHead : 0.0, directLast > 0 ? last / directLast : 0.0);
        window.reset();
        store.reset();
    }
    return 0;
}
