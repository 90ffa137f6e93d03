// The editor through the application's window, offscreen, as a user meets it: F4 on a file in the
// left list until its text is painted in the editor, and a key typed in the editor until the frame
// that shows it is painted. Every time ends when the frame is on the (offscreen) surface.
// 1. F4 on a 20,000,000-byte C++ source (1,000,000 lines) to the first painted text, against
//    `vim -es -c 'normal G' -c q` on the same file; also how many frames showed the editor
//    without the file's text between the key and that first text (aim: none).
// 2. A key on a line of 200,000 characters (aim: 50 ms) and on a line of ordinary source
//    (aim: 16 ms), typed at a person's pace (a key every 150 ms); the median and the greatest.
//    The long line is measured in a coloured language (script, JSON, C++) and as plain text, in
//    three window sizes, wrapped and not, and with keys 40 ms apart.
// Usage: EditorWindowBench [open|long|long.js|long.json|long.cpp|long.txt|ordinary]   (one case
// or the long line's cases of one file alone; its home folder is made in a
// temporary folder and removed after). BENCH_TRACE=1 prints every key's time; QT_QPA_PLATFORM
// set to another platform (xcb under a virtual X server) runs it there instead of offscreen.

#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Windows/MainWindow.h"
#include "BenchSupport.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSize>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zorvik;
using commands::PaneSide;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool eventsUntil(const std::function<bool()>& done, double limitSeconds) {
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) > limitSeconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A key press and release sent to the widget, as a person's key arrives.
void press(QWidget* target, Qt::Key key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

void eventsFor(double seconds) {
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Counts the frames painted on a widget, and those painted while a condition held.
class PaintCounter : public QObject {
public:
    std::function<bool()> empty, full;
    int frames = 0, emptyFrames = 0, fullFrames = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++frames;
            if (empty && empty()) ++emptyFrames;
            if (full && full()) ++fullFrames;
        }
        return false;
    }
};

struct Window {
    fs::path root, home;
    filekitcore::WorkerPool workers{"editor-window-bench", 4};
    paneui::QtMainQueue queue;
    std::unique_ptr<app::AppDelegate> delegate;

    Window(fs::path r, fs::path h) : root(std::move(r)), home(std::move(h)) {
        const fs::path rootCopy = root, homeCopy = home;
        app::AppDelegate::Options options;
        options.env = [rootCopy, homeCopy](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return homeCopy.string();
            if (name == "XDG_CONFIG_HOME") return (rootCopy / "config").string();
            if (name == "XDG_DATA_HOME") return (rootCopy / "data").string();
            if (name == "XDG_CACHE_HOME") return (rootCopy / "cache").string();
            return std::nullopt;
        };
        options.mainQueue = &queue;
        options.workers = &workers;
        delegate = std::make_unique<app::AppDelegate>(std::move(options));
        delegate->applicationDidFinishLaunching();
        delegate->mainWindow()->resize(1400, 900);
        delegate->mainWindow()->activateWindow();
        eventsUntil([this] { return delegate->mainWindow()->isActiveWindow(); }, 10);
    }
    ~Window() {
        if (delegate && delegate->workspace() && delegate->workspace()->editorSide())
            delegate->workspace()->performCloseEditor();
        eventsFor(0.2);
        if (delegate) delete delegate->mainWindow();
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    paneui::DualPaneViewController& content() { return *delegate->windowContent(); }
    paneui::EditorView& editor() {
        return content().pane(delegate->workspace()->editorSide().value_or(PaneSide::right)).buildEditorView();
    }
    paneui::EditorTextView& text() { return *editor().textView(); }

    bool cursorOn(const std::string& name) {
        auto& left = delegate->workspace()->left();
        const auto has = [&] {
            for (std::size_t i = 0; i < left.rowCount(); ++i)
                if (left.row(i).fullName == name) return true;
            return false;
        };
        if (!eventsUntil(has, 20)) return false;
        for (std::size_t i = 0; i < left.rowCount(); ++i)
            if (left.row(i).fullName == name) left.setCursor(left.row(i).id);
        return true;
    }

    // F4 on `name` until its text is painted; the seconds, and the frames that showed the editor
    // without the text meanwhile.
    std::pair<double, int> open(const std::string& name, std::int64_t length) {
        if (!cursorOn(name)) return {-1, 0};
        auto& table = content().pane(PaneSide::left).table().tableView();
        table.setFocus();
        eventsFor(0.2);
        PaintCounter textPaints, editorPaints;
        paneui::EditorView& view = editor();
        const auto shown = [&] { return view.showsText() && text().isVisible() && text().length() == length; };
        editorPaints.empty = [&] { return view.isVisible() && !shown(); };
        text().viewport()->installEventFilter(&textPaints);
        view.installEventFilter(&editorPaints);
        const auto start = Clock::now();
        press(&table, Qt::Key_F4);
        textPaints.full = shown;
        const bool ok = eventsUntil([&] { return textPaints.fullFrames > 0; }, 60);
        const double seconds = secondsSince(start);
        text().viewport()->removeEventFilter(&textPaints);
        view.removeEventFilter(&editorPaints);
        return {ok ? seconds : -1, editorPaints.emptyFrames};
    }

    // Types `count` keys, one every `pace` seconds; the seconds from each key to its painted frame.
    std::vector<double> type(int count, double pace = 0.15) {
        std::vector<double> times;
        PaintCounter paints;
        text().viewport()->installEventFilter(&paints);
        if (!text().hasFocus()) {
            delegate->mainWindow()->activateWindow();
            text().setFocus();
            eventsUntil([&] { return text().hasFocus(); }, 5);
        }
        for (int i = 0; i < count; ++i) {
            const std::int64_t before = text().length();
            const int framesBefore = paints.frames;
            const auto start = Clock::now();
            // Without a window manager the window may not become active: the key goes to the text.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &text();
            press(target, Qt::Key_X, QStringLiteral("x"));
            const bool ok = eventsUntil([&] { return text().length() > before && paints.frames > framesBefore; }, 5);
            times.push_back(ok ? secondsSince(start) : -1);
            if (std::getenv("BENCH_TRACE"))
                std::fprintf(stderr, "key %d: %.1f ms, length %lld, frames %d, focus %s\n", i, times.back() * 1000,
                             static_cast<long long>(text().length()), paints.frames,
                             QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "none");
            eventsFor(std::max(0.0, pace - times.back()));
        }
        text().viewport()->removeEventFilter(&paints);
        return times;
    }
};

void reportKeys(const char* what, std::vector<double> times, double aim) {
    std::ranges::sort(times);
    const double median = times.empty() ? -1 : times[times.size() / 2];
    std::printf("%-44s %8.1f ms median, %8.1f ms greatest (aim %.0f ms)\n", what, median * 1000,
                times.empty() ? -1 : times.back() * 1000, aim * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // another platform may be asked for
    QApplication application(argc, argv);
    char pattern[] = "/tmp/zorvik-editor-window-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern, home = root / "home";
    fs::create_directories(home);
    std::int64_t bigLength = 0, longLength = 0, ordinaryLength = 0;
    {
        // 1,000,000 lines of C++, 20,000,000 bytes.
        std::string big;
        big.reserve(20'000'000);
        for (int i = 0; i < 1'000'000; ++i) {
            char line[21];
            std::snprintf(line, sizeof line, "int v%06d = %04d;\n", i % 1000000, i % 10000);
            big.append(line, 20);
        }
        bigLength = static_cast<std::int64_t>(big.size());
        std::ofstream(home / "big.cpp", std::ios::binary) << big;
        // One line of 200,000 characters of script, as a minified file has it.
        std::string longLine;
        while (longLine.size() < 200'000) longLine += "var value = f(\"x\", 1); ";
        longLine.resize(200'000);
        longLine += '\n';
        longLength = static_cast<std::int64_t>(longLine.size());
        std::ofstream(home / "long.js", std::ios::binary) << longLine;
        std::ofstream(home / "long.txt", std::ios::binary) << longLine;
        std::string json = "[";
        while (json.size() < 200'000) json += "{\"name\":\"value\",\"count\":12,\"on\":true},";
        json.resize(199'999);
        json += "]\n";
        std::ofstream(home / "long.json", std::ios::binary) << json;
        std::string cpp;
        while (cpp.size() < 200'000) cpp += "int f(int x) { return x * 2 + 1; } /* c */ ";
        cpp.resize(200'000);
        cpp += '\n';
        std::ofstream(home / "long.cpp", std::ios::binary) << cpp;
        std::string ordinary;
        for (int i = 0; i < 2000; ++i) ordinary += "    int value" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
        ordinaryLength = static_cast<std::int64_t>(ordinary.size());
        std::ofstream(home / "ordinary.cpp", std::ios::binary) << ordinary;
    }
    zorvik::bench::secondsOfCommand("cat '" + (home / "big.cpp").string() + "'");
    const bool only = argc > 1;
    const std::string which = only ? argv[1] : std::string();
    {
        Window window(root, home);
        if (!only || which == "open") {
            const auto [seconds, emptyFrames] = window.open("big.cpp", bigLength);
            const std::string vim = "vim -es -u NONE -i NONE -n -c 'normal G' -c q '" + (home / "big.cpp").string() + "'";
            zorvik::bench::reportRatio("F4 to painted text, 20 MB source", seconds, "vim -es normal G",
                                       zorvik::bench::secondsOfCommand(vim));
            std::printf("%-44s %8d\n", "frames of the editor without the text", emptyFrames);
            window.delegate->workspace()->performCloseEditor();
            eventsFor(0.3);
        }
        // A line of 200,000 characters, in the ways a user meets it: a language that is coloured
        // (script, JSON, C++) or plain text; the window as large as the bench's screen or small;
        // wrapped (as the editor shows text) or not; keys at a person's pace or a fast typist's.
        struct LongCase {
            const char* what;
            const char* file;
            QSize window;
            bool wraps;
            double pace;
        };
        const LongCase longCases[] = {
            {"key on a 200,000-character line (.js)", "long.js", {1400, 900}, true, 0.15},
            {"  the same, keys 40 ms apart", "long.js", {1400, 900}, true, 0.04},
            {"  .json", "long.json", {1400, 900}, true, 0.15},
            {"  .cpp", "long.cpp", {1400, 900}, true, 0.15},
            {"  plain text (not coloured)", "long.txt", {1400, 900}, true, 0.15},
            {"  .js in a window of 800 x 600", "long.js", {800, 600}, true, 0.15},
            {"  .js in a window of 1920 x 1080", "long.js", {1920, 1080}, true, 0.15},
            {"  .js, not wrapped", "long.js", {1400, 900}, false, 0.15},
        };
        for (const LongCase& c : longCases) {
            if (only && which != "long" && which != c.file) continue;
            window.delegate->mainWindow()->resize(c.window);
            eventsFor(0.2);
            if (window.open(c.file, longLength).first < 0) return 2;
            window.text().setWrapping(c.wraps);
            window.text().placeCaret(1, 100'000);
            eventsFor(1.0);
            eventsUntil([&] { return !window.editor().isColouring(); }, 60);
            reportKeys(c.what, window.type(12, c.pace), 0.050);
            window.text().setWrapping(true);
            window.delegate->workspace()->performCloseEditor();
            eventsFor(0.3);
        }
        window.delegate->mainWindow()->resize(1400, 900);
        if (!only || which == "ordinary") {
            if (window.open("ordinary.cpp", ordinaryLength).first < 0) {
                std::fprintf(stderr, "ordinary.cpp did not open: %lld of %lld\n", static_cast<long long>(window.text().length()), static_cast<long long>(ordinaryLength));
                return 2;
            }
            window.text().placeCaret(1000, 10);
            eventsFor(0.5);
            reportKeys("key on an ordinary line", window.type(12), 0.016);
        }
    }
    fs::remove_all(root);
    return 0;
}
