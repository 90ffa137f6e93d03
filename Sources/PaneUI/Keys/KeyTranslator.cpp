#include "PaneUI/Keys/KeyTranslator.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <QChar>
#include <QKeyEvent>
#include <QString>

namespace zorvik::paneui::KeyTranslator {

using commands::Key;
using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;
using commands::ModifierSet;

namespace {

// The keys that never depend on the layout's characters. The keypad Enter is not among them.
std::optional<Key> namedKey(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return Key::function(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Key::named(KeyKind::tab);
    case Qt::Key_Space: return Key::named(KeyKind::space);
    case Qt::Key_Return: return Key::named(KeyKind::return_);
    case Qt::Key_Backspace: return Key::named(KeyKind::delete_);
    case Qt::Key_Delete: return Key::named(KeyKind::forwardDelete);
    case Qt::Key_Insert: return Key::named(KeyKind::insert);
    case Qt::Key_Home: return Key::named(KeyKind::home);
    case Qt::Key_End: return Key::named(KeyKind::end);
    case Qt::Key_PageUp: return Key::named(KeyKind::pageUp);
    case Qt::Key_PageDown: return Key::named(KeyKind::pageDown);
    case Qt::Key_Up: return Key::named(KeyKind::up);
    case Qt::Key_Down: return Key::named(KeyKind::down);
    case Qt::Key_Left: return Key::named(KeyKind::left);
    case Qt::Key_Right: return Key::named(KeyKind::right);
    case Qt::Key_Escape: return Key::named(KeyKind::escape);
    default: return std::nullopt;
    }
}

bool startsPrintable(const QString& text) {
    const auto codePoints = text.toUcs4();
    return !codePoints.isEmpty() && QChar::isPrint(codePoints.front());
}

// What the key types without Ctrl and Super: the event's text while it is printable and neither
// is held (Shift and the layout's level stay in it), else the character Qt names the key by.
std::optional<std::string> charactersIgnoringModifiers(int key, Qt::KeyboardModifiers flags, const QString& text) {
    const bool controlHeld = flags & (Qt::ControlModifier | Qt::MetaModifier);
    if (!controlHeld && startsPrintable(text)) return text.toStdString();
    if (key <= 0 || key >= Qt::Key_Escape) return std::nullopt;  // Qt's own codes start at Key_Escape
    const auto code = static_cast<char32_t>(key);
    if (!QChar::isPrint(code)) return std::nullopt;
    return QString::fromUcs4(&code, 1).toStdString();
}

}  // namespace

ModifierSet modifiers(Qt::KeyboardModifiers flags) {
    ModifierSet set;
    if (flags & Qt::ControlModifier) set.insert(Modifier::command);
    if (flags & Qt::AltModifier) set.insert(Modifier::option);
    if (flags & Qt::ShiftModifier) set.insert(Modifier::shift);
    if (flags & Qt::MetaModifier) set.insert(Modifier::control);
    return set;
}

std::optional<KeyChord> chord(int key, Qt::KeyboardModifiers flags, const QString& text) {
    ModifierSet mods = modifiers(flags);
    if (auto named = namedKey(key)) {
        if (key == Qt::Key_Backtab) mods.insert(Modifier::shift);
        return KeyChord(*named, mods);
    }
    const auto characters = charactersIgnoringModifiers(key, flags, text);
    std::string first;
    if (characters) {
        const auto clusters = filekitcore::unicode::graphemeClusters(*characters);
        if (!clusters.empty()) first = clusters.front();
    }
    // Alt often types an accented or other letter (or nothing); the chord keeps the key's letter.
    const bool letterKey = key >= Qt::Key_A && key <= Qt::Key_Z;
    if (mods.contains(Modifier::option) && letterKey && (first.empty() || !filekitcore::unicode::isASCII(first)))
        return KeyChord(Key::character(std::string(1, static_cast<char>('a' + (key - Qt::Key_A)))), mods);
    if (first.empty()) return std::nullopt;
    return KeyChord(Key::character(std::move(first)), mods);
}

std::optional<KeyChord> chord(const QKeyEvent& event) { return chord(event.key(), event.modifiers(), event.text()); }

}  // namespace zorvik::paneui::KeyTranslator
