#include "Commands/Keymap/KeyChord.h"

#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

namespace zorvik::commands {

namespace unicode = filekitcore::unicode;
using filekitcore::DecodingError;

namespace {

bool isSingleCharacter(std::string_view text) {
    return !text.empty() && unicode::graphemeClusters(text).size() == 1;
}

struct NamedKey {
    KeyKind kind;
    std::string_view text;
};

constexpr NamedKey namedKeys[] = {
    {KeyKind::tab, "tab"},           {KeyKind::space, "space"},       {KeyKind::return_, "return"},
    {KeyKind::delete_, "delete"},    {KeyKind::forwardDelete, "forwardDelete"},
    {KeyKind::up, "up"},             {KeyKind::down, "down"},         {KeyKind::left, "left"},
    {KeyKind::right, "right"},       {KeyKind::home, "home"},         {KeyKind::end, "end"},
    {KeyKind::pageUp, "pageUp"},     {KeyKind::pageDown, "pageDown"}, {KeyKind::insert, "insert"},
    {KeyKind::escape, "escape"},
};

std::string_view namedKeyText(KeyKind kind) {
    for (const auto& k : namedKeys)
        if (k.kind == kind) return k.text;
    return {};
}

// An optional sign followed by decimal digits and nothing else, within 64 bits.
std::optional<std::int64_t> readInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr auto limit = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        return magnitude == limit + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Order of the modifiers in a chord's text.
constexpr Modifier textOrder[] = {Modifier::command, Modifier::option, Modifier::shift, Modifier::control};

}  // namespace

std::string_view rawValue(Modifier m) {
    switch (m) {
    case Modifier::command: return "cmd";
    case Modifier::shift: return "shift";
    case Modifier::option: return "opt";
    case Modifier::control: return "ctrl";
    }
    return {};
}

std::optional<Modifier> modifierFromRawValue(std::string_view raw) {
    for (Modifier m : allModifiers)
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

// MARK: Key

Key Key::named(KeyKind kind) { return Key(kind, 0, {}); }
Key Key::function(int number) { return Key(KeyKind::f, number, {}); }
Key Key::character(std::string text) { return Key(KeyKind::character, 0, std::move(text)); }

std::string Key::text() const {
    switch (kind_) {
    case KeyKind::f: return "F" + std::to_string(number_);
    case KeyKind::character: return unicode::lowercased(character_);
    default: return std::string(namedKeyText(kind_));
    }
}

std::optional<Key> Key::parse(std::string_view s) {
    if (s.size() > 1 && (s.front() == 'F' || s.front() == 'f')) {
        auto rest = s.substr(1);
        // The rest must not begin with a mark that joins the letter into a longer character.
        if (unicode::graphemeClusters(s).front().size() == 1) {
            if (auto n = readInteger(rest)) {
                if (*n >= 1 && *n <= 12) return function(static_cast<int>(*n));
                return std::nullopt;
            }
        }
    }
    std::string lower = unicode::lowercased(s);
    for (const auto& k : namedKeys)
        if (unicode::lowercased(k.text) == lower) return named(k.kind);
    if (isSingleCharacter(s)) return character(unicode::graphemeClusters(lower).front());
    return std::nullopt;
}

nlohmann::json Key::encode() const { return text(); }

std::expected<Key, DecodingError> Key::decode(const nlohmann::json& json) {
    if (!json.is_string())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "", "expected a string"));
    const auto& s = json.get_ref<const std::string&>();
    if (auto key = parse(s)) return *key;
    return std::unexpected(DecodingError(DecodingError::Kind::dataCorrupted, "", "Unbekannte Taste: " + s));
}

bool Key::operator==(const Key& other) const {
    if (kind_ != other.kind_) return false;
    if (kind_ == KeyKind::f) return number_ == other.number_;
    if (kind_ == KeyKind::character) return unicode::canonicallyEqual(character_, other.character_);
    return true;
}

std::size_t Key::hash() const {
    std::size_t seed = static_cast<std::size_t>(kind_);
    if (kind_ == KeyKind::f) filekitcore::hashCombine(seed, static_cast<std::size_t>(number_));
    if (kind_ == KeyKind::character) filekitcore::hashCombine(seed, unicode::canonicalHash(character_));
    return seed;
}

// MARK: KeyChord

KeyChord::KeyChord(Key key, ModifierSet modifiers) : key_(std::move(key)), modifiers_(modifiers) {
    if (key_.kind() == KeyKind::character) {
        std::string lower = unicode::lowercased(key_.characterText());
        if (lower != key_.characterText() && isSingleCharacter(lower)) key_ = Key::character(std::move(lower));
    }
}

std::string KeyChord::text() const {
    std::string out;
    for (Modifier m : textOrder) {
        if (!modifiers_.contains(m)) continue;
        out += rawValue(m);
        out += '+';
    }
    out += key_.text();
    return out;
}

std::optional<KeyChord> KeyChord::parse(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        auto plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    const std::size_t n = pieces.size();
    std::optional<Key> key;
    std::size_t modifierCount = 0;
    if (n >= 2 && pieces[n - 1].empty() && pieces[n - 2].empty()) {
        key = Key::character("+");
        modifierCount = n - 2;
    } else {
        if (pieces[n - 1].empty()) return std::nullopt;
        key = Key::parse(pieces[n - 1]);
        if (!key) return std::nullopt;
        modifierCount = n - 1;
    }
    ModifierSet modifiers;
    for (std::size_t i = 0; i < modifierCount; ++i) {
        auto m = modifierFromRawValue(unicode::lowercased(pieces[i]));
        if (!m) return std::nullopt;
        modifiers.insert(*m);
    }
    return KeyChord(std::move(*key), modifiers);
}

nlohmann::json KeyChord::encode() const {
    auto modifiers = nlohmann::json::array();
    for (Modifier m : allModifiers)
        if (modifiers_.contains(m)) modifiers.push_back(std::string(rawValue(m)));
    return nlohmann::json{{"key", key_.encode()}, {"modifiers", std::move(modifiers)}};
}

std::expected<KeyChord, DecodingError> KeyChord::decode(const nlohmann::json& json) {
    if (!json.is_object())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "", "expected an object"));
    auto keyIt = json.find("key");
    if (keyIt == json.end())
        return std::unexpected(DecodingError(DecodingError::Kind::keyNotFound, "key", "no value for key \"key\""));
    auto modsIt = json.find("modifiers");
    if (modsIt == json.end())
        return std::unexpected(
            DecodingError(DecodingError::Kind::keyNotFound, "modifiers", "no value for key \"modifiers\""));
    auto key = Key::decode(*keyIt);
    if (!key) {
        auto error = key.error();
        error.codingPath = "key";
        return std::unexpected(std::move(error));
    }
    if (!modsIt->is_array())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "modifiers", "expected an array"));
    ModifierSet modifiers;
    for (std::size_t i = 0; i < modsIt->size(); ++i) {
        const auto& item = (*modsIt)[i];
        const std::string path = "modifiers." + std::to_string(i);
        if (!item.is_string())
            return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, path, "expected a string"));
        auto m = modifierFromRawValue(item.get_ref<const std::string&>());
        if (!m)
            return std::unexpected(DecodingError(DecodingError::Kind::dataCorrupted, path,
                                                 "unknown modifier " + item.get<std::string>()));
        modifiers.insert(*m);
    }
    return KeyChord(std::move(*key), modifiers);
}

std::size_t KeyChord::hash() const {
    std::size_t seed = key_.hash();
    filekitcore::hashCombine(seed, modifiers_.bits());
    return seed;
}

}  // namespace zorvik::commands
