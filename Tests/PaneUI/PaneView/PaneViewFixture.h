#pragma once
// Two panes side by side on a real workspace store over real temp folders, in a window shown
// offscreen. The window pushes the workspace's active side and message into both panes, as the
// dual-pane window does.

#include "Commands/Workspace/WorkspaceFixture.h"

#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Support/Screenshots.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

namespace zorvik::paneui::testing {

using namespace zorvik::testsupport;

// Records what the panes ask of the window's server layer.
class RecordingServerActions final : public ServerActions {
public:
    std::vector<std::string> calls;

    void open(const ServerEntry&, PaneSide) override { calls.emplace_back("open"); }
    void openConnectionWindow(PaneSide, ConnectionWindowFocus) override { calls.emplace_back("openConnectionWindow"); }
    void disconnect(const SFTPConnectionID&) override { calls.emplace_back("disconnect"); }
    void reconnect(const SFTPConnectionID&, PaneSide) override { calls.emplace_back("reconnect"); }
    void retryAttempt(const Uuid&) override { calls.emplace_back("retryAttempt"); }
    void cancelAttempt(const Uuid&) override { calls.emplace_back("cancelAttempt"); }
    void dismissAttempt(const Uuid&) override { calls.emplace_back("dismissAttempt"); }
    void showPrompt(const Uuid&) override { calls.emplace_back("showPrompt"); }
    void editConnection(const Uuid&) override { calls.emplace_back("editConnection"); }
    void showDetails(const filekitcore::HostKeyChange&, const filekitcore::RemoteLabel&) override {
        calls.emplace_back("showDetails");
    }
    void connect(const ServerConnectTarget&, PaneSide) override { calls.emplace_back("connect"); }
    void connectOffered(const std::string&, const std::optional<std::string>&, std::optional<int>, PaneSide) override {
        calls.emplace_back("connectOffered");
    }
};

// The stand-in for the dual-pane window: both panes side by side, fed with the workspace's
// active side and transient message.
class TwoPaneWindow {
public:
    QWidget window;
    std::unique_ptr<PaneViewController> left;
    std::unique_ptr<PaneViewController> right;

    TwoPaneWindow(const std::shared_ptr<WorkspaceStore>& store, const PaneViewController::Collaborators& collaborators) {
        fillWithChromeBackground(window);
        left = std::make_unique<PaneViewController>(store, PaneSide::left, collaborators);
        right = std::make_unique<PaneViewController>(store, PaneSide::right, collaborators);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(6);
        layout->addWidget(left->view());
        layout->addWidget(right->view());
        std::weak_ptr<WorkspaceStore> weak = store;
        watch = store->observe([this, weak](WorkspaceStore::Change change) {
            auto ws = weak.lock();
            if (!ws) return;
            if (change == WorkspaceStore::Change::activeSide) apply(*ws);
            if (change == WorkspaceStore::Change::transientStatus) {
                left->showTransientStatus(ws->transientStatus());
                right->showTransientStatus(ws->transientStatus());
            }
        });
        apply(*store);
    }
    ~TwoPaneWindow() {
        watch.cancel();
        left.reset();
        right.reset();
    }
    void apply(WorkspaceStore& ws) {
        for (auto* pane : {left.get(), right.get()}) {
            const bool active = ws.activeSide() == pane->side();
            pane->setActiveSide(active);
            pane->setPaneActive(active);
        }
    }
    PaneViewController& pane(PaneSide side) { return side == PaneSide::left ? *left : *right; }

private:
    Subscription watch;
};

class PaneViewFixture : public WorkspaceFixture {
protected:
    std::shared_ptr<RecordingServerActions> serverActions = std::make_shared<RecordingServerActions>();
    std::unique_ptr<TwoPaneWindow> panes;
    std::vector<std::string> performed;  // the commands the fixture's own commands ran

    ~PaneViewFixture() override {
        panes.reset();
        queue.drain();
    }

    // A command that records its id.
    void recorded(const std::string& id) {
        add(id, [](const CommandContext&) { return true; },
            [this, id](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
                performed.push_back(id);
                done({});
            });
    }
    // "enter" as the navigation commands run it: into the cursor's folder.
    void enterCommand() {
        add(CommandID::enter.rawValue, [](const CommandContext&) { return true; },
            [](const CommandContext&, WorkspaceStore& ws, CommandCompletion done) {
                ws.source().enterCursorItem();
                done({});
            });
    }

    virtual PaneViewController::Collaborators collaborators() {
        PaneViewController::Collaborators c;
        c.serverActions = serverActions;
        return c;
    }
    void openWindow(FSPath leftStart, FSPath rightStart, QSize size = QSize(1100, 560)) {
        build(std::move(leftStart), std::move(rightStart));
        panes = std::make_unique<TwoPaneWindow>(store, collaborators());
        panes->window.resize(size);
        panes->window.show();
        panes->window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panes->window));
        pump();
    }
    // Opens the window on two folders once both are listed, with the keyboard on the left table.
    void openFocused(FSPath leftStart, FSPath rightStart) {
        openWindow(std::move(leftStart), std::move(rightStart));
        settlePanes();
        left().focus();
        pump();
    }
    PaneViewController& left() { return *panes->left; }
    PaneTableView& leftTable() { return left().table().tableView(); }
    PaneViewController& right() { return *panes->right; }

    // Runs posted work and Qt events until `done` holds (gives up after a few seconds of real time).
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            QApplication::processEvents();
            queue.drain();
            QApplication::processEvents();
            if (done()) return true;
            queue.waitForWork(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Runs what is queued now and what that queues, until nothing is left.
    void pump() {
        for (int i = 0; i < 50; ++i) {
            QApplication::processEvents();
            if (!queue.runOne()) {
                QApplication::processEvents();
                if (!queue.runOne()) return;
            }
            queue.drain();
        }
    }
    void settlePanes() {
        settle();
        pump();
    }
    void type(QWidget& target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&target, key, modifiers);
        pump();
    }
    std::optional<std::string> cursorName(PaneStore& pane) { return WorkspaceFixture::cursorName(pane); }
};

}  // namespace zorvik::paneui::testing
