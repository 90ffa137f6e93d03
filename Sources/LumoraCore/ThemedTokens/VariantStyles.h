#pragma once
// CSS declarations of token styles, and flattening a token with theme variants into one token
// whose style holds the default variant's colours as plain properties (or as light-dark() pairs)
// and every variant's declarations as custom properties named after the variant.

#include "LumoraCore/ThemedTokens/MultiThemeTokens.h"

#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik::lumoracore {

using StyleDeclarations = std::vector<std::pair<std::string, std::string>>;

// Where the plain colour properties come from: the first variant (the name is carried, not
// consulted), light-dark() of the variants "light" and "dark", or nowhere.
struct LumoraDefaultColor {
    struct Variant {
        std::string name;
        bool operator==(const Variant&) const = default;
    };
    struct LightDark {
        bool operator==(const LightDark&) const = default;
    };
    struct Disabled {
        bool operator==(const Disabled&) const = default;
    };
    std::variant<Variant, LightDark, Disabled> value;

    static LumoraDefaultColor variant(std::string name) { return {Variant{std::move(name)}}; }
    static LumoraDefaultColor light() { return variant("light"); }
    static LumoraDefaultColor lightDark() { return {LightDark{}}; }
    static LumoraDefaultColor disabled() { return {Disabled{}}; }
    bool operator==(const LumoraDefaultColor&) const = default;
};

enum class LumoraColorsRendering { cssVars, none };
// "css-vars", "none"
const char* rawValue(LumoraColorsRendering rendering);
std::optional<LumoraColorsRendering> colorsRenderingFromRaw(std::string_view raw);

struct LumoraThemeVariantStyleError final : filekitcore::ErrorOf<LumoraThemeVariantStyleError> {
    enum class Kind { lightDarkRequiresLightAndDark };
    Kind kind = Kind::lightDarkRequiresLightAndDark;

    std::string describe() const override;
    bool operator==(const LumoraThemeVariantStyleError&) const = default;
};

// color, background-color, then font-style, font-weight and text-decoration from the flags (a font
// style of 0 or -1 gives none).
StyleDeclarations getTokenStyleObject(const TokenStyles& styles);

// Fails only with light-dark() when "light" or "dark" is missing, there are two variants or more
// and some variant has a colour.
std::expected<ThemedToken, LumoraThemeVariantStyleError> flatTokenVariants(
    const ThemedTokenWithVariants& token, const std::vector<std::string>& variantsOrder,
    const std::string& cssVariablePrefix, const LumoraDefaultColor& defaultColor, LumoraColorsRendering colorsRendering);

}  // namespace zorvik::lumoracore

template <>
struct std::hash<zorvik::lumoracore::LumoraColorsRendering> {
    std::size_t operator()(zorvik::lumoracore::LumoraColorsRendering r) const noexcept {
        return std::hash<int>{}(static_cast<int>(r));
    }
};
