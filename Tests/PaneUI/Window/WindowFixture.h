#pragma once
// The main window's content on a real workspace store: the standard command table with the
// window's own commands, the built-in key map, the real job queue and engine, a private trash,
// over real temp folders, in a window shown offscreen.

#include "Commands/CommandSets/CommandSetFixture.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewFixture.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "PaneUI/Window/PaneUICommands.h"

#include <QApplication>
#include <QTest>

namespace zorvik::paneui::testing {

class WindowFixture : public zorvik::testsupport::CommandSetFixture {
protected:
    std::unique_ptr<DualPaneViewController> window;
    // Changes what the window hands both panes before it is made.
    std::function<void(PaneViewController::Collaborators&)> adjustCollaborators;

    ~WindowFixture() override {
        window.reset();
        queue.drain();
    }

    void open(FSPath left, FSPath right, QSize size = QSize(1100, 600)) {
        additionalCommands = PaneUICommands::make([this] { return window.get(); });
        buildStandard(std::move(left), std::move(right));
        PaneViewController::Collaborators collaborators;
        collaborators.serverActions = std::make_shared<RecordingServerActions>();
        if (adjustCollaborators) adjustCollaborators(collaborators);
        window = std::make_unique<DualPaneViewController>(store, collaborators);
        window->resize(size);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::left).hasFocus(); }));
    }

    PaneViewController& pane(PaneSide side) { return window->pane(side); }
    PaneTableView& table(PaneSide side) { return pane(side).table().tableView(); }

    // Runs Qt's events and the store's posted work until `done` holds (gives up after half a
    // minute of real time); with `jobs` the manual clock moves on as well, so that the job tracker
    // hears of finished jobs.
    bool pumpUntil(const std::function<bool()>& done, bool jobs = false) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            QApplication::processEvents();
            queue.drain();
            QApplication::processEvents();
            if (done()) return true;
            if (jobs) clock.advance(std::chrono::milliseconds(250));
            queue.waitForWork(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Waits for a file operation started by a key: first for its effect on disk, on the store's
    // own time, then for its jobs to end and the panes to show `shown`.
    bool awaitOperation(const std::function<bool()>& onDisk, const std::function<bool()>& shown = [] { return true; }) {
        if (!pumpUntil(onDisk)) return false;
        awaitJobs();
        return pumpUntil(shown, true);
    }
    // Runs what is queued now and what that queues.
    void pump() {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            queue.drain();
        }
    }
    // A key press into whatever has the keyboard focus, the way a person types it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    }
    bool onDisk(const std::filesystem::path& path) { return std::filesystem::exists(path); }
};

}  // namespace zorvik::paneui::testing
