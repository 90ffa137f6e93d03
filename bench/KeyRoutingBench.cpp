// Down keys through the main window's real routing: the application's event monitor, the focused
// file table's chord queue, the pane, the workspace store with the standard commands and the
// built-in key map, and the table's repaint. 300 presses in a pane of 100,000 entries, then 300 in
// a pane of 1,000 entries, offscreen; each press is timed until the cursor has moved and the
// table has repainted.
//
//   KeyRoutingBench [FOLDER]
//
// FOLDER is the large folder; without it a folder of 100,000 empty files is made under /tmp. The
// 1,000-entry folder is always made under /tmp; whatever was made is removed afterwards.
// Aim: the large pane within 2x of the small one and under one 16 ms frame per key.

#include "Platform/HeapPolicy.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FolderBenchSupport.h"
#include "LocalFS/LocalFS.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "PaneUI/Window/PaneUICommands.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::bench::Clock;

namespace {

constexpr int kKeys = 300;

std::string makeNumbered(const std::string& tag, int count) {
    return bench::makeFolder(tag, count, [](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "entry-%06d.txt", i);
        return std::string(name);
    });
}

template <typename Done>
bool runUntil(Done done) {
    const auto start = Clock::now();
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (bench::millisecondsSince(start) > 60000) return false;
    }
    return true;
}

struct Result {
    double median = -1;
    double worst = -1;
    std::size_t entries = 0;
};

// Presses Down `kKeys` times into the focused table of `side`.
Result measure(paneui::DualPaneViewController& window, commands::WorkspaceStore& store, commands::PaneSide side) {
    Result result;
    commands::PaneStore& pane = *store.pane(side);
    paneui::PaneTableView& table = window.pane(side).table().tableView();
    result.entries = pane.pane().entries.size();
    std::vector<double> times;
    times.reserve(kKeys);
    for (int i = 0; i < kKeys + 10; ++i) {
        const auto before = pane.pane().cursor;
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &table, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &table, &release);
        if (!runUntil([&] { return pane.pane().cursor != before && table.keyChords->isIdle(); })) break;
        QApplication::processEvents();
        table.viewport()->repaint();
        if (i >= 10) times.push_back(bench::millisecondsSince(start));  // the first ten warm up
    }
    if (times.empty()) return result;
    std::ranges::sort(times);
    result.median = times[times.size() / 2];
    result.worst = times.back();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    paneui::SymbolImages::installIconThemeFallback();

    std::string large = argc > 1 ? argv[1] : std::string();
    const bool madeLarge = large.empty();
    if (madeLarge) large = makeNumbered("keys-large", 100000);
    const std::string small = makeNumbered("keys-small", 1000);
    if (large.empty() || small.empty()) {
        std::puts("could not make the folders");
        return 1;
    }

    {
        paneui::QtMainQueue mainQueue;
        filekitcore::WorkerPool workers("keys-bench", 4);
        std::unique_ptr<paneui::DualPaneViewController> window;
        commands::WorkspaceStore::Config config;
        config.services.fileSystem = std::make_shared<localfs::LocalFS>(nullptr);
        config.leftStart = filekitcore::FSPath::local(large);
        config.rightStart = filekitcore::FSPath::local(small);
        config.keymap = commands::Keymap::builtInPreset();
        config.registry = std::make_shared<const commands::CommandRegistry>(
            commands::CommandRegistry::standard(paneui::PaneUICommands::make([&] { return window.get(); })));
        config.mainQueue = &mainQueue;
        config.workers = &workers;
        config.pane.workers = &workers;
        auto store = commands::WorkspaceStore::make(std::move(config));
        if (!runUntil([&] {
                return !store->left().pane().listing.isLoading() && !store->right().pane().listing.isLoading();
            })) {
            std::puts("the listings did not finish");
            return 1;
        }

        window = std::make_unique<paneui::DualPaneViewController>(store, paneui::PaneViewController::Collaborators{});
        window->resize(1400, 900);
        window->show();
        window->activateWindow();
        runUntil([&] { return window->pane(commands::PaneSide::left).table().tableView().hasFocus(); });

        const Result big = measure(*window, *store, commands::PaneSide::left);
        store->setActiveSide(commands::PaneSide::right);
        runUntil([&] { return window->pane(commands::PaneSide::right).table().tableView().hasFocus(); });
        const Result few = measure(*window, *store, commands::PaneSide::right);

        std::printf("%-34s %8zu entries   median %7.3f ms   worst %7.3f ms\n", "Down, large pane", big.entries,
                    big.median, big.worst);
        std::printf("%-34s %8zu entries   median %7.3f ms   worst %7.3f ms\n", "Down, small pane", few.entries,
                    few.median, few.worst);
        if (big.median > 0 && few.median > 0) {
            std::printf("large/small %.2fx (aim within 2x)   large per key %.3f ms (aim under 16 ms)\n",
                        big.median / few.median, big.median);
        }
        window.reset();
    }

    std::error_code ignored;
    if (madeLarge) std::filesystem::remove_all(large, ignored);
    std::filesystem::remove_all(small, ignored);
    return 0;
}
