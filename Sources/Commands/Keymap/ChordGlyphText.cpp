#include "Commands/Keymap/ChordGlyphText.h"

#include "Commands/Localization.h"
#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::commands::ChordGlyphText {

namespace {

// Names as printed on German keyboards.
std::string named(const char* german) { return LocalizedStringResource::commands(german).resolved(); }

}  // namespace

std::string keyText(const Key& key) {
    switch (key.kind()) {
    case KeyKind::f: return "F" + std::to_string(key.functionNumber());
    case KeyKind::character: return filekitcore::unicode::uppercased(key.characterText());
    case KeyKind::tab: return named("Tab");
    case KeyKind::space: return named("Leertaste");
    case KeyKind::return_: return named("Eingabe");
    case KeyKind::delete_: return named("Rücktaste");
    case KeyKind::forwardDelete: return named("Entf");
    case KeyKind::up: return "↑";
    case KeyKind::down: return "↓";
    case KeyKind::left: return "←";
    case KeyKind::right: return "→";
    case KeyKind::home: return named("Pos1");
    case KeyKind::end: return named("Ende");
    case KeyKind::pageUp: return named("Bild↑");
    case KeyKind::pageDown: return named("Bild↓");
    case KeyKind::insert: return named("Einfg");
    case KeyKind::escape: return named("Esc");
    }
    return {};
}

std::string text(const KeyChord& chord) {
    struct Glyph {
        Modifier modifier;
        const char* name;
    };
    static constexpr Glyph glyphs[] = {
        {Modifier::command, "Strg+"},
        {Modifier::option, "Alt+"},
        {Modifier::shift, "Umschalt+"},
        {Modifier::control, "Super+"},
    };
    std::string out;
    for (const auto& glyph : glyphs)
        if (chord.modifiers().contains(glyph.modifier)) out += named(glyph.name);
    return out + keyText(chord.key());
}

}  // namespace zorvik::commands::ChordGlyphText
