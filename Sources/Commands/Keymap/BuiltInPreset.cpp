#include "Commands/Keymap/Keymap.h"
#include "Commands/Keymap/SystemChords.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace zorvik::commands {

namespace {

struct PresetRow {
    const CommandID& command;
    std::initializer_list<std::string_view> chords;
};

// One row per command, in the preset's order. Chords that the desktop takes for itself
// (SystemChords) are left out when the map is built.
Keymap buildPreset() {
    using C = CommandID;
    const PresetRow rows[] = {
        {C::cursorUp, {"up"}},
        {C::cursorDown, {"down"}},
        {C::cursorHome, {"home"}},
        {C::cursorEnd, {"end"}},
        {C::pageUp, {"pageUp"}},
        {C::pageDown, {"pageDown"}},
        {C::enter, {"return"}},
        {C::parent, {"delete", "cmd+up"}},
        {C::switchPane, {"tab"}},
        {C::markToggleAdvance, {"space"}},
        {C::markToggle, {"insert", "cmd+m"}},
        {C::markToggleUp, {"shift+up"}},
        {C::markToggleDown, {"shift+down"}},
        {C::markAll, {"cmd+a"}},
        {C::markNone, {"cmd+shift+a"}},
        {C::markInvert, {"cmd+i"}},
        {C::markByPattern, {"cmd+opt++", "cmd+opt+shift++"}},
        {C::unmarkByPattern, {"cmd+opt+-"}},
        {C::quickLook, {"shift+F3", "cmd+y"}},
        {C::edit, {"F4", "cmd+e"}},
        {C::editExternally, {"opt+F4", "cmd+opt+e"}},
        {C::copy, {"F5", "cmd+shift+c"}},
        {C::saveAsZip, {"shift+F5", "opt+F5", "cmd+opt+shift+c"}},
        {C::move, {"F6", "cmd+shift+v"}},
        {C::rename, {"F2", "shift+F6", "cmd+r"}},
        {C::makeDirectory, {"F7", "cmd+shift+n"}},
        {C::newFile, {"shift+F4", "cmd+opt+n"}},
        {C::trash, {"F8", "cmd+delete"}},
        {C::deletePermanently, {"shift+F8", "cmd+opt+delete"}},
        {C::newTab, {"cmd+t"}},
        {C::closeTab, {"cmd+w"}},
        {C::nextTab, {"ctrl+tab"}},
        {C::undo, {"cmd+z"}},
        {C::volumesLeft, {"opt+F1", "cmd+1"}},
        {C::volumesRight, {"opt+F2", "cmd+2"}},
        {C::deepSearch, {"shift+F9", "cmd+shift+f", "cmd+opt+f", "opt+F7"}},
        {C::toggleFunctionBar, {"cmd+shift+b"}},
        {C::batchRename, {"shift+F2", "ctrl+m", "cmd+shift+m"}},
        {C::help, {"F1"}},
        {C::toggleHiddenEntries, {"cmd+shift+."}},
        {C::toggleFilter, {"F9", "cmd+f"}},
        {C::toggleQuickView, {"F3", "ctrl+q", "cmd+shift+p"}},
        {C::previewAsText, {"cmd+opt+t"}},
        {C::previewAsHex, {"cmd+opt+h"}},
        {C::toggleTerminal, {"opt+shift+t"}},
        {C::focusTerminal, {"opt+t"}},
        {C::insertNamesIntoTerminal, {"ctrl+return"}},
        {C::insertPathsIntoTerminal, {"shift+ctrl+return"}},
        {C::openInTerminal, {"cmd+shift+t"}},
        {C::selectNextTerminalTab, {"cmd+pageDown"}},
        {C::selectPreviousTerminalTab, {"cmd+pageUp"}},
        {C::newTerminalTab, {"cmd+ctrl+t"}},
        {C::connectToServer, {"cmd+k", "ctrl+f"}},
        {C::quickConnect, {"ctrl+n"}},
        {C::disconnectFromServer, {"shift+ctrl+f"}},
        {C::commandPalette, {"cmd+p"}},
        {C::copyFullPath, {"cmd+opt+c"}},
        {C::saveEditor, {"cmd+s"}},
        {C::toggleEditorFullWidth, {"cmd+shift+e"}},
        {C::focusListFromEditor, {"cmd+opt+l"}},
        {C::compareFolders, {"cmd+shift+d"}},
        {C::endCompare, {"cmd+opt+shift+d"}},
        {C::recompare, {"cmd+shift+r"}},
        {C::syncCompared, {"cmd+shift+s"}},
        {C::setDirectionToRight, {"opt+right"}},
        {C::setDirectionToLeft, {"opt+left"}},
        {C::clearDirection, {"opt+delete"}},
        {C::nextDifference, {"opt+down"}},
        {C::previousDifference, {"opt+up"}},
    };

    Keymap map;
    for (const auto& row : rows) {
        for (std::string_view text : row.chords) {
            auto chord = KeyChord::parse(text);
            if (!chord) {
                std::fprintf(stderr, "built-in key map: bad chord %.*s\n", static_cast<int>(text.size()), text.data());
                std::abort();
            }
            if (SystemChords::contains(*chord)) continue;
            if (!map.bindings.emplace(*chord, row.command).second) {
                std::fprintf(stderr, "built-in key map: chord %.*s bound twice\n", static_cast<int>(text.size()),
                             text.data());
                std::abort();
            }
        }
    }
    return map;
}

}  // namespace

const Keymap& Keymap::builtInPreset() {
    static const Keymap preset = buildPreset();
    return preset;
}

}  // namespace zorvik::commands
