#include "PaneUI/ContextMenu/PaneContextMenu.h"

#include "Commands/Archives/ArchiveOpening.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "Platform/Log.h"
#include "PaneUI/ContextMenu/DesktopApplication.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Widgets/LiteralTitle.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include <algorithm>

using ActionHandle = std::shared_ptr<const zorvik::paneui::PaneContextMenu::Action>;
Q_DECLARE_METATYPE(ActionHandle)

namespace zorvik::paneui {

using commands::CommandID;
using commands::ContextMenuTarget;
using commands::PaneSide;
using commands::WorkspaceStore;
using filekitcore::FileItem;

namespace {

const platform::Log& contextMenuLog() {
    static const platform::Log instance("quintaris.zorvik.paneui", "contextmenu");
    return instance;
}

std::optional<FileItem> visibleEntry(commands::PaneStore& pane, const FileItem& item) {
    const auto& entries = pane.visibleEntries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const FileItem& e) { return e.id == item.id; });
    if (found == entries.end()) return std::nullopt;
    return *found;
}

}  // namespace

// What the build reads of the two panes.
struct PaneContextMenu::Facts {
    FSPath path;
    bool isLocal = true;
    bool isServer = false;
    bool isArchive = false;
    bool isWriteProtected = false;
    bool targetIsWriteProtected = false;
    bool isVirtual = false;
    bool hasMarks = false;
};

PaneContextMenu::PaneContextMenu(std::shared_ptr<WorkspaceStore> workspace, QObject* parent)
    : QObject(parent), workspace_(workspace) {}

PaneContextMenu::~PaneContextMenu() = default;

std::optional<PaneContextMenu::Action> PaneContextMenu::actionOf(const QAction* item) {
    if (!item) return std::nullopt;
    const QVariant data = item->data();
    if (!data.canConvert<ActionHandle>()) return std::nullopt;
    const ActionHandle handle = data.value<ActionHandle>();
    if (!handle) return std::nullopt;
    return *handle;
}

void PaneContextMenu::attach(QAction& item, Action action) {
    item.setData(QVariant::fromValue(ActionHandle(std::make_shared<const Action>(std::move(action)))));
}

// --- Building ------------------------------------------------------------------------------------

std::unique_ptr<QMenu> PaneContextMenu::build(const ContextMenuTarget& target, PaneSide side) {
    auto menu = std::make_unique<QMenu>();
    auto workspace = workspace_.lock();
    if (!workspace) return menu;
    workspace->setActiveSide(side);

    const commands::PaneStore& pane = *workspace->pane(side);
    const commands::TabState& tab = pane.stack().active();
    Facts facts;
    facts.path = tab.pane.location.path;
    facts.isLocal = facts.path.isLocal();
    facts.isServer = facts.path.isServer();
    facts.isArchive = facts.path.isArchive();
    facts.isWriteProtected = tab.isWriteProtected();
    facts.targetIsWriteProtected = workspace->pane(commands::otherSide(side))->stack().active().isWriteProtected();
    facts.isVirtual = tab.pane.isVirtual();
    facts.hasMarks = !tab.pane.marked.empty();

    const std::string headline =
        target.isFolder() ? facts.path.lastComponent().value_or("/") : target.headline();
    QAction* header = menu->addAction(literalTitle(QString::fromStdString(headline)));
    header->setEnabled(false);
    header->setObjectName(identifier("menu.header", side));
    menu->addSeparator();

    if (target.isFolder()) {
        buildFolder(*menu, target, side, facts);
    } else {
        buildItems(*menu, target, side, facts);
    }

    QPointer<QMenu> shown(menu.get());
    QPointer<PaneContextMenu> self(this);
    workspace->mainQueue().post([self, shown] {
        if (self && shown) self->refreshAvailability(shown);
    });
    return menu;
}

void PaneContextMenu::buildItems(QMenu& menu, const ContextMenuTarget& target, PaneSide side, const Facts& f) {
    const auto& items = target.entries();
    const bool one = items.size() == 1;
    const bool singleFile = one && items.front().kind == filekitcore::FileKind::file;

    addCommand(menu, CommandID::enter, target, side, one);
    openWithItem(menu, target, side, singleFile && f.isLocal);
    if (singleFile && !f.isArchive) {
        const bool ordinary = commands::ArchiveOpening::classify(items.front().name) ==
                              commands::ArchiveOpening::Kind::ordinaryFile();
        addCommand(menu, ordinary ? CommandID::openAsArchive : CommandID::openInDefaultApp, target, side, true);
    }
    addCommand(menu, CommandID::toggleQuickView, target, side, one, paneUIString("Ansehen"));
    addCommand(menu, CommandID::quickLook, target, side, true);
    menu.addSeparator();
    addCommand(menu, CommandID::copy, target, side, !f.targetIsWriteProtected);
    addCommand(menu, CommandID::move, target, side, !f.isWriteProtected && !f.targetIsWriteProtected);
    addCommand(menu, CommandID::rename, target, side, !f.isWriteProtected && (one || f.isLocal));
    addCommand(menu, CommandID::trash, target, side, f.isLocal && !f.isWriteProtected);
    addCommand(menu, CommandID::saveAsZip, target, side, !(f.isWriteProtected && f.targetIsWriteProtected));
    menu.addSeparator();
    copyPathItem(menu, target, side, true, f.isLocal);
    addCommand(menu, CommandID::revealInFinder, target, side, f.isLocal);
}

void PaneContextMenu::buildFolder(QMenu& menu, const ContextMenuTarget& target, PaneSide side, const Facts& f) {
    addCommand(menu, CommandID::makeDirectory, target, side, !f.isWriteProtected && !f.isVirtual);
    menu.addSeparator();
    if (!f.isLocal && !f.isVirtual) {
        addCommand(menu, CommandID::openInTerminal, target, side, true);
        menu.addSeparator();
    }
    // Copying the folder's own path needs the owner's path copy.
    const bool copies = static_cast<bool>(folderPathCopy.copy);
    copyPathItem(menu, target, side, copies && !f.isVirtual, copies && !f.isVirtual && f.isLocal);
    addCommand(menu, CommandID::revealInFinder, target, side, f.isLocal && !f.isVirtual);
    menu.addSeparator();
    addCommand(menu, CommandID::saveAsServerPlace, target, side, !f.isVirtual);
    menu.addSeparator();
    addCommand(menu, CommandID::markNone, target, side, f.hasMarks);
}

QAction* PaneContextMenu::addCommand(QMenu& menu, const CommandID& command, const ContextMenuTarget& target,
                                     PaneSide side, bool enabled, std::optional<QString> title) {
    QAction* item = menu.addAction(title ? literalTitle(*title) : commandTitle(command));
    item->setEnabled(enabled);
    attach(*item, {command, target, std::nullopt, side});
    item->setObjectName(identifier("menu." + command.rawValue, side));
    applyKey(command, *item);
    QPointer<PaneContextMenu> self(this);
    connect(item, &QAction::triggered, this, [self, item] {
        if (self) self->invoke(item);
    });
    return item;
}

QAction* PaneContextMenu::openWithItem(QMenu& menu, const ContextMenuTarget& target, PaneSide side, bool enabled) {
    QMenu* submenu = menu.addMenu(commandTitle(CommandID::openWith));
    QAction* parent = submenu->menuAction();
    parent->setEnabled(enabled);
    attach(*parent, {CommandID::openWith, target, std::nullopt, side});
    parent->setObjectName(identifier("menu.openWith", side));
    applyKey(CommandID::openWith, *parent);

    auto workspace = workspace_.lock();
    if (!enabled || target.entries().size() != 1 || !workspace) return parent;
    const FSPath path = workspace->pane(side)->path(target.entries().front());
    std::vector<commands::ItemOpener::Application> applications;
    if (const auto& opener = workspace->services().opener) applications = opener->applications(path);

    QPointer<PaneContextMenu> self(this);
    const auto addChoice = [&](const QString& title, const QIcon& icon,
                               std::optional<commands::ItemOpener::Application> application, const char* name) {
        QAction* item = submenu->addAction(icon, title);
        attach(*item, {CommandID::openWith, target, std::move(application), side});
        item->setObjectName(identifier(name, side));
        connect(item, &QAction::triggered, this, [self, item] {
            if (self) self->invoke(item);
        });
    };
    for (const auto& application : applications) {
        const DesktopApplication shown = DesktopApplication::describe(application);
        addChoice(literalTitle(shown.displayName), shown.icon, application, "menu.openWith.app");
    }
    if (!submenu->actions().isEmpty()) submenu->addSeparator();
    addChoice(paneUIString("Andere…"), {}, std::nullopt, "menu.openWith.other");
    return parent;
}

QAction* PaneContextMenu::copyPathItem(QMenu& menu, const ContextMenuTarget& target, PaneSide side, bool enabled,
                                       bool relativeEnabled) {
    QMenu* submenu = menu.addMenu(paneUIString("Pfad kopieren"));
    QAction* parent = submenu->menuAction();
    parent->setEnabled(enabled);
    parent->setObjectName(identifier("menu.copyPath", side));
    for (const CommandID* command : {&CommandID::copyFullPath, &CommandID::copyName, &CommandID::copyRelativePath}) {
        const bool relative = *command == CommandID::copyRelativePath;
        addCommand(*submenu, *command, target, side, enabled && (!relative || relativeEnabled), menuTitle(*command));
    }
    return parent;
}

QString PaneContextMenu::identifier(const std::string& name, PaneSide side) const {
    const std::string prefix = identifierPrefix.value_or(side == PaneSide::left ? "zorv.pane.left" : "zorv.pane.right");
    return QString::fromStdString(prefix + "." + name);
}

QString PaneContextMenu::commandTitle(const CommandID& command) const {
    auto workspace = workspace_.lock();
    const commands::Command* found = workspace ? workspace->registry().find(command) : nullptr;
    return literalTitle(QString::fromStdString(found ? found->title.resolved() : command.rawValue));
}

QString PaneContextMenu::menuTitle(const CommandID& command) const {
    auto workspace = workspace_.lock();
    const commands::Command* found = workspace ? workspace->registry().find(command) : nullptr;
    if (!found || !found->menuTitle) return commandTitle(command);
    return literalTitle(QString::fromStdString(found->menuTitle->resolved()));
}

std::optional<std::string> PaneContextMenu::keyEquivalent(const commands::KeyChord& chord) {
    const commands::Key& key = chord.key();
    if (key.kind() == commands::KeyKind::f && (key.functionNumber() < 1 || key.functionNumber() > 12))
        return std::nullopt;
    return KeyChordGlyphs::text(chord);
}

// The key map owns the keys: the chord is shown after a tab, never made a live shortcut.
void PaneContextMenu::applyKey(const CommandID& command, QAction& item) const {
    auto workspace = workspace_.lock();
    if (!workspace) return;
    const auto chord = KeyChordGlyphs::preferredChord(command, workspace->keymap());
    if (!chord) return;
    if (const auto text = keyEquivalent(*chord)) item.setText(item.text() + QLatin1Char('\t') + QString::fromStdString(*text));
}

// --- Availability ----------------------------------------------------------------------------------

void PaneContextMenu::refreshAvailability(QMenu* menu, std::function<void()> done) {
    QList<QPointer<QAction>> items;
    if (menu) {
        for (QAction* item : menu->actions()) items << QPointer<QAction>(item);
    }
    checkFrom(QPointer<QMenu>(menu), std::move(items), 0, std::move(done));
}

void PaneContextMenu::checkFrom(QPointer<QMenu> menu, QList<QPointer<QAction>> items, qsizetype index,
                                std::function<void()> done) {
    auto workspace = workspace_.lock();
    if (!workspace || !menu) return;
    QPointer<PaneContextMenu> self(this);
    const auto next = [self, menu, items, index, done](bool keepEnabled, QAction* item) {
        if (!self) return;
        if (!keepEnabled && item) item->setEnabled(false);  // only ever disables
        self->checkFrom(menu, items, index + 1, done);
    };
    for (; index < items.size(); ++index) {
        QAction* item = items[index];
        if (!item || !item->isEnabled()) continue;
        if (item->objectName().endsWith(QStringLiteral(".menu.copyPath")) && item->menu()) {
            refreshAvailability(item->menu(), [next] { next(true, nullptr); });
            return;
        }
        const auto action = actionOf(item);
        if (!action || action->application) continue;
        QPointer<QAction> guarded(item);
        const auto answer = [next, guarded](bool enabled) { next(enabled, guarded.data()); };
        if (!action->target.isFolder()) {
            workspace->isEnabled(action->command, action->target.entries(), answer);
            return;
        }
        const CommandID& command = action->command;
        if (command == CommandID::makeDirectory || command == CommandID::markNone ||
            command == CommandID::openInTerminal || command == CommandID::saveAsServerPlace) {
            workspace->isEnabled(command, answer);
            return;
        }
        if (command == CommandID::copyRelativePath) {
            if (!folderPathCopy.repoRoot) {
                answer(false);
                return;
            }
            folderPathCopy.repoRoot(workspace->pane(action->side)->pane().location.path,
                                    [answer](std::optional<FSPath> root) { answer(root.has_value()); });
            return;
        }
    }
    if (done) done();
}

// --- Choosing ------------------------------------------------------------------------------------

void PaneContextMenu::invoke(const QAction* item) {
    const auto action = actionOf(item);
    if (!action) return;
    perform(*action);
}

void PaneContextMenu::perform(const Action& action, std::function<void()> done) {
    auto workspace = workspace_.lock();
    if (!workspace) return;
    workspace->setActiveSide(action.side);
    if (workspace->activeSide() != action.side) {
        if (done) done();
        return;
    }
    if (action.target.isFolder()) {
        performOnFolder(action, std::move(done));
    } else {
        performOnItems(action, std::move(done));
    }
}

void PaneContextMenu::performOnItems(const Action& action, std::function<void()> done) {
    if (action.application) return open(action, std::move(done));
    const auto& items = action.target.entries();
    if (action.command == CommandID::rename && items.size() == 1 && beginInlineRename) {
        auto workspace = workspace_.lock();
        commands::PaneStore& pane = *workspace->pane(action.side);
        const auto entry = visibleEntry(pane, items.front());
        if (!entry) {
            if (done) done();
            return;
        }
        pane.setCursor(commands::CursorRow::item(pane.pane().key(*entry)));
        if (beginInlineRename()) {
            if (done) done();
            return;
        }
    }
    run(action.command, items, std::move(done));
}

void PaneContextMenu::open(const Action& action, std::function<void()> done) {
    auto workspace = workspace_.lock();
    const auto& items = action.target.entries();
    const auto finish = [&] {
        if (done) done();
    };
    if (!workspace || items.size() != 1) return finish();
    commands::PaneStore& pane = *workspace->pane(action.side);
    const auto entry = visibleEntry(pane, items.front());
    if (!entry || entry->kind != filekitcore::FileKind::file) return finish();
    const FSPath path = pane.path(*entry);
    const auto& opener = workspace->services().opener;
    if (!path.isLocal() || !opener) return finish();
    opener->openWith(path, *action.application, [done = std::move(done)] {
        if (done) done();
    });
}

void PaneContextMenu::performOnFolder(const Action& action, std::function<void()> done) {
    auto workspace = workspace_.lock();
    const auto finish = [&] {
        if (done) done();
    };
    const CommandID& command = action.command;
    if (command == CommandID::makeDirectory || command == CommandID::markNone ||
        command == CommandID::openInTerminal || command == CommandID::saveAsServerPlace) {
        return run(command, std::nullopt, std::move(done));
    }
    const commands::PaneState& state = workspace->pane(action.side)->pane();
    if (state.isVirtual()) return finish();
    const FSPath& path = state.location.path;
    if (command == CommandID::revealInFinder) {
        if (path.isLocal() && workspace->services().opener) workspace->services().opener->reveal({path});
        return finish();
    }
    if (command == CommandID::copyFullPath || command == CommandID::copyName || command == CommandID::copyRelativePath) {
        if (!folderPathCopy.copy) return finish();
        folderPathCopy.copy(command, path, [done = std::move(done)] {
            if (done) done();
        });
        return;
    }
    finish();
}

void PaneContextMenu::run(const CommandID& command, std::optional<std::vector<FileItem>> items,
                          std::function<void()> done) {
    auto workspace = workspace_.lock();
    if (!workspace) return;
    workspace->perform(command, std::move(items), [done = std::move(done)](commands::CommandResult result) {
        if (!result) {
            const auto* refusal = result.error().as<commands::CommandError>();
            // A refusal was posted by the workspace already; anything else is only logged.
            if (!refusal || refusal->kind != commands::CommandError::Kind::disabled)
                contextMenuLog().error("Kommando gescheitert: {}", platform::Private(result.error().describe()));
        }
        if (done) done();
    });
}

}  // namespace zorvik::paneui
