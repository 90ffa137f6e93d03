#pragma once
// Hands a changed key map to the main window in one pass for a burst of changes: every
// schedule() only records the newest key map; one pass, posted to the main queue, gives it to
// the workspace store, the main menu, the toolbar hints and the function-key bar, in this order.
// A pass that finds a menu open or a modal dialog running waits 50 ms and looks again.
//
// Main thread only.

#include "Commands/Keymap/Keymap.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"

#include <functional>
#include <memory>
#include <optional>

class QMenuBar;

namespace zorvik::commands {
class WorkspaceStore;
}
namespace zorvik::filekitcore {
class Clock;
class MainQueue;
}  // namespace zorvik::filekitcore
namespace zorvik::paneui {
class FunctionKeyBar;
}

namespace zorvik::appshell {

class MainToolbarController;

class KeymapApplier : public std::enable_shared_from_this<KeymapApplier> {
public:
    // The four places that learn the key map, in the order they are told.
    struct Targets {
        std::function<void(const commands::Keymap&)> setKeymap;
        // The main window's menu bar at the moment of the pass; null when there is none.
        std::function<QMenuBar*()> mainMenu;
        std::function<void(QMenuBar*, const commands::Keymap&)> rebind;  // default: MainMenu::rebind
        std::function<void()> refreshShortcutHints;
        std::function<void()> refreshForKeymap;
    };
    struct Environment {
        filekitcore::MainQueue* mainQueue = nullptr;  // required; outlives the applier
        filekitcore::Clock* clock = nullptr;          // the continuous clock when null
        // True while a pass must wait (a menu is open, a modal dialog runs); default: Qt's
        // active popup or modal widget.
        std::function<bool()> isBusy;
    };
    static constexpr std::chrono::milliseconds retryDelay{50};

    static std::shared_ptr<KeymapApplier> make(Targets targets, Environment environment);
    // The real window's targets; the toolbar and the bar may be null.
    static Targets targetsFor(std::shared_ptr<commands::WorkspaceStore> workspace, std::function<QMenuBar*()> mainMenu,
                              std::shared_ptr<MainToolbarController> toolbar,
                              std::function<paneui::FunctionKeyBar*()> functionBar);

    // Records `keymap` as the one to apply and makes sure one pass is scheduled; applies nothing.
    void schedule(commands::Keymap keymap);
    bool isScheduled() const { return scheduled_; }

private:
    KeymapApplier(Targets targets, Environment environment);
    void post();
    void pass();

    Targets targets_;
    Environment environment_;
    std::optional<commands::Keymap> pending_;
    bool scheduled_ = false;
    filekitcore::MainQueueDelay::Handle retry_;
};

}  // namespace zorvik::appshell
