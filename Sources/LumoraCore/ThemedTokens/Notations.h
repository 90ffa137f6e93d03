#pragma once
// Notation markers written into comments of highlighted code ("[!code ++]", "[!code hl:3]",
// "[!code focus]", "[!code error]", "[!code word:foo]"): they mark whole lines or highlight words,
// and are taken out of the code. Columns and offsets count UTF-16 code units.

#include "LumoraCore/ThemedTokens/NotationComments.h"
#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

inline constexpr std::array<LumoraLineNotation, 7> allLumoraLineNotations = {
    LumoraLineNotation::added,   LumoraLineNotation::removed, LumoraLineNotation::highlighted, LumoraLineNotation::focused,
    LumoraLineNotation::error,   LumoraLineNotation::warning, LumoraLineNotation::info};
const char* rawValue(LumoraLineNotation notation);
std::optional<LumoraLineNotation> lineNotationFromRaw(std::string_view raw);

enum class LumoraNotationKind { diff, highlight, focus, errorLevel, wordHighlight };
inline constexpr std::array<LumoraNotationKind, 5> allLumoraNotationKinds = {
    LumoraNotationKind::diff, LumoraNotationKind::highlight, LumoraNotationKind::focus, LumoraNotationKind::errorLevel,
    LumoraNotationKind::wordHighlight};
const char* rawValue(LumoraNotationKind kind);
std::optional<LumoraNotationKind> notationKindFromRaw(std::string_view raw);

// Highlighted columns [start, end) of one line of the result.
struct LumoraWordHighlight {
    std::int64_t line = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const LumoraWordHighlight&) const = default;
};

struct LumoraNotationResult {
    ThemedTokenLines tokens;
    std::vector<std::set<LumoraLineNotation>> lineNotations;  // one set per line
    std::vector<LumoraWordHighlight> wordHighlights;          // in line order, then column order

    // The lines' texts joined by line feeds, without one after the last line.
    std::string code() const;
    bool contains(LumoraLineNotation notation) const;
    bool operator==(const LumoraNotationResult&) const = default;
};

// Code without any "[!code" comes back unchanged. "jsx" and "tsx" also find comments between
// braces.
LumoraNotationResult applyLumoraNotations(const ThemedTokenLines& tokens, std::string_view language,
                                          const std::vector<LumoraNotationKind>& notations,
                                          LumoraNotationMatchAlgorithm matchAlgorithm);
inline LumoraNotationResult applyingNotations(const TokensResult& result, std::string_view language,
                                              const std::vector<LumoraNotationKind>& notations,
                                              LumoraNotationMatchAlgorithm matchAlgorithm) {
    return applyLumoraNotations(result.tokens, language, notations, matchAlgorithm);
}

}  // namespace zorvik::lumoracore

template <>
struct std::hash<zorvik::lumoracore::LumoraLineNotation> {
    std::size_t operator()(zorvik::lumoracore::LumoraLineNotation n) const noexcept {
        return std::hash<int>{}(static_cast<int>(n));
    }
};
template <>
struct std::hash<zorvik::lumoracore::LumoraNotationKind> {
    std::size_t operator()(zorvik::lumoracore::LumoraNotationKind k) const noexcept {
        return std::hash<int>{}(static_cast<int>(k));
    }
};
template <>
struct std::hash<zorvik::lumoracore::LumoraWordHighlight> {
    std::size_t operator()(const zorvik::lumoracore::LumoraWordHighlight& w) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(w.line);
        h = h * 31 + std::hash<std::int64_t>{}(w.start);
        return h * 31 + std::hash<std::int64_t>{}(w.end);
    }
};
