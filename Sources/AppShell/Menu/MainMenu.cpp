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
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>

#include <cctype>
#include <unordered_map>

namespace zorvik::appshell::MainMenu {

using commands::CommandID;
using commands::KeyChord;
using commands::KeyKind;
using commands::Keymap;
using commands::Modifier;
namespace Glyphs = paneui::KeyChordGlyphs;

namespace {

constexpr const char* f10ShortcutName = "zorv.menu.f10";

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

// An item that runs `action`; without one (its window does not exist yet) it stays disabled.
QAction* closureItem(const std::string& title, QObject* parent, std::function<void()> action) {
    auto* item = new QAction(escaped(commands::localized(title)), parent);
    if (!action) {
        item->setProperty(unavailableItemProperty, true);
        item->setEnabled(false);
    }
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

// --- Mnemonics -------------------------------------------------------------------------------

// The title of an item's text without its chord and "&" markers.
QString plainTitle(const QString& text) {
    const QString title = text.section(QLatin1Char('\t'), 0, 0);
    QString plain;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == QLatin1Char('&')) {
            if (i + 1 < title.size() && title[i + 1] == QLatin1Char('&')) plain += QLatin1Char('&');
            else continue;
            ++i;
            continue;
        }
        plain += title[i];
    }
    return plain;
}

// What follows the title: the tab and the chord, or nothing.
QString chordPart(const QString& text) {
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : text.mid(tab);
}

bool mnemonicCharacter(QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); }

struct Candidate {
    char letter;
    qsizetype index;  // where in the plain title the marker goes
};

// The letters an item may take, best first: the one it had, the starts of words, the rest.
std::vector<Candidate> candidates(const QString& plain, std::optional<char> previous) {
    std::vector<Candidate> out;
    auto add = [&](qsizetype i) {
        const char letter = static_cast<char>(plain[i].toLower().unicode());
        for (const Candidate& c : out) {
            if (c.letter == letter) return;
        }
        out.push_back({letter, i});
    };
    auto wordStart = [&](qsizetype i) { return i == 0 || !plain[i - 1].isLetterOrNumber(); };
    if (previous) {
        for (int pass = 0; pass < 2 && out.empty(); ++pass) {
            for (qsizetype i = 0; i < plain.size(); ++i) {
                if (mnemonicCharacter(plain[i]) && plain[i].toLower().unicode() == static_cast<unsigned char>(*previous) &&
                    (pass == 1 || wordStart(i))) {
                    add(i);
                    break;
                }
            }
        }
    }
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (mnemonicCharacter(plain[i]) && wordStart(i)) add(i);
    }
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (mnemonicCharacter(plain[i])) add(i);
    }
    return out;
}

QString markedText(const QString& plain, std::optional<qsizetype> marker, const QString& chord) {
    QString text;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (marker && *marker == i) text += QLatin1Char('&');
        if (plain[i] == QLatin1Char('&')) text += QStringLiteral("&&");
        else text += plain[i];
    }
    return text + chord;
}

std::optional<char> storedMnemonic(const QAction& item) {
    const QVariant stored = item.property(mnemonicProperty);
    if (!stored.isValid()) return std::nullopt;
    const QString letter = stored.toString();
    if (letter.size() != 1) return std::nullopt;
    return static_cast<char>(letter[0].unicode());
}

// One letter per item where possible: each item in turn takes its best free letter; only when
// none is free does it move an earlier item to another of its letters (an augmenting path).
void assign(const QList<QAction*>& items, const std::unordered_set<char>& reserved) {
    std::vector<QAction*> named;
    std::vector<std::vector<Candidate>> options;
    for (QAction* item : items) {
        if (item->isSeparator() || !item->isVisible()) continue;
        std::vector<Candidate> list = candidates(plainTitle(item->text()), storedMnemonic(*item));
        std::erase_if(list, [&](const Candidate& c) { return reserved.contains(c.letter); });
        named.push_back(item);
        options.push_back(std::move(list));
    }
    std::unordered_map<char, std::size_t> owner;
    std::vector<std::optional<std::size_t>> chosen(named.size());
    std::function<bool(std::size_t, std::unordered_set<char>&)> place = [&](std::size_t i,
                                                                           std::unordered_set<char>& seen) {
        for (std::size_t k = 0; k < options[i].size(); ++k) {
            const char letter = options[i][k].letter;
            if (owner.contains(letter)) continue;
            owner[letter] = i;
            chosen[i] = k;
            return true;
        }
        for (std::size_t k = 0; k < options[i].size(); ++k) {
            const char letter = options[i][k].letter;
            if (!seen.insert(letter).second) continue;
            auto held = owner.find(letter);
            if (held == owner.end() || place(held->second, seen)) {
                owner[letter] = i;
                chosen[i] = k;
                return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < named.size(); ++i) {
        std::unordered_set<char> seen;
        place(i, seen);
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        QAction& item = *named[i];
        const QString plain = plainTitle(item.text());
        std::optional<qsizetype> marker;
        if (chosen[i]) {
            const Candidate& c = options[i][*chosen[i]];
            marker = c.index;
            item.setProperty(mnemonicProperty, QString(QChar(c.letter)));
        }
        const QString text = markedText(plain, marker, chordPart(item.text()));
        if (text != item.text()) item.setText(text);
    }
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
        binding->shortcut = menuChord(keymap_.chords(command.id));
        setItemText(*item, base, binding->shortcut);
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

// Escape in a menu opened from the bar closes it and leaves the bar too: the keyboard goes back
// to the widget that had it, so the next arrow key moves the list instead of reopening the menu.
class MenuEscape final : public QObject {
public:
    explicit MenuEscape(QMenuBar& bar) : QObject(&bar), bar_(&bar) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu == nullptr || !bar_->actions().contains(menu->menuAction())) return false;
        // The menu hands the keyboard to the bar as it closes; the bar's own Escape gives it back.
        QMetaObject::invokeMethod(
            bar_,
            [bar = bar_] {
                if (bar == nullptr || QApplication::activePopupWidget() != nullptr || bar->activeAction() == nullptr) {
                    return;
                }
                QKeyEvent leave(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(bar, &leave);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QMenuBar> bar_;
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
    // Every window of the application quits it, not only the main window.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    setItemText(*quit, commands::localized("Zorvik beenden"), std::nullopt);
    menu->addAction(quit);
    return menu;
}

QMenu* helpMenu(QMenuBar& bar, Builder& builder, const commands::CommandRegistry& registry, const Actions& actions,
                CommandMenuController& controller) {
    auto* menu = new QMenu(localizedTitle("Hilfe"), &bar);
    if (const commands::Command* help = registry.find(CommandID::help)) menu->addAction(builder.commandItem(*help, menu));
    std::function<void()> openKeys;
    if (actions.openHelp) openKeys = [open = actions.openHelp] { open(HelpTopic::keys, std::nullopt); };
    menu->addAction(closureItem("Tastenübersicht", menu, std::move(openKeys)));
    menu->addSeparator();
    menu->addAction(closureItem("Berechtigungen & Zugriff…", menu, actions.openOnboarding));
    controller.adopt(*menu);
    return menu;
}

}  // namespace

std::optional<KeyChord> menuChord(const std::vector<KeyChord>& chords) { return Glyphs::preferredChord(chords); }

void setItemText(QAction& item, const std::string& title, const std::optional<KeyChord>& chord) {
    const QString plain = QString::fromStdString(title);
    std::optional<qsizetype> marker;
    if (const auto letter = storedMnemonic(item)) {
        const auto options = candidates(plain, letter);
        if (!options.empty() && options.front().letter == *letter) marker = options.front().index;
    }
    QString suffix;
    // An item that owns its shortcut shows it as every other chord is shown; left to Qt it would
    // read "Ctrl+Z".
    const auto shown = chord ? chord : shortcutChord(item.shortcut());
    if (shown) suffix = QLatin1Char('\t') + QString::fromStdString(Glyphs::text(*shown));
    item.setText(markedText(plain, marker, suffix));
}

void assignMnemonics(QMenu& menu) { assign(menu.actions(), {}); }

void assignMnemonics(QMenuBar& bar, const std::unordered_set<char>& reserved) { assign(bar.actions(), reserved); }

std::optional<char> mnemonicOf(const QAction& item) {
    const QString title = item.text().section(QLatin1Char('\t'), 0, 0);
    for (qsizetype i = 0; i + 1 < title.size(); ++i) {
        if (title[i] != QLatin1Char('&')) continue;
        if (title[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return static_cast<char>(title[i + 1].toLower().unicode());
    }
    return std::nullopt;
}

std::unordered_set<char> altLetters(const Keymap& keymap) {
    std::unordered_set<char> letters;
    const commands::ModifierSet alt{Modifier::option};
    for (const auto& [chord, id] : keymap.bindings) {
        if (chord.modifiers() != alt || chord.key().kind() != KeyKind::character) continue;
        const std::string& text = chord.key().characterText();
        if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
            letters.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(text[0]))));
        }
    }
    return letters;
}

bool f10OpensMenu(const Keymap& keymap) { return !keymap.command(KeyChord(commands::Key::function(10))).has_value(); }

void openFirstMenu(QMenuBar& bar) {
    const QList<QAction*> top = bar.actions();
    if (top.isEmpty() || bar.activeAction() != nullptr) return;
    bar.setActiveAction(top.first());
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
    auto* escape = new MenuEscape(*bar);
    for (QAction* title : bar->actions()) {
        if (QMenu* menu = title->menu()) menu->installEventFilter(escape);
    }
    for (QMenu* menu : bar->findChildren<QMenu*>()) assignMnemonics(*menu);
    assignMnemonics(*bar, altLetters(keymap));
    // F10 opens the first menu, as on the desktop, unless the key map gives F10 to a command.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar);
    f10->setObjectName(QLatin1String(f10ShortcutName));
    f10->setContext(Qt::WindowShortcut);
    f10->setEnabled(f10OpensMenu(keymap));
    QObject::connect(f10, &QShortcut::activated, bar, [bar] { openFirstMenu(*bar); });
    controller->attach(*bar);
    return bar;
}

void rebind(QMenuBar* menuBar, const Keymap& keymap) {
    if (menuBar == nullptr) return;
    for (QAction* item : menuBar->findChildren<QAction*>()) {
        MenuBinding* binding = bindingOf(item);
        if (binding == nullptr) continue;
        binding->shortcut = menuChord(keymap.chords(binding->id));
        setItemText(*item, binding->baseTitle, binding->shortcut);
    }
    for (QMenu* menu : menuBar->findChildren<QMenu*>()) assignMnemonics(*menu);
    assignMnemonics(*menuBar, altLetters(keymap));
    if (auto* f10 = menuBar->findChild<QShortcut*>(QLatin1String(f10ShortcutName))) f10->setEnabled(f10OpensMenu(keymap));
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
    assignMnemonics(*appMenu);
}

}  // namespace zorvik::appshell::MainMenu
