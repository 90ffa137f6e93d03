#pragma once
// The compiled theme: theme rules parsed into one rule per selector, colours interned as small
// ids, and a trie over the dot-separated segments of scope names that answers the style of a
// scope path. Immutable once built but for its match cache, which locks itself.

#include "LumoraCore/TextMate/Model/EncodedTokenMetadata.h"
#include "LumoraCore/TextMate/Theme/LumoraTheme.h"
#include "LumoraCore/TextMate/Theme/ScopeStack.h"
#include "LumoraCore/TextMate/Theme/StyleAttributes.h"

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvik::lumoracore {

struct TextMateThemeError final : filekitcore::ErrorOf<TextMateThemeError> {
    enum class Kind { missingColorInColorMap };
    Kind kind = Kind::missingColorInColorMap;
    std::string color;  // upper-cased

    static TextMateThemeError missingColorInColorMap(std::string color) {
        TextMateThemeError e;
        e.color = std::move(color);
        return e;
    }
    // "Missing color in color map - " and the colour.
    std::string describe() const override;
    bool operator==(const TextMateThemeError&) const = default;
};

// One selector of one theme rule.
struct ParsedThemeRule {
    std::string scope;  // the innermost scope; empty for a rule without scope
    std::optional<std::vector<std::string>> parentScopes;  // nearest parent first
    int index = 0;  // position of the source rule in the theme's rule list
    FontStyle fontStyle = FontStyle::notSet;
    std::optional<std::string> foreground;  // as written, when valid
    std::optional<std::string> background;

    bool operator==(const ParsedThemeRule&) const = default;
};

std::vector<ParsedThemeRule> parseThemeSettings(const std::vector<LumoraThemeRule>& rules);
// The rules of settings; tokenColors is not read.
std::vector<ParsedThemeRule> parseTheme(const LumoraTheme* theme);
std::vector<ParsedThemeRule> parseTheme(const LumoraResolvedTheme& theme);
std::string fontStyleToString(FontStyle style);
// "#" and 3, 4, 6 or 8 hex digits.
bool isValidHexColor(std::string_view colour);

using ColorList = std::vector<std::optional<std::string>>;

class ColorMap {
public:
    // With a list: frozen, the list is the complete map by id. Without: ids from 1 as asked for.
    explicit ColorMap(const std::optional<ColorList>& colors = std::nullopt);

    // 0 for no colour; fails in a frozen map that lacks the (upper-cased) colour.
    std::expected<std::uint32_t, TextMateThemeError> getID(const std::optional<std::string>& colour);
    std::expected<std::uint32_t, TextMateThemeError> getId(const std::optional<std::string>& colour) {
        return getID(colour);
    }
    ColorList getColorMap() const { return idToColor_; }
    bool isFrozen() const { return isFrozen_; }

private:
    bool isFrozen_ = false;
    std::uint32_t lastColorID_ = 0;
    ColorList idToColor_;
    std::unordered_map<std::string, std::uint32_t> colorToID_;
};

class ThemeTrieElementRule {
public:
    ThemeTrieElementRule(int scopeDepth, std::vector<std::string> parentScopes, FontStyle fontStyle,
                         std::uint32_t foreground, std::uint32_t background)
        : scopeDepth(scopeDepth), parentScopes(std::move(parentScopes)), fontStyle(fontStyle), foreground(foreground),
          background(background) {}

    std::shared_ptr<ThemeTrieElementRule> clone() const { return std::make_shared<ThemeTrieElementRule>(*this); }
    static std::vector<std::shared_ptr<ThemeTrieElementRule>> cloneArray(
        const std::vector<std::shared_ptr<ThemeTrieElementRule>>& rules);

    // A rule set at a depth not below this one's takes it; set fields replace this rule's.
    void acceptOverwrite(int depth, FontStyle style, std::uint32_t fg, std::uint32_t bg);

    int scopeDepth;
    std::vector<std::string> parentScopes;
    FontStyle fontStyle;
    std::uint32_t foreground;
    std::uint32_t background;
};

using ThemeTrieElementRules = std::vector<std::shared_ptr<ThemeTrieElementRule>>;

class ThemeTrieElement {
public:
    ThemeTrieElement(std::shared_ptr<ThemeTrieElementRule> mainRule, ThemeTrieElementRules rulesWithParentScopes = {})
        : mainRule_(std::move(mainRule)), rulesWithParentScopes_(std::move(rulesWithParentScopes)) {}

    void insert(int scopeDepth, std::string_view scope, const std::optional<std::vector<std::string>>& parentScopes,
                FontStyle fontStyle, std::uint32_t foreground, std::uint32_t background);
    // The rules of the deepest element the scope reaches, most specific first.
    ThemeTrieElementRules match(std::string_view scope) const;

    const std::shared_ptr<ThemeTrieElementRule>& mainRule() const { return mainRule_; }
    const ThemeTrieElementRules& rulesWithParentScopes() const { return rulesWithParentScopes_; }

private:
    void insertHere(int scopeDepth, const std::optional<std::vector<std::string>>& parentScopes, FontStyle fontStyle,
                    std::uint32_t foreground, std::uint32_t background);

    std::shared_ptr<ThemeTrieElementRule> mainRule_;
    ThemeTrieElementRules rulesWithParentScopes_;
    std::unordered_map<std::string, std::unique_ptr<ThemeTrieElement>> children_;
};

class Theme {
public:
    using Result = std::expected<std::shared_ptr<const Theme>, TextMateThemeError>;

    static Result createFromRawTheme(const LumoraTheme* theme, const std::optional<ColorList>& colorMap = std::nullopt);
    static Result createFromRawTheme(const LumoraResolvedTheme& theme,
                                     const std::optional<ColorList>& colorMap = std::nullopt);
    static Result create(const LumoraResolvedTheme& theme, const std::optional<ColorList>& colorMap = std::nullopt) {
        return createFromRawTheme(theme, colorMap);
    }
    static Result createFromParsedTheme(const std::vector<ParsedThemeRule>& rules,
                                        const std::optional<ColorList>& colorMap = std::nullopt);

    Theme(ColorMap colorMap, StyleAttributes defaults, std::unique_ptr<ThemeTrieElement> root);
    Theme(const Theme&) = delete;
    Theme& operator=(const Theme&) = delete;

    // The style of the path's innermost scope in its context; the defaults for no path. Safe
    // from any thread.
    std::optional<StyleAttributes> match(const ScopeStack* path) const;
    std::optional<StyleAttributes> match(const ScopeStackPtr& path) const { return match(path.get()); }
    std::optional<StyleAttributes> themeMatch(const ScopeStackPtr& path) const { return match(path.get()); }
    const StyleAttributes& getDefaults() const { return defaults_; }
    ColorList getColorMap() const { return colorMap_.getColorMap(); }

private:
    ColorMap colorMap_;
    StyleAttributes defaults_;
    std::unique_ptr<ThemeTrieElement> root_;
    mutable std::mutex cacheLock_;
    mutable std::unordered_map<std::string, ThemeTrieElementRules> cachedRootMatches_;
};

// Code unit by code unit in UTF-16, a proper prefix first: -1, 0 or 1.
int compareJavaScriptStrings(std::string_view a, std::string_view b);

}  // namespace zorvik::lumoracore
