#pragma once
// The 32-bit metadata word of a token and of a scope-stack frame, least significant bit first:
// language id bits 0-7, standard token type bits 8-9, balanced brackets bit 10, font style bits
// 11-14, foreground colour id bits 15-23, background colour id bits 24-31 (0 = not set).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace zorvik::lumoracore {

struct FontStyle {
    std::int32_t rawValue = 0;

    static const FontStyle notSet;
    static const FontStyle none;
    static const FontStyle italic;
    static const FontStyle bold;
    static const FontStyle underline;
    static const FontStyle strikethrough;

    constexpr FontStyle() = default;
    constexpr explicit FontStyle(std::int32_t raw) : rawValue(raw) {}
    constexpr FontStyle(std::initializer_list<FontStyle> members) {
        for (FontStyle m : members) rawValue |= m.rawValue;
    }

    constexpr FontStyle operator|(FontStyle o) const { return FontStyle(rawValue | o.rawValue); }
    constexpr FontStyle operator&(FontStyle o) const { return FontStyle(rawValue & o.rawValue); }
    constexpr FontStyle operator^(FontStyle o) const { return FontStyle(rawValue ^ o.rawValue); }
    constexpr FontStyle subtracting(FontStyle o) const { return FontStyle(rawValue & ~o.rawValue); }
    constexpr void insert(FontStyle o) { rawValue |= o.rawValue; }
    constexpr void remove(FontStyle o) { rawValue &= ~o.rawValue; }
    constexpr void update(FontStyle o) { rawValue |= o.rawValue; }
    constexpr bool contains(FontStyle o) const { return (rawValue & o.rawValue) == o.rawValue; }
    constexpr bool isSubset(FontStyle of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isDisjoint(FontStyle with) const { return (rawValue & with.rawValue) == 0; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    bool operator==(const FontStyle&) const = default;

    // "not set" for -1; else the names of italic, bold, underline, strikethrough present, in
    // that order, joined by spaces; "none" when none of them is present.
    std::string description() const;
};

inline constexpr FontStyle FontStyle::notSet = FontStyle(-1);
inline constexpr FontStyle FontStyle::none = FontStyle(0);
inline constexpr FontStyle FontStyle::italic = FontStyle(1);
inline constexpr FontStyle FontStyle::bold = FontStyle(2);
inline constexpr FontStyle FontStyle::underline = FontStyle(4);
inline constexpr FontStyle FontStyle::strikethrough = FontStyle(8);

enum class StandardTokenType : std::uint32_t { other = 0, comment = 1, string = 2, regex = 3 };
inline constexpr StandardTokenType allStandardTokenTypes[] = {StandardTokenType::other, StandardTokenType::comment,
                                                              StandardTokenType::string, StandardTokenType::regex};
// None above 3.
std::optional<StandardTokenType> standardTokenTypeFromRaw(std::uint32_t raw);

enum class OptionalStandardTokenType : std::int32_t { other = 0, comment = 1, string = 2, regex = 3, notSet = 8 };
// None for anything but 0 to 3 and 8.
std::optional<OptionalStandardTokenType> optionalStandardTokenTypeFromRaw(std::int32_t raw);

namespace EncodedTokenMetadata {

std::uint32_t getLanguageID(std::uint32_t metadata);
inline std::uint32_t getLanguageId(std::uint32_t metadata) { return getLanguageID(metadata); }
StandardTokenType getTokenType(std::uint32_t metadata);
bool containsBalancedBrackets(std::uint32_t metadata);
FontStyle getFontStyle(std::uint32_t metadata);
std::uint32_t getForeground(std::uint32_t metadata);
std::uint32_t getBackground(std::uint32_t metadata);
// Base 2, left-padded with "0" to 32 characters.
std::string toBinaryStr(std::uint32_t metadata);
inline std::string toBinaryString(std::uint32_t metadata) { return toBinaryStr(metadata); }

// Each argument replaces its field, or keeps it: languageID 0, tokenType notSet, an absent
// containsBalancedBrackets, fontStyle notSet, foreground 0 and background 0 keep theirs. A new value
// keeps only the bits that fit its field (foreground id 512 writes 0, never a background bit).
std::uint32_t set(std::uint32_t metadata, std::uint32_t languageID, OptionalStandardTokenType tokenType,
                  std::optional<bool> containsBalancedBrackets, FontStyle fontStyle, std::uint32_t foreground,
                  std::uint32_t background);

}  // namespace EncodedTokenMetadata

}  // namespace zorvik::lumoracore

template <>
struct std::hash<zorvik::lumoracore::FontStyle> {
    std::size_t operator()(zorvik::lumoracore::FontStyle s) const noexcept { return std::hash<std::int32_t>{}(s.rawValue); }
};
