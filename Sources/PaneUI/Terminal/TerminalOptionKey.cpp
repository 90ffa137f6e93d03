#include "PaneUI/Terminal/TerminalOptionKey.h"

namespace zorvik::paneui {

std::string_view rawValue(TerminalOptionKey key) {
    switch (key) {
    case TerminalOptionKey::off: return "off";
    case TerminalOptionKey::left: return "left";
    case TerminalOptionKey::right: return "right";
    case TerminalOptionKey::both: return "both";
    }
    return "off";
}

std::optional<TerminalOptionKey> terminalOptionKeyFromRawValue(std::string_view raw) {
    for (TerminalOptionKey key : allTerminalOptionKeys)
        if (rawValue(key) == raw) return key;
    return std::nullopt;
}

namespace TerminalOptionKeys {

bool sendsMeta(TerminalOptionKey key, Qt::KeyboardModifiers modifiers, HeldAltKeys held) {
    if (!(modifiers & Qt::AltModifier)) return false;
    switch (key) {
    case TerminalOptionKey::off: return false;
    case TerminalOptionKey::left: return held.left;
    case TerminalOptionKey::right: return held.right;
    case TerminalOptionKey::both: return true;
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> wordKeyBytes(int key, Qt::KeyboardModifiers modifiers, bool kittyActive) {
    const auto held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::AltModifier || kittyActive) return std::nullopt;
    switch (key) {
    case Qt::Key_Backspace: return std::vector<std::uint8_t>{0x1B, 0x7F};
    case Qt::Key_Left: return std::vector<std::uint8_t>{0x1B, 'b'};
    case Qt::Key_Right: return std::vector<std::uint8_t>{0x1B, 'f'};
    default: return std::nullopt;
    }
}

std::optional<AltSide> altSide(int key, std::uint32_t nativeVirtualKey, std::uint32_t nativeScanCode) {
    if (key != Qt::Key_Alt && key != Qt::Key_Meta) return std::nullopt;
    if (nativeVirtualKey == altLeftKeysym) return AltSide::left;
    if (nativeVirtualKey == altRightKeysym) return AltSide::right;
    if (nativeVirtualKey == 0) {
        if (nativeScanCode == altLeftScanCode) return AltSide::left;
        if (nativeScanCode == altRightScanCode) return AltSide::right;
    }
    return std::nullopt;
}

}  // namespace TerminalOptionKeys

}  // namespace zorvik::paneui
