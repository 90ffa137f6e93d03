#include "PaneUI/FunctionBar/FunctionKeyTileModel.h"

#include "Commands/Command.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <string_view>

namespace zorvik::paneui {

using commands::Command;
using commands::CommandID;
using commands::Key;
using commands::KeyChord;
using commands::Modifier;
using commands::ModifierSet;

namespace {

// The registered command bound to a chord, if any.
const Command* boundCommand(const KeyChord& chord, const commands::Keymap& keymap,
                            const commands::CommandRegistry& registry) {
    const auto id = keymap.command(chord);
    return id ? registry.find(*id) : nullptr;
}

}  // namespace

std::optional<std::string> FunctionKeyTileModel::tileLabel(const CommandID& id) {
    if (id == CommandID::trash) return paneUIText("Löschen").resolved();
    if (id == CommandID::help) return paneUIText("Hilfe").resolved();
    if (id == CommandID::toggleQuickView) return paneUIText("Vorschau").resolved();
    return std::nullopt;
}

std::string FunctionKeyTileModel::titleFor(const Command* command, bool quickViewBlocksTiles) {
    if (!command) return {};
    if (quickViewBlocksTiles && command->id == CommandID::toggleFilter) return paneUIText("Suchen").resolved();
    if (auto label = tileLabel(command->id)) return *label;
    std::string title = command->title.resolved();
    constexpr std::string_view ellipsis = "…";
    if (title.ends_with(ellipsis)) title.resize(title.size() - ellipsis.size());
    return title;
}

std::string FunctionKeyTileModel::tooltipFor(int key, const commands::Keymap& keymap,
                                          const commands::CommandRegistry& registry, bool quickViewBlocksTiles) {
    std::string lines;
    for (ModifierSet layer : {ModifierSet{}, ModifierSet{Modifier::shift}, ModifierSet{Modifier::option}}) {
        const KeyChord chord(Key::function(key), layer);
        const Command* command = boundCommand(chord, keymap, registry);
        if (!command) continue;
        std::string line = titleFor(command, quickViewBlocksTiles);
        if (const auto glyphs = KeyChordGlyphs::text(chord); !glyphs.empty()) line += " (" + glyphs + ")";
        if (!lines.empty()) lines += '\n';
        lines += line;
    }
    return lines;
}

FunctionKeyTileModel FunctionKeyTileModel::make(int key, ModifierSet displayed, const commands::Keymap& keymap,
                                                const commands::CommandRegistry& registry, bool quickViewBlocksTiles,
                                                bool showsHiddenEntries) {
    const KeyChord chord(Key::function(key), displayed);
    const Command* command = boundCommand(chord, keymap, registry);

    FunctionKeyTileModel model;
    model.key = key;
    model.state = !command ? State::unbound : displayed.empty() ? State::bound : State::modifierBound;
    model.badge = KeyChordGlyphs::text(chord);
    model.title = titleFor(command, quickViewBlocksTiles);
    // A command without a handler (its part of the window is still to come) shows disabled.
    model.isEnabled = !(command && !command->hasHandler()) &&
                      !(command && quickViewBlocksTiles && CommandID::disabledDuringQuickView().contains(command->id));
    if (command) model.commandID = command->id;
    model.tooltip = tooltipFor(key, keymap, registry, quickViewBlocksTiles);
    model.isChecked = command && command->id == CommandID::toggleHiddenEntries && showsHiddenEntries;
    return model;
}

}  // namespace zorvik::paneui
