#include "LumoraCore/ThemedTokens/VariantStyles.h"

#include <algorithm>

namespace zorvik::lumoracore {

const char* rawValue(LumoraColorsRendering rendering) {
    return rendering == LumoraColorsRendering::cssVars ? "css-vars" : "none";
}

std::optional<LumoraColorsRendering> colorsRenderingFromRaw(std::string_view raw) {
    if (raw == "css-vars") return LumoraColorsRendering::cssVars;
    if (raw == "none") return LumoraColorsRendering::none;
    return std::nullopt;
}

std::string LumoraThemeVariantStyleError::describe() const {
    return "When using `defaultColor: \"light-dark()\"`, you must provide both `light` and `dark` themes";
}

StyleDeclarations getTokenStyleObject(const TokenStyles& styles) {
    StyleDeclarations out;
    if (styles.color && !styles.color->empty()) out.emplace_back("color", *styles.color);
    if (styles.bgColor && !styles.bgColor->empty()) out.emplace_back("background-color", *styles.bgColor);
    if (styles.fontStyle && *styles.fontStyle != FontStyle::none && *styles.fontStyle != FontStyle::notSet) {
        const FontStyle f = *styles.fontStyle;
        if (f.contains(FontStyle::italic)) out.emplace_back("font-style", "italic");
        if (f.contains(FontStyle::bold)) out.emplace_back("font-weight", "bold");
        std::string decoration;
        if (f.contains(FontStyle::underline)) decoration = "underline";
        if (f.contains(FontStyle::strikethrough)) decoration += decoration.empty() ? "line-through" : " line-through";
        if (!decoration.empty()) out.emplace_back("text-decoration", std::move(decoration));
    }
    return out;
}

namespace {

const std::string* valueOf(const StyleDeclarations& declarations, const std::string& key) {
    for (const auto& [k, v] : declarations)
        if (k == key) return &v;
    return nullptr;
}

std::string valueOrInherit(const StyleDeclarations& declarations, const std::string& key) {
    const std::string* v = valueOf(declarations, key);
    return v ? *v : std::string("inherit");
}

std::string varKey(const std::string& prefix, const std::string& name, const std::string& key) {
    if (key == "color") return prefix + name;
    if (key == "background-color") return prefix + name + "-bg";
    return prefix + name + "-" + key;
}

}  // namespace

std::expected<ThemedToken, LumoraThemeVariantStyleError> flatTokenVariants(
    const ThemedTokenWithVariants& token, const std::vector<std::string>& variantsOrder,
    const std::string& cssVariablePrefix, const LumoraDefaultColor& defaultColor, LumoraColorsRendering colorsRendering) {
    std::vector<StyleDeclarations> styles;
    styles.reserve(variantsOrder.size());
    for (const std::string& name : variantsOrder) {
        const auto it = token.variants().find(name);
        styles.push_back(it == token.variants().end() ? StyleDeclarations{} : getTokenStyleObject(it->second));
    }
    std::vector<std::string> keys;
    for (const StyleDeclarations& s : styles)
        for (const auto& declaration : s)
            if (std::find(keys.begin(), keys.end(), declaration.first) == keys.end()) keys.push_back(declaration.first);

    const bool disabled = std::holds_alternative<LumoraDefaultColor::Disabled>(defaultColor.value);
    const bool lightDark = std::holds_alternative<LumoraDefaultColor::LightDark>(defaultColor.value);
    const bool cssVars = colorsRendering == LumoraColorsRendering::cssVars;
    TokenStyleMap map;
    for (std::size_t i = 0; i < variantsOrder.size(); ++i) {
        for (const std::string& key : keys) {
            std::string value = valueOrInherit(styles[i], key);
            const bool colourKey = key == "color" || key == "background-color";
            if (i == 0 && colourKey && !disabled) {
                if (lightDark && variantsOrder.size() >= 2) {
                    const auto light = std::find(variantsOrder.begin(), variantsOrder.end(), "light");
                    const auto dark = std::find(variantsOrder.begin(), variantsOrder.end(), "dark");
                    if (light == variantsOrder.end() || dark == variantsOrder.end())
                        return std::unexpected(LumoraThemeVariantStyleError{});
                    const std::size_t l = static_cast<std::size_t>(light - variantsOrder.begin());
                    const std::size_t d = static_cast<std::size_t>(dark - variantsOrder.begin());
                    map.insert_or_assign(key, "light-dark(" + valueOrInherit(styles[l], key) + ", " +
                                                  valueOrInherit(styles[d], key) + ")");
                    if (cssVars) map.insert_or_assign(varKey(cssVariablePrefix, variantsOrder[0], key), std::move(value));
                } else {
                    map.insert_or_assign(key, std::move(value));
                }
            } else if (cssVars) {
                map.insert_or_assign(varKey(cssVariablePrefix, variantsOrder[i], key), std::move(value));
            }
        }
    }
    ThemedToken out;
    out.content = token.content;
    out.offset = token.offset;
    out.explanation = token.explanation;
    out.htmlStyle = std::move(map);
    return out;
}

}  // namespace zorvik::lumoracore
