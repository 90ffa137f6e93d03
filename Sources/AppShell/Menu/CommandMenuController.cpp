#include "AppShell/Menu/CommandMenuController.h"

#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Menu/MenuBinding.h"
#include "AppShell/Menu/TextFocus.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Localization.h"
#include "Commands/Undo/UndoMenuTitle.h"
#include "Commands/Undo/UndoStack.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Window/WindowMenuHost.h"
#include "Platform/Log.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace zorvik::appshell {

using commands::CommandContext;
using commands::CommandID;
using commands::WorkspaceStore;
using Representation = paneui::WindowMenuHost::PreviewRepresentation;

namespace {

const platform::Log& menuLog() {
    static const platform::Log log("quintaris.zorvik.app", "menu");
    return log;
}


}  // namespace

struct CommandMenuController::Probe {
    bool finished = false;   // the context request has returned
    bool abandoned = false;  // the deadline won the race
    bool settled = false;    // `done` has run
    std::function<void(std::optional<CommandContext>)> done;
    std::stop_source timer;
};

const std::unordered_set<CommandID>& CommandMenuController::windowOpeningCommands() {
    static const std::unordered_set<CommandID> ids{CommandID::deepSearch, CommandID::batchRename, CommandID::help};
    return ids;
}

CommandMenuController::CommandMenuController(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {
    if (config_.clock == nullptr) config_.clock = &filekitcore::ContinuousClock::shared();
    if (!config_.keyWindow) config_.keyWindow = [] { return QApplication::activeWindow(); };
    if (!config_.beep) config_.beep = [] { QApplication::beep(); };
    if (config_.mainQueue == nullptr) {
        if (auto store = config_.workspace.lock()) config_.mainQueue = &store->mainQueue();
    }
}

CommandMenuController::~CommandMenuController() = default;

QWidget* CommandMenuController::keyWindow() const { return config_.keyWindow(); }

bool CommandMenuController::mainWindowHasTheKeyboard() const {
    QWidget* key = keyWindow();
    if (key == nullptr) return true;
    paneui::WindowMenuHost* window = host();
    return window != nullptr && window->window() == key;
}

// --- Attaching and observing -----------------------------------------------------------------

void CommandMenuController::attach(QMenuBar& menuBar) {
    menuBar_ = &menuBar;
    menuCommands_.clear();
    for (QAction* item : menuBar.findChildren<QAction*>()) {
        if (MenuBinding* binding = bindingOf(item)) menuCommands_.insert(binding->id);
    }
    observeWorkspace();
    scheduleRefresh();
}

void CommandMenuController::adopt(QMenu& menu) {
    menus_.emplace_back(&menu);
    connect(&menu, &QMenu::aboutToShow, this, [this, target = QPointer<QMenu>(&menu)] {
        if (!revalidating_) scheduleRefresh();
        if (target) validate(*target);
    });
}

void CommandMenuController::observeWorkspace() {
    observations_.clear();
    auto store = config_.workspace.lock();
    if (!store || config_.mainQueue == nullptr) return;
    // Observers may be told on any thread: each change only asks the main thread for a refresh.
    auto changed = [self = QPointer<CommandMenuController>(this), main = config_.mainQueue] {
        main->post([self] {
            if (self) self->scheduleRefresh();
        });
    };
    observations_.push_back(store->observe([changed](WorkspaceStore::Change) { changed(); }));
    observations_.push_back(store->left().observe([changed](commands::PaneStore::Change) { changed(); }));
    observations_.push_back(store->right().observe([changed](commands::PaneStore::Change) { changed(); }));
    observations_.push_back(store->undo().changed().subscribe([changed] { changed(); }));
}

// --- Refreshing ------------------------------------------------------------------------------

void CommandMenuController::scheduleRefresh() {
    if (refreshInFlight_) {
        refreshDirty_ = true;
        return;
    }
    if (config_.mainQueue == nullptr) return;
    refreshInFlight_ = true;
    config_.mainQueue->post([self = QPointer<CommandMenuController>(this)] {
        if (self) self->runRefreshes();
    });
}

void CommandMenuController::runRefreshes() {
    refreshDirty_ = false;
    contextWithinTimeout([self = QPointer<CommandMenuController>(this)](std::optional<CommandContext> context) {
        if (self) self->refreshed(std::move(context));
    });
}

void CommandMenuController::refreshed(std::optional<CommandContext> context) {
    if (!context) {
        if (abandonedProbes_ <= probeCap) {
            menuLog().info("Menue-Sondierung ohne Antwort in der Frist — Cache bleibt stehen");
        } else {
            menuLog().info("Menue-Sondierung ausgesetzt (Deckel) — Cache auf optimistisch aktiv");
            enabled_.clear();
            revalidateMenus();
        }
        refreshInFlight_ = false;
        if (refreshDirty_) scheduleRefresh();
        return;
    }
    std::unordered_map<CommandID, bool> states;
    for (const auto& [id, command] : config_.registry->commands()) {
        if (!menuCommands_.contains(id)) continue;
        states[id] = command.hasHandler() && (!command.isEnabled || command.isEnabled(*context));
    }
    enabled_ = std::move(states);
    revalidateMenus();
    if (refreshDirty_) return runRefreshes();
    refreshInFlight_ = false;
}

void CommandMenuController::contextWithinTimeout(std::function<void(std::optional<CommandContext>)> done) {
    if (abandonedProbes_ > probeCap) {
        menuLog().info("Menue-Sondierung ausgesetzt — zu viele haengen noch");
        return done(std::nullopt);
    }
    auto store = config_.workspace.lock();
    if (!store || config_.mainQueue == nullptr) return done(std::nullopt);
    auto probe = std::make_shared<Probe>();
    probe->done = std::move(done);
    QPointer<CommandMenuController> self(this);
    // The request is never cancelled: a late answer only settles the count of hanging probes.
    store->context([self, probe](CommandContext context) {
        probe->finished = true;
        if (probe->abandoned) {
            if (self) --self->abandonedProbes_;
            return;
        }
        if (probe->settled) return;
        probe->settled = true;
        probe->timer.request_stop();
        std::exchange(probe->done, nullptr)(std::move(context));
    });
    const filekitcore::ClockInstant deadline = config_.clock->now() + contextTimeout;
    std::erase_if(timers_, [](const DeadlineTimer& timer) { return timer.ended->load(); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread timer([clock = config_.clock, main = config_.mainQueue, self, probe, deadline,
                        ended](std::stop_token stop) {
        const bool reached = clock->sleepUntil(deadline, stop);
        ended->store(true);
        if (!reached) return;
        main->post([self, probe] {
            if (probe->settled) return;
            probe->settled = true;
            if (!probe->finished) {
                probe->abandoned = true;
                if (self) ++self->abandonedProbes_;
            }
            std::exchange(probe->done, nullptr)(std::nullopt);
        });
    });
    probe->timer = timer.get_stop_source();
    timers_.push_back(DeadlineTimer{std::move(timer), std::move(ended)});
}

// --- Validating ------------------------------------------------------------------------------

void CommandMenuController::revalidateMenus() {
    if (!menuBar_) return;
    revalidating_ = true;
    for (const QPointer<QMenu>& menu : menus_) {
        if (menu) validate(*menu);
    }
    revalidating_ = false;
}

void CommandMenuController::validate(QMenu& menu) {
    for (QAction* item : menu.actions()) {
        if (!item->isSeparator() && item->menu() == nullptr) validate(*item);
    }
    // A title that changed may have lost its letter or taken another item's.
    MainMenu::assignMnemonics(menu);
}

std::optional<bool> CommandMenuController::checkMark(const CommandID& id) const {
    auto store = config_.workspace.lock();
    if (!store) return std::nullopt;
    paneui::WindowMenuHost* window = host();
    const auto& active = store->source().stack().active();
    const commands::SortSpec& sort = active.pane.sort;
    using commands::SortKey;
    static const std::unordered_map<CommandID, SortKey> sortKeys{
        {CommandID::sortByName, SortKey::name}, {CommandID::sortByKind, SortKey::kind},
        {CommandID::sortByExtension, SortKey::ext}, {CommandID::sortBySize, SortKey::size},
        {CommandID::sortByDate, SortKey::date}, {CommandID::sortByPath, SortKey::path}};
    if (auto key = sortKeys.find(id); key != sortKeys.end()) return sort.key == key->second;
    if (id == CommandID::toggleSortDescending) return !sort.ascending;
    if (id == CommandID::toggleHiddenEntries) return store->showsHiddenEntries();
    if (id == CommandID::toggleTabLock) return active.isLocked;
    if (id == CommandID::toggleQuickView) return store->quickViewSide().has_value();
    if (id == CommandID::toggleEditorFullWidth) return store->editorIsFullWidth();
    if (id == CommandID::toggleExtensionColumn) return store->showsExtensionColumn();
    if (id == CommandID::toggleFunctionBar) return window != nullptr && !window->isFunctionBarHidden();
    if (id == CommandID::previewAsText) {
        return window != nullptr && window->currentPreviewRepresentation() == Representation::text;
    }
    if (id == CommandID::previewAsHex) {
        return window != nullptr && window->currentPreviewRepresentation() == Representation::hex;
    }
    if (id == CommandID::toggleTerminal) return window != nullptr && window->isTerminalVisible();
    return std::nullopt;
}

bool CommandMenuController::textOwnsShortcut(const QAction& item) const {
    const MenuBinding* binding = bindingOf(&item);
    if (binding == nullptr || !binding->shortcut || !MainMenu::isTextSystemChord(*binding->shortcut)) return false;
    return TextFocus::textObject(keyWindow()) != nullptr;
}

QWidget* CommandMenuController::textTakingSelectAll(const CommandID& id) const {
    if (id != CommandID::markAll) return nullptr;
    QWidget* text = TextFocus::textObject(keyWindow());
    return text != nullptr && TextFocus::isSelectable(*text) ? text : nullptr;
}

namespace {

bool validateFixed(QAction& item, const QString& kind, CommandMenuController& controller) {
    QWidget* key = controller.keyWindow();
    QWidget* text = TextFocus::textObject(key);
    const bool isUndo = kind == QLatin1String("undo");
    if (isUndo || kind == QLatin1String("redo")) {
        const char* slot = isUndo ? "undo" : "redo";
        std::string title = isUndo ? commands::UndoMenuTitle::text(nullptr) : commands::localized("Wiederholen");
        bool enabled = false;
        if (text != nullptr) {
            enabled = TextFocus::responds(text, slot);
        } else if (paneui::WindowMenuHost* window = controller.host(); window && controller.mainWindowHasTheKeyboard()) {
            const auto state = isUndo ? window->undoItemState() : window->redoItemState();
            enabled = state.enabled;
            if (!state.title.empty()) title = state.title;
        }
        MainMenu::setItemText(item, title, std::nullopt);
        item.setEnabled(enabled);
        return enabled;
    }
    if (kind == QLatin1String("toggleToolbar") || kind == QLatin1String("customizeToolbar")) {
        auto* main = qobject_cast<MainWindow*>(key);
        const bool enabled = main != nullptr && main->validateMenuItem(item);
        item.setEnabled(enabled);
        return enabled;
    }
    // Cut, Copy and Paste go to the focused widget, when it handles them.
    const QByteArray slot = kind.toLatin1();
    QWidget* focus = key != nullptr ? key->focusWidget() : QApplication::focusWidget();
    const bool enabled = TextFocus::responds(focus, slot.constData());
    item.setEnabled(enabled);
    return enabled;
}

}  // namespace

bool CommandMenuController::validate(QAction& item) {
    auto apply = [&item](bool enabled) {
        item.setEnabled(enabled);
        return enabled;
    };
    if (item.objectName() == QLatin1String(MainMenu::writeProtectionItemIdentifier)) {
        auto store = config_.workspace.lock();
        if (!store) return apply(false);
        const auto& tab = store->source().stack().active();
        const bool inArchive = tab.pane.location.isArchiveLocation();
        item.setChecked(tab.userWriteProtected || inArchive);
        MainMenu::setItemText(item,
                              commands::localized(inArchive ? "Archiv, immer schreibgeschützt" : "Schreibschutz"),
                              std::nullopt);
        return apply(mainWindowHasTheKeyboard() && !inArchive);
    }
    if (const QVariant fixed = item.property(MainMenu::fixedItemProperty); fixed.isValid()) {
        return validateFixed(item, fixed.toString(), *this);
    }
    if (item.property(MainMenu::unavailableItemProperty).toBool()) return apply(false);
    MenuBinding* binding = bindingOf(&item);
    if (binding == nullptr) return apply(true);
    const CommandID& id = binding->id;
    if (auto checked = checkMark(id)) item.setChecked(*checked);
    if (textOwnsShortcut(item)) return apply(false);
    if (id == CommandID::markAll) {
        if (textTakingSelectAll(id) != nullptr) {
            MainMenu::setItemText(item, commands::localized("Alles auswählen"), std::nullopt);
            return apply(true);
        }
        if (const commands::Command* command = config_.registry->find(id)) {
            MainMenu::setItemText(item, command->shownMenuTitle().resolved(), binding->shortcut);
        }
    }
    if (!windowOpeningCommands().contains(id) && !mainWindowHasTheKeyboard()) return apply(false);
    // Without a handler a command is never enabled, whatever the cache holds.
    if (const commands::Command* command = config_.registry->find(id); command && !command->hasHandler()) {
        return apply(false);
    }
    auto cached = enabled_.find(id);
    return apply(cached == enabled_.end() || cached->second);
}

// --- Running ---------------------------------------------------------------------------------

void CommandMenuController::performCommand(QAction& item) {
    MenuBinding* binding = bindingOf(&item);
    if (binding == nullptr || textOwnsShortcut(item)) return;
    if (QWidget* text = textTakingSelectAll(binding->id)) {
        TextFocus::invoke(text, "selectAll");
        return;
    }
    run(binding->id);
}

void CommandMenuController::run(const CommandID& id, std::function<void()> done) {
    auto finish = [&done] {
        if (done) done();
    };
    if (!windowOpeningCommands().contains(id) && !mainWindowHasTheKeyboard()) return finish();
    if (id == CommandID::rename && config_.inlineRename && config_.inlineRename()) return finish();
    auto store = config_.workspace.lock();
    if (!store) return finish();
    store->perform(id, [self = QPointer<CommandMenuController>(this), id, done = std::move(done)](
                           commands::CommandResult result) {
        if (!result) {
            const auto* refusal = result.error().as<commands::CommandError>();
            if (refusal != nullptr && refusal->kind == commands::CommandError::Kind::disabled) {
                if (self) self->config_.beep();
            } else {
                menuLog().error("Menuekommando {} gescheitert: {}", platform::Public(id.rawValue),
                                platform::Private(result.error().describe()));
            }
        }
        if (self) self->scheduleRefresh();
        if (done) done();
    });
}

void CommandMenuController::toggleWriteProtection() {
    if (!mainWindowHasTheKeyboard()) return;
    auto store = config_.workspace.lock();
    if (!store) return;
    commands::PaneStore& source = store->source();
    source.toggleWriteProtection(source.stack().active().id);
    scheduleRefresh();
}

}  // namespace zorvik::appshell
