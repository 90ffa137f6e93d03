#pragma once
// Which Alt key acts as Meta in the terminal (ESC before the typed character), and the bytes of
// the word-wise editing keys. Alt_L is "left", Alt_R is "right"; AltGr composes characters and
// is never Meta.

#include <QtCore/qnamespace.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvik::paneui {

enum class TerminalOptionKey { off, left, right, both };

inline constexpr std::array<TerminalOptionKey, 4> allTerminalOptionKeys{
    TerminalOptionKey::off, TerminalOptionKey::left, TerminalOptionKey::right, TerminalOptionKey::both};

// "off", "left", "right", "both"; what the setting stores.
std::string_view rawValue(TerminalOptionKey key);
std::optional<TerminalOptionKey> terminalOptionKeyFromRawValue(std::string_view raw);

// Which Alt keys are held down, as told by their own presses and releases.
struct HeldAltKeys {
    bool left = false;
    bool right = false;
    bool operator==(const HeldAltKeys&) const = default;
};

namespace TerminalOptionKeys {

// Whether Alt+key sends ESC and the key: never without Alt in `modifiers`.
bool sendsMeta(TerminalOptionKey key, Qt::KeyboardModifiers modifiers, HeldAltKeys held);
// Alt+Backspace, Alt+Left, Alt+Right with no other modifier: ESC DEL, ESC b, ESC f. None for
// any other key or modifiers, or while the program uses the progressive keyboard protocol.
std::optional<std::vector<std::uint8_t>> wordKeyBytes(int key, Qt::KeyboardModifiers modifiers, bool kittyActive);

// Alt_L and Alt_R by their X11 key symbols; none for any other key.
inline constexpr std::uint32_t altLeftKeysym = 0xffe9;
inline constexpr std::uint32_t altRightKeysym = 0xffea;
// Alt_L and Alt_R by their evdev scan codes plus 8, as Wayland reports them.
inline constexpr std::uint32_t altLeftScanCode = 64;
inline constexpr std::uint32_t altRightScanCode = 108;
enum class AltSide { left, right };
std::optional<AltSide> altSide(int key, std::uint32_t nativeVirtualKey, std::uint32_t nativeScanCode);

}  // namespace TerminalOptionKeys

}  // namespace zorvik::paneui
