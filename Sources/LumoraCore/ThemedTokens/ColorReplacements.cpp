#include "LumoraCore/ThemedTokens/ColorReplacements.h"

#include "LumoraCore/TextMate/Theme/LumoraTheme.h"

#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::lumoracore {

ColorReplacementMap resolveColorReplacements(const std::optional<std::string>& themeName,
                                             const ColorReplacementMap& themeReplacements,
                                             const ColorReplacementOverrides& overrides) {
    ColorReplacementMap result = themeReplacements;
    for (const auto& [key, option] : overrides)
        if (const std::string* colour = option.colorValue()) result.insert_or_assign(key, *colour);
    if (themeName) {
        const auto it = overrides.find(*themeName);
        if (it != overrides.end())
            if (const ColorReplacementMap* own = it->second.themeMap())
                for (const auto& [key, colour] : *own) result.insert_or_assign(key, colour);
    }
    return result;
}

ColorReplacementMap resolveColorReplacements(const LumoraResolvedTheme& theme, const ColorReplacementOverrides& overrides) {
    return resolveColorReplacements(theme.name, theme.colorReplacements, overrides);
}

ColorReplacementMap resolveColorReplacements(const LumoraTheme& theme, const ColorReplacementOverrides& overrides) {
    return resolveColorReplacements(theme.name, theme.colorReplacements.value_or(ColorReplacementMap{}), overrides);
}

ColorReplacementMap resolveColorReplacementsForThemeNamed(const std::string& themeName,
                                                          const ColorReplacementOverrides& overrides) {
    return resolveColorReplacements(themeName, ColorReplacementMap{}, overrides);
}

namespace {

std::optional<std::string> replaced(const std::optional<std::string>& colour, const ColorReplacementMap& replacements) {
    if (!colour || colour->empty() || replacements.empty()) return colour;
    const auto it = replacements.find(filekitcore::unicode::lowercased(*colour));
    if (it != replacements.end() && !it->second.empty()) return it->second;
    return colour;
}

}  // namespace

std::optional<std::string> applyColorReplacements(const std::optional<std::string>& colour,
                                                  const std::optional<ColorReplacementMap>& replacements) {
    if (!replacements) return colour;
    return replaced(colour, *replacements);
}

ThemeColorList applyColorReplacementsToColorMap(const ThemeColorList& colorMap, const ColorReplacementMap& replacements) {
    if (replacements.empty()) return colorMap;
    ThemeColorList out;
    out.reserve(colorMap.size());
    for (const auto& colour : colorMap) out.push_back(replaced(colour, replacements));
    return out;
}

}  // namespace zorvik::lumoracore
