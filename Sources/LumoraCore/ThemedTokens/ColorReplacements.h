#pragma once
// Theme colour replacements: the map that holds for one theme (its own map, then the flat
// overrides, then the override map filed under the theme's name), and applying such a map to one
// colour or to a whole colour map (colours by id, as the compiled theme lists them).

#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

struct LumoraTheme;
struct LumoraResolvedTheme;

// Colours by id; an id without a colour holds none.
using ThemeColorList = std::vector<std::optional<std::string>>;

// The resolver the others use: the base map, overwritten by every flat override, overwritten by
// the per-theme map filed under exactly the theme's name.
ColorReplacementMap resolveColorReplacements(const std::optional<std::string>& themeName,
                                             const ColorReplacementMap& themeReplacements,
                                             const ColorReplacementOverrides& overrides);

ColorReplacementMap resolveColorReplacements(const LumoraResolvedTheme& theme, const ColorReplacementOverrides& overrides);
ColorReplacementMap resolveColorReplacements(const LumoraTheme& theme, const ColorReplacementOverrides& overrides);
ColorReplacementMap resolveColorReplacementsForThemeNamed(const std::string& themeName,
                                                          const ColorReplacementOverrides& overrides);

// The replacement of the colour's lower-case form when the map has a non-empty one; otherwise
// the colour as passed.
std::optional<std::string> applyColorReplacements(const std::optional<std::string>& colour,
                                                  const std::optional<ColorReplacementMap>& replacements);
// Every entry replaced as above; absent entries stay absent.
ThemeColorList applyColorReplacementsToColorMap(const ThemeColorList& colorMap, const ColorReplacementMap& replacements);

}  // namespace zorvik::lumoracore
