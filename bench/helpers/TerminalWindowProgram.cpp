// The main window over the application's services with its terminal drawer open: what the
// coupled terminal benchmarks start on a virtual display. The shells are the window's own, with
// their hook scripts, coupled with the panes as in the application.
//   TerminalWindowProgram latency WORK FOLDER
//     shows the drawer with the user's shell ($SHELL) coupled with the left pane on FOLDER, and
//     once its hooks said hello prints "window=<id> x=<px> y=<px> width=<px> row=<px> cursor=<row>":
//     the window, where the shell's view lies in it, a row's height and the prompt's row; runs until
//     it is stopped.
//   TerminalWindowProgram hooks WORK FOLDER
//     the same shell with its hook scripts in a view of its own (200 x 40), coupled with nothing,
//     and the same line; runs until it is stopped.
//   TerminalWindowProgram memory WORK FILE TABS
//     prints "before=<KiB>" (resident size with the window shown), opens the drawer with TABS
//     local tabs, has each shell print FILE, and once every tab holds it prints "after=<KiB>".

#include "App/Services/AppServices.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "LocalFS/LocalFS.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "PaneUI/TerminalCoupling/TerminalLaunch.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/HeapPolicy.h"
#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Follow/FollowPolicy.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zorvik;
using filekitcore::FSPath;
namespace fs = std::filesystem;

namespace {

bool runUntil(const std::function<bool()>& done, int seconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: TerminalWindowProgram latency WORK FOLDER | memory WORK FILE TABS\n");
        return 2;
    }
    platform::applyHeapPolicy();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argv[1];
    const fs::path work = argv[2];
    const std::string argument = argv[3];
    QApplication application(argc, argv);
    int status = 0;
    if (mode == "hooks") {
        paneui::QtMainQueue queue;
        paneui::TerminalEmulatorSession session(filekitcore::ContinuousClock::shared(), queue);
        paneui::TerminalHostView& view = session.hostView();
        const QSize cell = view.cellSize();
        view.resize(cell.width() * 200, cell.height() * 40);
        view.show();
        view.activateWindow();
        view.setFocus();
        fs::create_directories(work / "support");
        fs::create_directories(work / "home");
        auto spec = paneui::TerminalLaunch::make(work / "support", work / "home");
        if (!spec || session.start(*spec, FSPath::local(argument)) != paneui::TerminalStartOutcome::started) {
            std::fprintf(stderr, "TerminalWindowProgram: the shell did not start\n");
            return 1;
        }
        runUntil([&] { return view.engine().cursor().col > 0; }, 30);
        runUntil([] { return false; }, 1);
        std::printf("window=%llu x=0 y=0 width=%d row=%d cursor=%d\n", static_cast<unsigned long long>(view.winId()),
                    view.width(), cell.height(), view.engine().cursor().row);
        application.exec();
        return 0;
    }
    {
        paneui::QtMainQueue queue;
        filekitcore::WorkerPool workers("terminalwindow", 4);
        auto volumes = std::make_shared<fileops::SystemLeftoverVolumes>();
        const fs::path support = work / "support";
        fs::create_directories(support);
        auto ledger = std::make_shared<fileops::LeftoverLedger>(fileops::LeftoverStartup::ledgerRoot(support),
                                                                filekitcore::Uuid::random(), volumes);
        auto topology = std::make_shared<volumetopology::VolumeTopologyCache>();
        auto launch = fileops::LeftoverStartup::run(ledger, fileops::LeftoverStartup::lockRoot(support),
                                                    std::make_shared<localfs::LocalFS>(topology), volumes);
        auto services = app::AppServices::make(commands::OperationDefaults{}, nullptr, ledger, queue, workers);

        commands::WorkspaceStore::Config config;
        config.services = services.services;
        const FSPath start = FSPath::local(mode == "latency" ? argument : work.string());
        config.leftStart = start;
        config.rightStart = start;
        config.keymap = commands::Keymap::builtInPreset();
        config.registry = std::make_shared<const commands::CommandRegistry>(commands::CommandRegistry::standard({}));
        config.pollInterval = std::chrono::milliseconds(250);
        config.watchDebounce = std::chrono::milliseconds(150);
        config.undoCapacity = 10;
        config.mainQueue = &queue;
        config.workers = &workers;
        auto store = commands::WorkspaceStore::make(std::move(config));

        paneui::PaneViewController::Collaborators collaborators;
        collaborators.terminalApplicationSupport = support;
        collaborators.terminalHome = work / "home";
        fs::create_directories(work / "home");
        {
            paneui::DualPaneViewController window(store, collaborators);
            window.resize(1800, 1000);
            window.show();
            runUntil([&] { return !store->left().pane().listing.isLoading(); }, 30);
            paneui::TerminalDrawerController& drawer = window.terminal();
            paneui::TerminalDrawerState& state = drawer.state();
            if (mode == "latency") {
                drawer.setTerminalHeight(900);
                drawer.setTerminalVisible(true);
                drawer.moveFocusIntoTerminal();
                const bool follows = runUntil([&] {
                    return state.local.policy && state.local.integration == terminal::IntegrationState::active &&
                           state.local.policy->followsNow();
                }, 30);
                if (!follows) {
                    std::fprintf(stderr, "TerminalWindowProgram: the shell's hooks did not answer\n");
                    status = 1;
                } else {
                    paneui::TerminalHostView& view = state.local.session->hostView();
                    runUntil([] { return false; }, 1);  // the prompt drawn
                    const QPoint at = view.mapTo(&window, QPoint(0, 0));
                    std::printf("window=%llu x=%d y=%d width=%d row=%d cursor=%d\n",
                                static_cast<unsigned long long>(window.winId()), at.x(), at.y(), view.width(),
                                view.cellSize().height(), view.engine().cursor().row);
                    application.exec();
                }
            } else {
                const int tabs = argc > 4 ? std::atoi(argv[4]) : 8;
                runUntil([] { return false; }, 1);
                std::printf("before=%ld\n", residentKiB());
                drawer.setTerminalVisible(true);
                for (int i = 1; i < tabs; ++i) drawer.addLocalTerminalTab();
                int index = 0;
                for (const auto& id : state.localOrder) {
                    const auto tab = drawer.localTabState(id);
                    if (!tab || !tab->session) continue;
                    runUntil([&] { return tab->session->hostView().processId() != 0; }, 30);
                    tab->session->hostView().send("cat '" + argument + "'; touch '" + (work / "done").string() +
                                                  std::to_string(index++) + "'\r");
                }
                for (int i = 0; i < index; ++i)
                    runUntil([&] { return fs::exists(work / ("done" + std::to_string(i))); }, 300);
                // The last output read and drawn: no tab's scroll-back grows for half a second.
                auto filled = [&] {
                    std::size_t total = 0;
                    for (const auto& id : state.localOrder) {
                        const auto tab = drawer.localTabState(id);
                        if (tab && tab->session) total += tab->session->hostView().engine().scrollback().size();
                    }
                    return total;
                };
                std::size_t before = 0;
                for (int round = 0; round < 600 && (before == 0 || filled() != before); ++round) {
                    before = filled();
                    runUntil([] { return false; }, 0);
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                    runUntil([&] { return std::chrono::steady_clock::now() > until; }, 1);
                }
                const bool printed = filled() >= static_cast<std::size_t>(tabs) * 9000;
                if (!printed) {
                    std::fprintf(stderr, "TerminalWindowProgram: the tabs did not print the text\n");
                    status = 1;
                } else {
                    std::printf("after=%ld tabs=%zu lines=%zu\n", residentKiB(), state.localOrder.size(), filled());
                }
            }
        }
        store.reset();
        QApplication::processEvents();
    }
    return status;
}
