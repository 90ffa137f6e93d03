#include "AppShell/Keymap/KeymapApplier.h"

#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Toolbar/MainToolbarController.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/FunctionBar/FunctionKeyBar.h"

#include <QApplication>
#include <QMenuBar>

namespace zorvik::appshell {

std::shared_ptr<KeymapApplier> KeymapApplier::make(Targets targets, Environment environment) {
    return std::shared_ptr<KeymapApplier>(new KeymapApplier(std::move(targets), std::move(environment)));
}

KeymapApplier::KeymapApplier(Targets targets, Environment environment)
    : targets_(std::move(targets)), environment_(std::move(environment)) {
    if (!targets_.rebind) targets_.rebind = [](QMenuBar* menuBar, const commands::Keymap& keymap) {
        MainMenu::rebind(menuBar, keymap);
    };
    if (!environment_.clock) environment_.clock = &filekitcore::ContinuousClock::shared();
    if (!environment_.isBusy)
        environment_.isBusy = [] {
            return QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr;
        };
}

KeymapApplier::Targets KeymapApplier::targetsFor(std::shared_ptr<commands::WorkspaceStore> workspace,
                                                 std::function<QMenuBar*()> mainMenu,
                                                 std::shared_ptr<MainToolbarController> toolbar,
                                                 std::function<paneui::FunctionKeyBar*()> functionBar) {
    Targets targets;
    targets.setKeymap = [workspace](const commands::Keymap& keymap) {
        if (workspace) workspace->setKeymap(keymap);
    };
    targets.mainMenu = std::move(mainMenu);
    targets.refreshShortcutHints = [toolbar] {
        if (toolbar) toolbar->refreshShortcutHints();
    };
    targets.refreshForKeymap = [functionBar = std::move(functionBar)] {
        if (auto* bar = functionBar ? functionBar() : nullptr) bar->refreshForKeymap();
    };
    return targets;
}

void KeymapApplier::schedule(commands::Keymap keymap) {
    pending_ = std::move(keymap);
    if (scheduled_) return;
    scheduled_ = true;
    post();
}

void KeymapApplier::post() {
    environment_.mainQueue->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pass();
    });
}

void KeymapApplier::pass() {
    if (!pending_) return;
    if (environment_.isBusy()) {
        // The menu or the dialog keeps the key map it showed until it is gone.
        retry_ = filekitcore::MainQueueDelay::schedule(*environment_.clock, retryDelay, *environment_.mainQueue,
                                                       [weak = weak_from_this()] {
                                                           if (auto self = weak.lock()) self->pass();
                                                       });
        return;
    }
    auto keymap = std::move(*pending_);
    pending_.reset();
    scheduled_ = false;
    QMenuBar* menuBar = targets_.mainMenu ? targets_.mainMenu() : nullptr;
    if (targets_.setKeymap) targets_.setKeymap(keymap);
    targets_.rebind(menuBar, keymap);
    if (targets_.refreshShortcutHints) targets_.refreshShortcutHints();
    if (targets_.refreshForKeymap) targets_.refreshForKeymap();
}

}  // namespace zorvik::appshell
