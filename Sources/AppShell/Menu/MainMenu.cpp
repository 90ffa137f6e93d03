#include "AppShell/Menu/MainMenu.h"

#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/Menu/CommandMenuController.h"
#include "AppShell/Menu/MenuBinding.h"
#include "AppShell/Menu/TextFocus.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Localization.h"
#include "Commands/Undo/UndoMenuTitle.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Window/WindowMenuHost.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace zorvik::appshell::MainMenu {

using commands::CommandID;
using commands::KeyChord;
using commands::KeyKind;
using commands::Keymap;
using commands::Modifier;
namespace Glyphs = paneui::KeyChordGlyphs;

namespace {


QString localizedTitle(const std::string& german) { return QString::fromStdString(commands::localized(german)); }

QString escaped(const std::string& text) { return QString::fromStdString(text).replace('&', QStringLiteral("&&")); }

const std::unordered_set<CommandID>& checkableCommands() {
    using C = CommandID;
    static const std::unordered_set<CommandID> ids{
        C::toggleHiddenEntries, C::toggleTabLock, C::toggleFunctionBar, C::toggleQuickView, C::toggleEditorFullWidth,
        C::previewAsText, C::previewAsHex, C::toggleTerminal, C::toggleExtensionColumn, C::sortByName, C::sortByKind,
        C::sortByExtension, C::sortBySize, C::sortByDate, C::sortByPath, C::toggleSortDescending};
    return ids;
}

// The title of a command item after the key map: for `focusTerminal` without a shown chord, the
// title with the glyph text of its preferred chord of any kind.
std::string hintedTitle(const CommandID& id, const std::string& base, const std::optional<KeyChord>& shown,
                        const Keymap& keymap) {
    if (id != CommandID::focusTerminal || shown) return base;
    auto preferred = Glyphs::preferredChord(keymap.chords(id));
    if (!preferred) return base;
    return Glyphs::hint(base, Glyphs::text(*preferred));
}

QAction* closureItem(const std::string& title, QObject* parent, std::function<void()> action) {
    auto* item = new QAction(escaped(commands::localized(title)), parent);
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

// The chord of an item's own shortcut, for its text; none for a shortcut that is no single chord
// of a printable key.
std::optional<KeyChord> shortcutChord(const QKeySequence& shortcut) {
    if (shortcut.count() != 1) return std::nullopt;
    const QKeyCombination combination = shortcut[0];
    const int key = combination.key();
    if (key < 0x21 || key > 0x7E) return std::nullopt;
    const char character = static_cast<char>(QChar(key).toLower().unicode());
    return KeyChord(commands::Key::character(std::string(1, character)),
                    paneui::KeyTranslator::modifiers(combination.keyboardModifiers()));
}

QAction* fixedItem(const QString& kind, const std::string& title, const QKeySequence& shortcut, QObject* parent) {
    auto* item = new QAction(parent);
    item->setProperty(fixedItemProperty, kind);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    setItemText(*item, commands::localized(title), std::nullopt);
    return item;
}

QString standardKind(StandardAction action) {
    switch (action) {
    case StandardAction::cut: return QStringLiteral("cut");
    case StandardAction::copy: return QStringLiteral("copy");
    case StandardAction::paste: return QStringLiteral("paste");
    case StandardAction::toggleToolbar: return QStringLiteral("toggleToolbar");
    case StandardAction::customizeToolbar: return QStringLiteral("customizeToolbar");
    }
    return {};
}

class Builder {
public:
    Builder(const commands::CommandRegistry& registry, const Keymap& keymap, CommandMenuController& controller)
        : registry_(registry), keymap_(keymap), controller_(controller) {}

    QAction* commandItem(const commands::Command& command, QObject* parent) {
        const std::string base = command.shownMenuTitle().resolved();
        auto* item = new QAction(parent);
        auto* binding = new MenuBinding(command.id, base, item);
        binding->shortcut = shownChord(menuChord(keymap_.chords(command.id)));
        setItemText(*item, hintedTitle(command.id, base, binding->shortcut, keymap_), binding->shortcut);
        item->setCheckable(checkableCommands().contains(command.id));
        QObject::connect(item, &QAction::triggered, &controller_,
                         [controller = QPointer(&controller_), item] { controller->performCommand(*item); });
        return item;
    }

    // The items of a list of entries; separators only between two items that are present.
    std::vector<QAction*> items(const std::vector<Entry>& entries, QWidget* parent) {
        std::vector<QAction*> out;
        bool pendingSeparator = false;
        auto append = [&](QAction* item) {
            if (pendingSeparator) {
                auto* line = new QAction(parent);
                line->setSeparator(true);
                out.push_back(line);
                pendingSeparator = false;
            }
            out.push_back(item);
        };
        for (const Entry& entry : entries) {
            std::visit(
                [&](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, CommandID>) {
                        if (const commands::Command* command = registry_.find(value)) append(commandItem(*command, parent));
                    } else if constexpr (std::is_same_v<T, StandardItem>) {
                        QKeySequence shortcut;
                        if (value.key) shortcut = QKeySequence(Qt::CTRL | Qt::Key(QChar(*value.key).toUpper().unicode()));
                        append(standardItem(value, shortcut, parent));
                    } else if constexpr (std::is_same_v<T, Submenu>) {
                        auto* menu = new QMenu(localizedTitle(value.title), parent);
                        const auto nested = items(value.entries, menu);
                        if (nested.empty()) {
                            delete menu;
                            return;
                        }
                        for (QAction* item : nested) menu->addAction(item);
                        controller_.adopt(*menu);
                        append(menu->menuAction());
                    } else if constexpr (std::is_same_v<T, Separator>) {
                        pendingSeparator = !out.empty();
                    } else if constexpr (std::is_same_v<T, UndoItem>) {
                        append(undoRedoItem(true, parent));
                    } else if constexpr (std::is_same_v<T, RedoItem>) {
                        append(undoRedoItem(false, parent));
                    } else {
                        auto* item = new QAction(localizedTitle("Schreibschutz"), parent);
                        item->setObjectName(QLatin1String(writeProtectionItemIdentifier));
                        item->setCheckable(true);
                        QObject::connect(item, &QAction::triggered, &controller_,
                                         [controller = QPointer(&controller_)] { controller->toggleWriteProtection(); });
                        append(item);
                    }
                },
                entry.value);
        }
        return out;
    }

private:
    QAction* standardItem(const StandardItem& standard, const QKeySequence& shortcut, QObject* parent) {
        QAction* item = fixedItem(standardKind(standard.action), standard.title, shortcut, parent);
        QObject::connect(item, &QAction::triggered, &controller_,
                         [controller = QPointer(&controller_), action = standard.action, item] {
                             QWidget* key = controller->keyWindow();
                             if (action == StandardAction::toggleToolbar || action == StandardAction::customizeToolbar) {
                                 if (auto* main = qobject_cast<MainWindow*>(key)) {
                                     if (action == StandardAction::toggleToolbar) main->toggleToolbarShown();
                                     else main->runToolbarCustomizationPalette();
                                 }
                                 return;
                             }
                             QWidget* focus = key != nullptr ? key->focusWidget() : QApplication::focusWidget();
                             TextFocus::invoke(focus, item->property(fixedItemProperty).toByteArray().constData());
                         });
        return item;
    }

    QAction* undoRedoItem(bool undo, QObject* parent) {
        const std::string title = undo ? commands::UndoMenuTitle::text(nullptr) : std::string("Wiederholen");
        const QKeySequence shortcut = undo ? QKeySequence(Qt::CTRL | Qt::Key_Z) : QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        QAction* item = fixedItem(undo ? QStringLiteral("undo") : QStringLiteral("redo"), title, shortcut, parent);
        QObject::connect(item, &QAction::triggered, &controller_, [controller = QPointer(&controller_), undo] {
            const char* slot = undo ? "undo" : "redo";
            if (QWidget* text = TextFocus::textObject(controller->keyWindow())) {
                TextFocus::invoke(text, slot);
                return;
            }
            paneui::WindowMenuHost* host = controller->host();
            if (host == nullptr || !controller->mainWindowHasTheKeyboard()) return;
            if (undo) host->undo();
            else host->redo();
        });
        return item;
    }

    const commands::CommandRegistry& registry_;
    const Keymap& keymap_;
    CommandMenuController& controller_;
};

QMenu* applicationMenu(QMenuBar& bar, const Actions& actions) {
    auto* menu = new QMenu(localizedTitle("Zorvik"), &bar);
    menu->addAction(closureItem("Über Zorvik", menu, actions.openAbout));
    menu->addSeparator();
    QAction* settings = closureItem("Einstellungen…", menu, actions.openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    setItemText(*settings, commands::localized("Einstellungen…"), std::nullopt);
    menu->addAction(settings);
    menu->addSeparator();
    QAction* quit = closureItem("Zorvik beenden", menu, actions.quit ? actions.quit : [] { QCoreApplication::quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    setItemText(*quit, commands::localized("Zorvik beenden"), std::nullopt);
    menu->addAction(quit);
    return menu;
}

QMenu* helpMenu(QMenuBar& bar, Builder& builder, const commands::CommandRegistry& registry, const Actions& actions,
                CommandMenuController& controller) {
    auto* menu = new QMenu(localizedTitle("Hilfe"), &bar);
    if (const commands::Command* help = registry.find(CommandID::help)) menu->addAction(builder.commandItem(*help, menu));
    menu->addAction(closureItem("Tastenübersicht", menu, [open = actions.openHelp] {
        if (open) open(HelpTopic::keys, std::nullopt);
    }));
    menu->addSeparator();
    menu->addAction(closureItem("Berechtigungen & Zugriff…", menu, actions.openOnboarding));
    controller.adopt(*menu);
    return menu;
}

}  // namespace

std::optional<KeyChord> menuChord(const std::vector<KeyChord>& chords) {
    std::vector<KeyChord> withCtrl;
    for (const KeyChord& chord : chords) {
        if (chord.modifiers().contains(Modifier::command)) withCtrl.push_back(chord);
    }
    return Glyphs::preferredChord(withCtrl);
}

std::optional<KeyChord> shownChord(const std::optional<KeyChord>& chord) {
    if (!chord) return std::nullopt;
    switch (chord->key().kind()) {
    case KeyKind::character:
    case KeyKind::delete_:
    case KeyKind::forwardDelete:
    case KeyKind::up:
    case KeyKind::down:
    case KeyKind::left:
    case KeyKind::right: return chord;
    default: return std::nullopt;
    }
}

void setItemText(QAction& item, const std::string& title, const std::optional<KeyChord>& chord) {
    QString text = escaped(title);
    // An item that owns its shortcut shows it as every other chord is shown; left to Qt it would
    // read "Ctrl+Z".
    const auto shown = chord ? chord : shortcutChord(item.shortcut());
    if (shown) text += QLatin1Char('\t') + QString::fromStdString(Glyphs::text(*shown));
    item.setText(text);
}

QMenuBar* build(std::shared_ptr<const commands::CommandRegistry> registry, const Keymap& keymap,
                const std::shared_ptr<commands::WorkspaceStore>& workspace, Actions actions, Environment environment,
                QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    auto* controller = new CommandMenuController(
        CommandMenuController::Config{registry, workspace, actions.inlineRename, actions.host,
                                      std::move(environment.keyWindow), environment.clock, environment.mainQueue,
                                      std::move(environment.beep)},
        bar);
    Builder builder(*registry, keymap, *controller);
    bar->addMenu(applicationMenu(*bar, actions));
    for (const Section& section : layout()) {
        auto* menu = new QMenu(localizedTitle(section.title), bar);
        for (QAction* item : builder.items(section.entries, menu)) menu->addAction(item);
        controller->adopt(*menu);
        bar->addMenu(menu);
    }
    bar->addMenu(helpMenu(*bar, builder, *registry, actions, *controller));
    controller->attach(*bar);
    return bar;
}

void rebind(QMenuBar* menuBar, const Keymap& keymap) {
    if (menuBar == nullptr) return;
    for (QAction* item : menuBar->findChildren<QAction*>()) {
        MenuBinding* binding = bindingOf(item);
        if (binding == nullptr) continue;
        binding->shortcut = shownChord(menuChord(keymap.chords(binding->id)));
        setItemText(*item, hintedTitle(binding->id, binding->baseTitle, binding->shortcut, keymap), binding->shortcut);
    }
}

CommandMenuController* commandController(const QMenuBar& menuBar) {
    return menuBar.findChild<CommandMenuController*>(QString(), Qt::FindDirectChildrenOnly);
}

void addUpdateItem(QMenuBar* menuBar, AppUpdater& updater) {
    if (menuBar == nullptr || !updater.isAvailable() || updater.menuTarget() == nullptr || updater.menuAction() == nullptr) {
        return;
    }
    const QList<QAction*> top = menuBar->actions();
    if (top.isEmpty() || top.first()->menu() == nullptr) return;
    QMenu* appMenu = top.first()->menu();
    for (const QAction* item : appMenu->actions()) {
        if (item->objectName() == QLatin1String(updateItemIdentifier)) return;
    }
    auto* item = new QAction(localizedTitle("Nach Updates suchen…"), appMenu);
    item->setObjectName(QLatin1String(updateItemIdentifier));
    QObject::connect(item, SIGNAL(triggered()), updater.menuTarget(), updater.menuAction());
    const QList<QAction*> items = appMenu->actions();
    appMenu->insertAction(items.size() > 1 ? items[1] : nullptr, item);
}

}  // namespace zorvik::appshell::MainMenu
