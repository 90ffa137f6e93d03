#include "Commands/Editor/EditorChordPolicy.h"

namespace zorvik::commands::EditorChordPolicy {

const std::map<std::uint8_t, std::set<std::string>>& textShortcuts() {
    static const std::map<std::uint8_t, std::set<std::string>> table{
        {ModifierSet{Modifier::command}.bits(), {"a", "c", "x", "v", "z", "f", "g", "e"}},
        {ModifierSet{Modifier::command, Modifier::shift}.bits(), {"z", "g"}},
        {ModifierSet{Modifier::command, Modifier::option}.bits(), {"f"}},
    };
    return table;
}

bool routesToApp(const KeyChord& chord) {
    const KeyKind kind = chord.key().kind();
    const ModifierSet modifiers = chord.modifiers();
    if (kind == KeyKind::f || kind == KeyKind::escape) return true;
    if (!modifiers.contains(Modifier::command)) return false;
    switch (kind) {
    case KeyKind::delete_:
    case KeyKind::forwardDelete:
    case KeyKind::up:
    case KeyKind::down:
    case KeyKind::left:
    case KeyKind::right:
        return false;
    case KeyKind::character: {
        const auto& table = textShortcuts();
        const auto entry = table.find(modifiers.bits());
        if (entry == table.end()) return true;
        return !entry->second.contains(chord.key().characterText());
    }
    default:
        return true;
    }
}

}  // namespace zorvik::commands::EditorChordPolicy
