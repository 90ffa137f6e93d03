#pragma once
// The menu bar: built once from a fixed layout, the command registry and the key map. Command
// items show the title of their command and, as text only, the key map's preferred chord; every
// command chord reaches its command through the window's key routing, never through the menu.
// Only the fixed items (Undo, Redo, Cut, Copy, Paste, Settings, Quit) own real shortcuts. After a
// key map change `rebind` re-derives the chords in place. Main thread only.

#include "AppShell/Help/HelpTopic.h"
#include "Commands/CommandID.h"
#include "Commands/Keymap/KeyChord.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace zorvik::commands {
class CommandRegistry;
class WorkspaceStore;
struct Keymap;
}  // namespace zorvik::commands
namespace zorvik::filekitcore {
class Clock;
class MainQueue;
}  // namespace zorvik::filekitcore
namespace zorvik::paneui {
class WindowMenuHost;
}

namespace zorvik::appshell {

class AppUpdater;
class CommandMenuController;

namespace MainMenu {

// Fixed items that act on the focused widget or on the main window.
enum class StandardAction { cut, copy, paste, toggleToolbar, customizeToolbar };

struct StandardItem {
    std::string title;
    StandardAction action;
    // The key pressed with Ctrl; none without a shortcut.
    std::optional<char> key;
};
const std::vector<StandardItem>& editingItems();
const StandardItem& toggleToolbar();
const StandardItem& customizeToolbar();

struct Entry;
struct Submenu {
    std::string title;
    std::vector<Entry> entries;
};
struct Separator {};
struct UndoItem {};
struct RedoItem {};
struct WriteProtectionItem {};
struct Entry {
    std::variant<commands::CommandID, StandardItem, Submenu, Separator, UndoItem, RedoItem, WriteProtectionItem> value;
};

struct Section {
    std::string title;
    std::vector<Entry> entries;
};

// The six sections between the application menu and "Hilfe".
const std::vector<Section>& layout();

// Object names of the write-protection item and of the update item.
inline constexpr const char* writeProtectionItemIdentifier = "zorv.menu.writeProtection";
inline constexpr const char* updateItemIdentifier = "zorv.menu.checkForUpdates";
// The property that names a fixed item's kind ("undo", "cut", "toggleToolbar" …).
inline constexpr const char* fixedItemProperty = "zorvikFixedItem";
// Set on an item whose window the application does not have yet: it stays disabled.
inline constexpr const char* unavailableItemProperty = "zorvikUnavailable";
// The letter an item's mnemonic was given last; it keeps it while its title has the letter.
inline constexpr const char* mnemonicProperty = "zorvikMnemonic";

// The seven chords that the fixed items own.
const std::unordered_set<commands::KeyChord>& reservedChords();
// The chords that text fields handle themselves, with the editing action each stands for.
const std::vector<std::pair<commands::KeyChord, std::string>>& textSystemBindings();
bool isTextSystemChord(const commands::KeyChord& chord);

// What the menu asks of the application.
struct Actions {
    // Starts an inline rename in the active pane; true when it did.
    std::function<bool()> inlineRename;
    std::function<void()> openSettings;
    std::function<void()> openOnboarding;
    std::function<void(HelpTopic, std::optional<std::string>)> openHelp;
    // The main window's controller; null without one.
    std::function<paneui::WindowMenuHost*()> host;
    std::function<void()> openAbout;
    // What "Zorvik beenden" does; the application's quit when unset.
    std::function<void()> quit;
};

// Where the menu's controller waits and runs its work.
struct Environment {
    filekitcore::MainQueue* mainQueue = nullptr;
    // The clock of the context deadline; the continuous clock when null.
    filekitcore::Clock* clock = nullptr;
    // The window that has the keyboard; the application's active window when unset.
    std::function<QWidget*()> keyWindow;
    // A refused command's signal; the system beep when unset.
    std::function<void()> beep;
};

// The menu bar, with the application menu first and "Hilfe" last. The store is held weakly.
QMenuBar* build(std::shared_ptr<const commands::CommandRegistry> registry, const commands::Keymap& keymap,
                const std::shared_ptr<commands::WorkspaceStore>& workspace, Actions actions, Environment environment,
                QWidget* parent = nullptr);

// Re-derives the chords shown after a key map change; nothing for no menu bar.
void rebind(QMenuBar* menuBar, const commands::Keymap& keymap);

// The controller that `build` installed; null for a menu bar built elsewhere.
CommandMenuController* commandController(const QMenuBar& menuBar);

// Adds "Nach Updates suchen…" below "Über Zorvik" once, when the updater is available.
void addUpdateItem(QMenuBar* menuBar, AppUpdater& updater);

// The chord a menu item shows: the preferred one of all its chords, the same the palette, the
// function-key bar and the tooltips show.
std::optional<commands::KeyChord> menuChord(const std::vector<commands::KeyChord>& chords);
// Sets the item's text to `title` (as plain text) and, after a tab, the chord's glyph text; without
// a chord, the glyph text of the item's own shortcut where it has one. The item keeps its mnemonic
// where the new title has its letter.
void setItemText(QAction& item, const std::string& title, const std::optional<commands::KeyChord>& chord);

// Gives every item of `menu` (or every title of the bar) a mnemonic of its own: a letter or digit
// of its title, marked with "&", preferring the letter it had and the starts of words. Letters in
// `reserved` are not used. An item keeps none only when its title has no letter left.
void assignMnemonics(QMenu& menu);
void assignMnemonics(QMenuBar& bar, const std::unordered_set<char>& reserved = {});
// The letter an item's text marks as its mnemonic, lower case; none without one.
std::optional<char> mnemonicOf(const QAction& item);
// The letters whose Alt chords the key map binds: the bar's titles leave them to the key map.
std::unordered_set<char> altLetters(const commands::Keymap& keymap);
// Whether F10 opens the first menu: only while the key map leaves it free.
bool f10OpensMenu(const commands::Keymap& keymap);
// Opens the bar's first menu, as F10 does.
void openFirstMenu(QMenuBar& bar);

}  // namespace MainMenu
}  // namespace zorvik::appshell
