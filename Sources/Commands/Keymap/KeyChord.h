#pragma once
// Key chords: one key pressed with a set of modifier keys, and their short text form
// ("cmd+shift+F5"), used by the key map, the key map file and the key map editor.
//
// On this platform the physical Ctrl key is `command`, Alt is `option`, Super is `control`
// and Shift is `shift`; the texts keep the names cmd, opt, ctrl and shift.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::filekitcore {
struct DecodingError;
}

namespace zorvik::commands {

enum class Modifier : std::uint8_t { command, shift, option, control };

// In declaration order.
inline constexpr std::array<Modifier, 4> allModifiers{Modifier::command, Modifier::shift, Modifier::option,
                                                      Modifier::control};

// "cmd", "shift", "opt", "ctrl".
std::string_view rawValue(Modifier m);
// Exact, case-sensitive match of the four raw values.
std::optional<Modifier> modifierFromRawValue(std::string_view raw);

class ModifierSet {
public:
    constexpr ModifierSet() = default;
    constexpr ModifierSet(std::initializer_list<Modifier> modifiers) {
        for (Modifier m : modifiers) insert(m);
    }

    constexpr bool contains(Modifier m) const { return (bits_ & bit(m)) != 0; }
    constexpr void insert(Modifier m) { bits_ = static_cast<std::uint8_t>(bits_ | bit(m)); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::uint8_t bits() const { return bits_; }

    bool operator==(const ModifierSet&) const = default;

private:
    static constexpr std::uint8_t bit(Modifier m) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m)); }
    std::uint8_t bits_ = 0;
};

// The keys, in declaration order. `return_` and `delete_` stand for the keys named
// "return" and "delete" (the key that erases backwards).
enum class KeyKind : std::uint8_t {
    f,
    tab,
    space,
    return_,
    delete_,
    forwardDelete,
    up,
    down,
    left,
    right,
    home,
    end,
    pageUp,
    pageDown,
    insert,
    escape,
    character,
};

class Key {
public:
    // A key without payload: every kind except `f` and `character`.
    static Key named(KeyKind kind);
    // Function key 1 to 12.
    static Key function(int number);
    // One user-perceived character (UTF-8), kept as given.
    static Key character(std::string text);

    KeyKind kind() const { return kind_; }
    int functionNumber() const { return number_; }
    const std::string& characterText() const { return character_; }

    // "F1" to "F12", the case name of a named key, or the character lower-cased.
    std::string text() const;

    // Function keys ("F5", "f05"), named keys in any letter case, or one character.
    static std::optional<Key> parse(std::string_view text);

    // A JSON string holding text(); decoding reads it with parse().
    nlohmann::json encode() const;
    static std::expected<Key, filekitcore::DecodingError> decode(const nlohmann::json& json);

    // Same kind; for `f` the same number, for `character` canonically equivalent text.
    bool operator==(const Key& other) const;
    std::size_t hash() const;

private:
    Key(KeyKind kind, int number, std::string character)
        : kind_(kind), number_(number), character_(std::move(character)) {}

    KeyKind kind_;
    int number_ = 0;
    std::string character_;
};

class KeyChord {
public:
    // A character key is lower-cased when its lower case is a single character.
    KeyChord(Key key, ModifierSet modifiers = {});

    const Key& key() const { return key_; }
    ModifierSet modifiers() const { return modifiers_; }

    // The present modifiers in the order cmd, opt, shift, ctrl, then the key's text,
    // joined with "+": "cmd+opt+shift+t", "cmd+opt++", "F4".
    std::string text() const;

    // The inverse of text(); modifier names in any letter case, each at most counted once.
    static std::optional<KeyChord> parse(std::string_view text);

    // {"key": <key text>, "modifiers": [<raw values>]}; both members required.
    nlohmann::json encode() const;
    static std::expected<KeyChord, filekitcore::DecodingError> decode(const nlohmann::json& json);

    bool operator==(const KeyChord& other) const = default;
    std::size_t hash() const;

private:
    Key key_;
    ModifierSet modifiers_;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::Key> {
    std::size_t operator()(const zorvik::commands::Key& k) const noexcept { return k.hash(); }
};
template <>
struct std::hash<zorvik::commands::KeyChord> {
    std::size_t operator()(const zorvik::commands::KeyChord& c) const noexcept { return c.hash(); }
};
