#pragma once
// The menu bar over a real workspace store (standard command table, preset key map, real folders
// and job queue), a main window stand-in whose state the test sets, and capability queries that a
// test can hold back so that the store's context does not answer.

#include "AppShell/Help/HelpCommands.h"
#include "AppShell/Menu/CommandMenuController.h"
#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Menu/MenuBinding.h"
#include "Commands/CommandSets/CommandSetFixture.h"
#include "PaneUI/Window/WindowMenuHost.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zorvik::appshell::testing {

using namespace zorvik::testsupport;

class FakeHost final : public paneui::WindowMenuHost {
public:
    QWidget* shownWindow = nullptr;
    bool functionBarHidden = false;
    PreviewRepresentation representation = PreviewRepresentation::none;
    bool terminalVisible = false;
    int undos = 0;

    QWidget* window() const override { return shownWindow; }
    bool isFunctionBarHidden() const override { return functionBarHidden; }
    PreviewRepresentation currentPreviewRepresentation() const override { return representation; }
    bool isTerminalVisible() const override { return terminalVisible; }
    ItemState undoItemState() const override { return {true, "Rückgängig: Kopieren — vollständig"}; }
    ItemState redoItemState() const override { return {false, "Wiederholen"}; }
    void undo() override { ++undos; }
    void redo() override {}
};

// One blocked task of the pool that answers the store's capability queries: the queries submitted
// after it wait until it is released.
class Hold {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// An item's text as the menu shows it: without the "&" that marks its mnemonic.
inline std::string unmarked(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out.toStdString();
}
inline std::string unmarked(const QAction& item) { return unmarked(item.text()); }

// The items of a menu as shown: titles with "\t" and the chord, "-" for separators, "[…]" round
// a submenu's title.
inline std::vector<std::string> shown(const QMenu& menu) {
    std::vector<std::string> out;
    for (const QAction* item : menu.actions()) {
        if (item->isSeparator()) out.push_back("-");
        else if (item->menu()) out.push_back("[" + unmarked(*item) + "]");
        else out.push_back(unmarked(*item));
    }
    return out;
}

inline QMenu* menuTitled(const QMenuBar& bar, const QString& title) {
    for (QAction* item : bar.actions()) {
        if (unmarked(*item) == title.toStdString()) return item->menu();
    }
    return nullptr;
}

// The item of `menu` titled `title` (without its chord).
inline QAction* itemTitled(const QMenu& menu, const std::string& title) {
    for (QAction* item : menu.actions()) {
        if (!item->isSeparator() && unmarked(item->text().section(QLatin1Char('\t'), 0, 0)) == title) return item;
    }
    return nullptr;
}

inline QAction* commandItem(const QMenuBar& bar, const commands::CommandID& id) {
    for (QAction* item : bar.findChildren<QAction*>()) {
        if (const MenuBinding* binding = bindingOf(item); binding && binding->id == id) return item;
    }
    return nullptr;
}

class MenuFixture : public CommandSetFixture {
protected:
    // Capability queries of the store's contexts run here, one at a time.
    WorkerPool probeWorkers{"menu-probe", 1};
    std::vector<std::shared_ptr<Hold>> holds;
    FakeHost host;
    QWidget* keyWindow = nullptr;
    int beeps = 0;
    int inlineRenames = 0;
    bool inlineRenameStarts = false;
    std::vector<std::pair<HelpTopic, std::optional<std::string>>> helpRequests;
    int quits = 0;
    // How often a refresh asked whether the help command is enabled: once per pass with a context.
    int helpChecks = 0;
    std::unique_ptr<QMenuBar> bar;

    ~MenuFixture() override {
        for (auto& hold : holds) hold->release();
        bar.reset();
        awaitJobs();
        statusWatch.cancel();
        store.reset();
        queue.drain();
    }

    void SetUp() override {
        write(temp.path() / "left" / "a.txt", "alpha");
        write(temp.path() / "left" / "b.txt", "bravo");
        dir("right");
        auto c = config(folder("left"), folder("right"));
        // The files above are written in the tick the panes list them in, so their watchers may
        // report them as changed. The tests move the clock by whole deadlines; a pane reload set
        // off by such a report would count as a change of the workspace in the middle of a test.
        c.watchDebounce = std::chrono::hours(1);
        Command help = HelpCommands::make([](HelpTopic) {}).front();
        help.isEnabled = [this](const CommandContext&) {
            ++helpChecks;
            return true;
        };
        c.registry = std::make_shared<const CommandRegistry>(CommandRegistry::standard({help}));
        c.services.queue = jobs;
        c.services.presenter = presenter;
        c.services.opener = opener;
        c.services.writeToPasteboard = [this](const std::string& text) { pasteboard.push_back(text); };
        c.workers = &probeWorkers;
        store = WorkspaceStore::make(std::move(c));
        settle();
        // Each pane learns its folder's real path after the listing; an answer that came while a
        // test's refresh waits for its deadline would count as a change of the workspace and set
        // off one more pass.
        int resolving = 2;
        for (auto* pane : {&store->left(), &store->right()}) pane->awaitResolveSettled([&] { --resolving; });
        ASSERT_TRUE(pumpUntil([&] { return resolving == 0; }));
        cursorOn(store->left(), "a.txt");
    }

    MainMenu::Actions actions() {
        MainMenu::Actions a;
        a.inlineRename = [this] {
            ++inlineRenames;
            return inlineRenameStarts;
        };
        a.openHelp = [this](HelpTopic topic, std::optional<std::string> anchor) {
            helpRequests.emplace_back(topic, std::move(anchor));
        };
        a.host = [this] { return &host; };
        a.quit = [this] { ++quits; };
        return a;
    }
    MainMenu::Environment environment() {
        return MainMenu::Environment{&queue, &clock, [this] { return keyWindow; }, [this] { ++beeps; }};
    }
    void buildMenu() {
        bar.reset(MainMenu::build(std::make_shared<const CommandRegistry>(store->registry()), store->keymap(), store,
                                  actions(), environment()));
        ASSERT_TRUE(settleRefreshes());
    }
    CommandMenuController& controller() { return *MainMenu::commandController(*bar); }

    // Runs posted work until no refresh is under way.
    bool settleRefreshes() { return pumpUntil([&] { return !controller().isRefreshing(); }); }

    // Makes the next capability queries wait.
    void holdContexts() {
        auto hold = std::make_shared<Hold>();
        probeWorkers.submit([hold] { hold->wait(); });
        holds.push_back(hold);
    }
    // Starts a refresh whose context is held back and lets its deadline pass.
    void refreshPastTheDeadline() {
        holdContexts();
        const auto deadline = clock.now() + CommandMenuController::contextTimeout;
        controller().scheduleRefresh();
        queue.drain();
        ASSERT_TRUE(clock.waitForSleeperUntil(deadline, std::chrono::seconds(10)));
        clock.advance(CommandMenuController::contextTimeout);
        ASSERT_TRUE(settleRefreshes());
    }

    QAction* item(const commands::CommandID& id) { return commandItem(*bar, id); }
    bool enabled(const commands::CommandID& id) {
        QAction* action = item(id);
        return action != nullptr && controller().validate(*action);
    }
    // Chooses the item as a click would, and waits until its command has ended.
    void choose(QAction* action) {
        ASSERT_NE(action, nullptr);
        action->trigger();
        ASSERT_TRUE(settleRefreshes());
    }
};

}  // namespace zorvik::appshell::testing
