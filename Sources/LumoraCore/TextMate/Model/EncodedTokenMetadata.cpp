#include "LumoraCore/TextMate/Model/EncodedTokenMetadata.h"

namespace zorvik::lumoracore {

namespace {

constexpr std::uint32_t languageIDMask = 0x000000FF;
constexpr std::uint32_t tokenTypeMask = 0x00000300;
constexpr std::uint32_t balancedBracketsMask = 0x00000400;
constexpr std::uint32_t fontStyleMask = 0x00007800;
constexpr std::uint32_t foregroundMask = 0x00FF8000;
constexpr std::uint32_t backgroundMask = 0xFF000000;

constexpr int tokenTypeOffset = 8;
constexpr int balancedBracketsOffset = 10;
constexpr int fontStyleOffset = 11;
constexpr int foregroundOffset = 15;
constexpr int backgroundOffset = 24;

}  // namespace

std::string FontStyle::description() const {
    if (rawValue == notSet.rawValue) return "not set";
    std::string out;
    const auto add = [&](FontStyle member, const char* name) {
        if ((rawValue & member.rawValue) == 0) return;
        if (!out.empty()) out += ' ';
        out += name;
    };
    add(italic, "italic");
    add(bold, "bold");
    add(underline, "underline");
    add(strikethrough, "strikethrough");
    return out.empty() ? "none" : out;
}

std::optional<StandardTokenType> standardTokenTypeFromRaw(std::uint32_t raw) {
    if (raw > 3) return std::nullopt;
    return static_cast<StandardTokenType>(raw);
}

std::optional<OptionalStandardTokenType> optionalStandardTokenTypeFromRaw(std::int32_t raw) {
    if ((raw >= 0 && raw <= 3) || raw == 8) return static_cast<OptionalStandardTokenType>(raw);
    return std::nullopt;
}

namespace EncodedTokenMetadata {

std::uint32_t getLanguageID(std::uint32_t metadata) { return metadata & languageIDMask; }

StandardTokenType getTokenType(std::uint32_t metadata) {
    return static_cast<StandardTokenType>((metadata & tokenTypeMask) >> tokenTypeOffset);
}

bool containsBalancedBrackets(std::uint32_t metadata) { return (metadata & balancedBracketsMask) != 0; }

FontStyle getFontStyle(std::uint32_t metadata) {
    return FontStyle(static_cast<std::int32_t>((metadata & fontStyleMask) >> fontStyleOffset));
}

std::uint32_t getForeground(std::uint32_t metadata) { return (metadata & foregroundMask) >> foregroundOffset; }

std::uint32_t getBackground(std::uint32_t metadata) { return (metadata & backgroundMask) >> backgroundOffset; }

std::string toBinaryStr(std::uint32_t metadata) {
    std::string out(32, '0');
    for (int bit = 0; bit < 32; ++bit)
        if (metadata & (std::uint32_t{1} << bit)) out[static_cast<std::size_t>(31 - bit)] = '1';
    return out;
}

std::uint32_t set(std::uint32_t metadata, std::uint32_t languageID, OptionalStandardTokenType tokenType,
                  std::optional<bool> containsBalancedBrackets, FontStyle fontStyle, std::uint32_t foreground,
                  std::uint32_t background) {
    // Each new value is cut to its field's width, so that an id too large for its field (a theme
    // with more than 511 foreground colours, say) cannot spill into the field beside it.
    const std::uint32_t language = languageID != 0 ? languageID & languageIDMask : getLanguageID(metadata);
    const std::uint32_t type = tokenType != OptionalStandardTokenType::notSet
                                   ? (static_cast<std::uint32_t>(tokenType) << tokenTypeOffset) & tokenTypeMask
                                   : metadata & tokenTypeMask;
    const std::uint32_t brackets = containsBalancedBrackets
                                       ? (*containsBalancedBrackets ? 1u : 0u) << balancedBracketsOffset
                                       : metadata & balancedBracketsMask;
    const std::uint32_t style = fontStyle != FontStyle::notSet
                                    ? (static_cast<std::uint32_t>(fontStyle.rawValue) << fontStyleOffset) & fontStyleMask
                                    : metadata & fontStyleMask;
    const std::uint32_t fg = foreground != 0 ? (foreground << foregroundOffset) & foregroundMask : metadata & foregroundMask;
    const std::uint32_t bg = background != 0 ? (background << backgroundOffset) & backgroundMask : metadata & backgroundMask;
    return language | type | brackets | style | fg | bg;
}

}  // namespace EncodedTokenMetadata

}  // namespace zorvik::lumoracore
