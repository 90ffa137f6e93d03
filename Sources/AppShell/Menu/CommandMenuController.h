#pragma once
// Keeps the menu bar's command items enabled without ever waiting for the workspace. Enable states
// come from a cache that is refreshed in the background whenever the workspace changes or a menu
// opens; the context for it is asked for under a deadline, and while more than three asks still
// hang, none is made and every item counts as enabled (the store refuses what is not). Check marks
// and titles are read from observable state when a menu opens. Runs chosen commands through the
// store, which it holds weakly. Main thread only.

#include "Commands/Command.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace zorvik::commands {
class CommandRegistry;
class WorkspaceStore;
}  // namespace zorvik::commands
namespace zorvik::filekitcore {
class MainQueue;
}
namespace zorvik::paneui {
class WindowMenuHost;
}

namespace zorvik::appshell {

class CommandMenuController final : public QObject {
    Q_OBJECT
public:
    struct Config {
        std::shared_ptr<const commands::CommandRegistry> registry;
        std::weak_ptr<commands::WorkspaceStore> workspace;
        std::function<bool()> inlineRename;
        std::function<paneui::WindowMenuHost*()> host;
        // The window with the keyboard; null when no window of the application has it.
        std::function<QWidget*()> keyWindow;
        filekitcore::Clock* clock = nullptr;
        filekitcore::MainQueue* mainQueue = nullptr;
        std::function<void()> beep;
    };

    static constexpr filekitcore::ClockDuration contextTimeout = std::chrono::seconds(5);
    // Probes still hanging beyond this many suspend probing.
    static constexpr int probeCap = 3;
    // Commands that open a window of their own and so run while the main window is not key.
    static const std::unordered_set<commands::CommandID>& windowOpeningCommands();

    explicit CommandMenuController(Config config, QObject* parent = nullptr);
    ~CommandMenuController() override;

    // Serves the menu bar: notes its command items, observes the workspace, refreshes.
    void attach(QMenuBar& menuBar);
    // Makes the controller validate `menu` whenever it opens.
    void adopt(QMenu& menu);

    void scheduleRefresh();
    // The workspace's context, or none when the deadline passed or probing is suspended.
    void contextWithinTimeout(std::function<void(std::optional<commands::CommandContext>)> done);
    // Runs a command as the menu does; `done` runs when it has ended (or did not start).
    void run(const commands::CommandID& id, std::function<void()> done = {});

    // Sets the item's enabled state, check mark and title; answers the enabled state.
    bool validate(QAction& item);
    void validate(QMenu& menu);
    void revalidateMenus();

    // The action of every command item and of the write-protection item.
    void performCommand(QAction& item);
    void toggleWriteProtection();

    int abandonedProbes() const { return abandonedProbes_; }
    bool isRefreshing() const { return refreshInFlight_; }
    const std::unordered_map<commands::CommandID, bool>& cachedStates() const { return enabled_; }
    const std::unordered_set<commands::CommandID>& menuCommands() const { return menuCommands_; }
    const commands::CommandRegistry& registry() const { return *config_.registry; }
    paneui::WindowMenuHost* host() const { return config_.host ? config_.host() : nullptr; }
    QWidget* keyWindow() const;
    bool mainWindowHasTheKeyboard() const;

private:
    struct Probe;

    void runRefreshes();
    void refreshed(std::optional<commands::CommandContext> context);
    void observeWorkspace();
    std::optional<bool> checkMark(const commands::CommandID& id) const;
    bool textOwnsShortcut(const QAction& item) const;
    QWidget* textTakingSelectAll(const commands::CommandID& id) const;

    Config config_;
    int abandonedProbes_ = 0;
    std::unordered_map<commands::CommandID, bool> enabled_;
    QPointer<QMenuBar> menuBar_;
    std::vector<QPointer<QMenu>> menus_;
    std::unordered_set<commands::CommandID> menuCommands_;
    bool refreshInFlight_ = false;
    bool refreshDirty_ = false;
    bool revalidating_ = false;
    std::vector<filekitcore::Subscription> observations_;
    // The deadlines of the probes under way, one thread each: a refresh and the palette may probe
    // at once, and each probe's deadline must hold on its own. Joined with the controller.
    struct DeadlineTimer {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<DeadlineTimer> timers_;
};

}  // namespace zorvik::appshell
