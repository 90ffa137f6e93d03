#pragma once
// Ranks the palette's items against the typed query and marks the matched parts of each title.
// Matching works on folded bytes (case, diacritics and width do not count): commands, settings
// and server places against their title with their search terms as a fallback, visited folders
// against their whole path with the words in order, abbreviations allowed within one component.
// Pure functions; nothing survives a call. No Qt.

#include "PaneUI/Palette/PaletteItem.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::paneui::PaletteMatcher {

inline constexpr std::size_t maxResults = 50;       // for a query with words
inline constexpr std::size_t emptyQueryLimit = 8;   // folders listed for a query without words
inline constexpr std::size_t maxFolderWords = 6;    // query words used against a folder

// The matches in display order. `folderStrength` maps a folder's id to how strongly it was
// visited (larger first; NaN counts as 0) and is called for folder items only.
std::vector<PaletteMatch> rank(std::string_view query, const std::vector<PaletteItem>& items,
                               const std::function<double(const std::string&)>& folderStrength);

// The folded form the matcher compares: ASCII letters lowered in one pass, other text folded
// case-, diacritic- and width-insensitively; bytes that are not UTF-8 stay as they are.
std::string foldedBytes(std::string_view text);

}  // namespace zorvik::paneui::PaletteMatcher
