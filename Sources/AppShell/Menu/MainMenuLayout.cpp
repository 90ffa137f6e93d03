// The fixed tables of the menu bar: its sections, the chords of the fixed items and the chords
// that text fields keep for themselves.

#include "AppShell/Menu/MainMenu.h"

namespace zorvik::appshell::MainMenu {

using commands::CommandID;
using commands::KeyChord;

namespace {

Entry command(const CommandID& id) { return Entry{id}; }
Entry separator() { return Entry{Separator{}}; }
Entry submenu(std::string title, std::vector<Entry> entries) {
    return Entry{Submenu{std::move(title), std::move(entries)}};
}

KeyChord chord(const char* text) { return *KeyChord::parse(text); }

}  // namespace

const std::vector<StandardItem>& editingItems() {
    static const std::vector<StandardItem> items{{"Ausschneiden", StandardAction::cut, 'x'},
                                                 {"Kopieren", StandardAction::copy, 'c'},
                                                 {"Einsetzen", StandardAction::paste, 'v'}};
    return items;
}

const StandardItem& toggleToolbar() {
    static const StandardItem item{"Symbolleiste ausblenden", StandardAction::toggleToolbar, std::nullopt};
    return item;
}

const StandardItem& customizeToolbar() {
    static const StandardItem item{"Symbolleiste anpassen…", StandardAction::customizeToolbar, std::nullopt};
    return item;
}

const std::vector<Section>& layout() {
    using C = CommandID;
    static const std::vector<Section> sections{
        {"Datei",
         {command(C::newTab), command(C::closeTab), command(C::toggleTabLock), Entry{WriteProtectionItem{}}, separator(),
          command(C::makeDirectory), command(C::newFile), separator(), command(C::edit), command(C::editExternally),
          command(C::saveEditor), command(C::quickLook), command(C::openWith), command(C::revealInFinder),
          command(C::saveAsZip), separator(), command(C::deepSearch), command(C::batchRename), separator(),
          command(C::compareFolders), command(C::recompare), command(C::syncCompared), command(C::endCompare),
          command(C::compareGroupToTab),
          submenu("Im Vergleich", {command(C::setDirectionToRight), command(C::setDirectionToLeft),
                                   command(C::clearDirection), separator(), command(C::nextDifference),
                                   command(C::previousDifference)})}},
        {"Bearbeiten",
         {Entry{UndoItem{}}, Entry{RedoItem{}}, separator(), Entry{editingItems()[0]}, Entry{editingItems()[1]},
          Entry{editingItems()[2]}, separator(), command(C::copy), command(C::move), command(C::rename), separator(),
          command(C::trash), command(C::deletePermanently), separator(),
          submenu("Pfad kopieren", {command(C::copyFullPath), command(C::copyName), command(C::copyRelativePath)})}},
        {"Markieren",
         {command(C::markToggle), command(C::markAll), command(C::markNone), command(C::markInvert), separator(),
          command(C::toggleFilter), separator(), command(C::markByPattern), command(C::unmarkByPattern)}},
        {"Gehe zu",
         {command(C::parent), separator(), command(C::back), command(C::forward), separator(), command(C::volumesLeft),
          command(C::volumesRight), separator(), command(C::connectToServer), command(C::quickConnect),
          command(C::disconnectFromServer), separator(), command(C::saveAsServerPlace)}},
        {"Ansicht",
         {command(C::reload), separator(),
          submenu("Sortieren nach", {command(C::sortByName), command(C::sortByKind), command(C::sortByExtension),
                                     command(C::sortBySize), command(C::sortByDate), command(C::sortByPath),
                                     separator(), command(C::toggleSortDescending)}),
          separator(), command(C::toggleFunctionBar), command(C::toggleHiddenEntries), command(C::toggleExtensionColumn),
          separator(), command(C::toggleQuickView), command(C::toggleEditorFullWidth), command(C::focusListFromEditor),
          separator(), command(C::previewAsText), command(C::previewAsHex), separator(), command(C::toggleTerminal),
          command(C::focusTerminal), command(C::clearTerminal), command(C::openInTerminal),
          command(C::selectNextTerminalTab), command(C::selectPreviousTerminalTab), command(C::newTerminalTab),
          separator(), command(C::commandPalette), separator(), Entry{toggleToolbar()}, Entry{customizeToolbar()}}},
        {"Fenster", {command(C::nextTab), separator(), command(C::showJobs)}},
    };
    return sections;
}

const std::unordered_set<KeyChord>& reservedChords() {
    static const std::unordered_set<KeyChord> chords{chord("cmd+z"), chord("cmd+shift+z"), chord("cmd+x"),
                                                     chord("cmd+c"),  chord("cmd+v"),       chord("cmd+,"),
                                                     chord("cmd+q")};
    return chords;
}

const std::vector<std::pair<KeyChord, std::string>>& textSystemBindings() {
    static const std::vector<std::pair<KeyChord, std::string>> bindings{
        {chord("cmd+space"), "cycleToNextInputScript:"},
        {chord("cmd+."), "cancelOperation:"},
        {chord("cmd+delete"), "deleteToBeginningOfLine:"},
        {chord("cmd+up"), "moveToBeginningOfDocument:"},
        {chord("cmd+down"), "moveToEndOfDocument:"},
        {chord("cmd+left"), "moveToLeftEndOfLine:"},
        {chord("cmd+right"), "moveToRightEndOfLine:"},
        {chord("cmd+shift+up"), "moveToBeginningOfDocumentAndModifySelection:"},
        {chord("cmd+shift+down"), "moveToEndOfDocumentAndModifySelection:"},
        {chord("cmd+shift+left"), "moveToLeftEndOfLineAndModifySelection:"},
        {chord("cmd+shift+right"), "moveToRightEndOfLineAndModifySelection:"},
        {chord("cmd+opt+space"), "cycleToNextInputKeyboardLayout:"},
        {chord("cmd+ctrl+space"), "togglePlatformInputSystem:"},
        {chord("cmd+ctrl+down"), "makeBaseWritingDirectionNatural:"},
        {chord("cmd+ctrl+left"), "makeBaseWritingDirectionRightToLeft:"},
        {chord("cmd+ctrl+right"), "makeBaseWritingDirectionLeftToRight:"},
        {chord("cmd+opt+ctrl+down"), "makeTextWritingDirectionNatural:"},
        {chord("cmd+opt+ctrl+left"), "makeTextWritingDirectionRightToLeft:"},
        {chord("cmd+opt+ctrl+right"), "makeTextWritingDirectionLeftToRight:"},
    };
    return bindings;
}

bool isTextSystemChord(const KeyChord& chord) {
    static const std::unordered_set<KeyChord> keys = [] {
        std::unordered_set<KeyChord> set;
        for (const auto& [key, action] : textSystemBindings()) set.insert(key);
        return set;
    }();
    return keys.contains(chord);
}

}  // namespace zorvik::appshell::MainMenu
