#pragma once
// Key events to key chords: every view that takes key presses decides on the chord, not on the
// raw event.
//
// Function keys F1 to F12 and the named keys (Tab, Space, Return, Backspace, Delete, Insert,
// Home, End, Page Up, Page Down, the arrows, Escape) come from the event's key alone; every other
// key gives the first character it types without modifiers. Ctrl, Alt, Shift and Super become
// `command`, `option`, `shift` and `control`; the keypad and group-switch flags are ignored.

#include "Commands/Keymap/KeyChord.h"

#include <QtCore/qnamespace.h>

#include <optional>

class QKeyEvent;
class QString;

namespace zorvik::paneui::KeyTranslator {

commands::ModifierSet modifiers(Qt::KeyboardModifiers flags);

// The chord of a key press: its key() (a Qt::Key), its modifiers and its text. None for a key
// that types nothing (a modifier alone, a dead key, the keypad Enter).
std::optional<commands::KeyChord> chord(int key, Qt::KeyboardModifiers flags, const QString& text);
std::optional<commands::KeyChord> chord(const QKeyEvent& event);

}  // namespace zorvik::paneui::KeyTranslator
