#include "LumoraCore/TextMate/Theme/Theme.h"

#include "LumoraCore/Text/UTF16Order.h"
#include "LumoraCore/Text/UTF8Scalars.h"

#include <algorithm>

namespace zorvik::lumoracore {

namespace {

std::string upperCased(std::string_view colour) {
    std::string out(colour);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Every piece between single separators, empty pieces kept.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

int compareParentScopes(const std::optional<std::vector<std::string>>& a,
                        const std::optional<std::vector<std::string>>& b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    if (a->size() != b->size()) return a->size() < b->size() ? -1 : 1;
    for (std::size_t i = 0; i < a->size(); ++i)
        if (const int c = compareJavaScriptStrings((*a)[i], (*b)[i]); c != 0) return c;
    return 0;
}

// A scope name matches a pattern equal to it or naming one of its dot-separated prefixes.
bool matchesScope(std::string_view scope, std::string_view pattern) {
    return scope.starts_with(pattern) && (scope.size() == pattern.size() || scope[pattern.size()] == '.');
}

bool parentScopesMatch(const ScopeStack* path, const std::vector<std::string>& parentScopes) {
    const ScopeStack* ancestor = path->parent().get();
    for (std::size_t i = 0; i < parentScopes.size(); ++i) {
        std::string_view pattern = parentScopes[i];
        bool child = false;
        if (pattern == ">") {
            if (i + 1 == parentScopes.size()) return false;
            pattern = parentScopes[++i];
            child = true;
        }
        while (ancestor && !matchesScope(ancestor->scopeName(), pattern)) {
            if (child) return false;
            ancestor = ancestor->parent().get();
        }
        if (!ancestor) return false;
        ancestor = ancestor->parent().get();
    }
    return true;
}

// Negative when a is more specific than b.
int compareSpecificity(const ThemeTrieElementRule& a, const ThemeTrieElementRule& b) {
    if (a.scopeDepth != b.scopeDepth) return b.scopeDepth - a.scopeDepth;
    std::size_t i = 0;
    std::size_t j = 0;
    while (true) {
        if (i < a.parentScopes.size() && a.parentScopes[i] == ">") ++i;
        if (j < b.parentScopes.size() && b.parentScopes[j] == ">") ++j;
        if (i >= a.parentScopes.size() || j >= b.parentScopes.size()) break;
        const auto la = text::utf16Length(a.parentScopes[i]);
        const auto lb = text::utf16Length(b.parentScopes[j]);
        if (la != lb) return la > lb ? -1 : 1;
        ++i;
        ++j;
    }
    const auto na = a.parentScopes.size();
    const auto nb = b.parentScopes.size();
    return na == nb ? 0 : (na > nb ? -1 : 1);
}

}  // namespace

std::string TextMateThemeError::describe() const { return "Missing color in color map - " + color; }

int compareJavaScriptStrings(std::string_view a, std::string_view b) {
    const int c = text::compareUTF16(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isValidHexColor(std::string_view colour) {
    const std::size_t n = colour.size();
    if (n != 4 && n != 5 && n != 7 && n != 9) return false;
    if (colour[0] != '#') return false;
    return std::all_of(colour.begin() + 1, colour.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

std::string fontStyleToString(FontStyle style) { return style.description(); }

std::vector<ParsedThemeRule> parseThemeSettings(const std::vector<LumoraThemeRule>& rules) {
    std::vector<ParsedThemeRule> parsed;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const LumoraThemeRule& rule = rules[i];
        if (!rule.settings) continue;
        std::vector<std::string> selectors;
        if (!rule.scope) {
            selectors.emplace_back();
        } else if (const std::string* text = rule.scope->string()) {
            std::string_view s = *text;
            while (!s.empty() && s.front() == ',') s.remove_prefix(1);
            while (!s.empty() && s.back() == ',') s.remove_suffix(1);
            selectors = split(s, ',');
        } else {
            selectors = std::get<std::vector<std::string>>(rule.scope->value);
        }
        if (selectors.empty()) continue;

        FontStyle fontStyle = FontStyle::notSet;
        if (rule.settings->fontStyle) {
            fontStyle = FontStyle::none;
            for (const std::string& word : split(*rule.settings->fontStyle, ' ')) {
                if (word == "italic") fontStyle.insert(FontStyle::italic);
                else if (word == "bold") fontStyle.insert(FontStyle::bold);
                else if (word == "underline") fontStyle.insert(FontStyle::underline);
                else if (word == "strikethrough") fontStyle.insert(FontStyle::strikethrough);
            }
        }
        const auto valid = [](const std::optional<std::string>& colour) -> std::optional<std::string> {
            if (colour && isValidHexColor(*colour)) return colour;
            return std::nullopt;
        };
        const std::optional<std::string> foreground = valid(rule.settings->foreground);
        const std::optional<std::string> background = valid(rule.settings->background);

        for (const std::string& selector : selectors) {
            std::vector<std::string> segments = split(trimmed(selector), ' ');
            ParsedThemeRule out;
            out.scope = segments.back();
            if (segments.size() > 1) out.parentScopes = std::vector<std::string>(segments.rbegin() + 1, segments.rend());
            out.index = static_cast<int>(i);
            out.fontStyle = fontStyle;
            out.foreground = foreground;
            out.background = background;
            parsed.push_back(std::move(out));
        }
    }
    return parsed;
}

std::vector<ParsedThemeRule> parseTheme(const LumoraTheme* theme) {
    if (!theme || !theme->settings) return {};
    return parseThemeSettings(*theme->settings);
}

std::vector<ParsedThemeRule> parseTheme(const LumoraResolvedTheme& theme) { return parseThemeSettings(theme.settings); }

ColorMap::ColorMap(const std::optional<ColorList>& colors) {
    if (!colors) return;
    isFrozen_ = true;
    idToColor_ = *colors;
    for (std::size_t p = 0; p < idToColor_.size(); ++p)
        if (idToColor_[p]) colorToID_[*idToColor_[p]] = static_cast<std::uint32_t>(p);
}

std::expected<std::uint32_t, TextMateThemeError> ColorMap::getID(const std::optional<std::string>& colour) {
    if (!colour) return 0;
    std::string upper = upperCased(*colour);
    if (const auto it = colorToID_.find(upper); it != colorToID_.end() && it->second != 0) return it->second;
    if (isFrozen_) return std::unexpected(TextMateThemeError::missingColorInColorMap(std::move(upper)));
    const std::uint32_t id = ++lastColorID_;
    colorToID_[upper] = id;
    if (idToColor_.size() <= id) idToColor_.resize(id + 1);
    idToColor_[id] = std::move(upper);
    return id;
}

ThemeTrieElementRules ThemeTrieElementRule::cloneArray(const ThemeTrieElementRules& rules) {
    ThemeTrieElementRules out;
    out.reserve(rules.size());
    for (const auto& rule : rules) out.push_back(rule->clone());
    return out;
}

void ThemeTrieElementRule::acceptOverwrite(int depth, FontStyle style, std::uint32_t fg, std::uint32_t bg) {
    if (scopeDepth <= depth) scopeDepth = depth;
    if (style != FontStyle::notSet) fontStyle = style;
    if (fg != 0) foreground = fg;
    if (bg != 0) background = bg;
}

void ThemeTrieElement::insert(int scopeDepth, std::string_view scope,
                              const std::optional<std::vector<std::string>>& parentScopes, FontStyle fontStyle,
                              std::uint32_t foreground, std::uint32_t background) {
    ThemeTrieElement* element = this;
    while (!scope.empty()) {
        const std::size_t dot = scope.find('.');
        const std::string head(scope.substr(0, dot));
        scope = dot == std::string_view::npos ? std::string_view() : scope.substr(dot + 1);
        auto& child = element->children_[head];
        if (!child)
            child = std::make_unique<ThemeTrieElement>(element->mainRule_->clone(),
                                                       ThemeTrieElementRule::cloneArray(element->rulesWithParentScopes_));
        element = child.get();
        ++scopeDepth;
    }
    element->insertHere(scopeDepth, parentScopes, fontStyle, foreground, background);
}

void ThemeTrieElement::insertHere(int scopeDepth, const std::optional<std::vector<std::string>>& parentScopes,
                                  FontStyle fontStyle, std::uint32_t foreground, std::uint32_t background) {
    if (!parentScopes) {
        mainRule_->acceptOverwrite(scopeDepth, fontStyle, foreground, background);
        return;
    }
    for (const auto& rule : rulesWithParentScopes_) {
        if (rule->parentScopes == *parentScopes) {
            rule->acceptOverwrite(scopeDepth, fontStyle, foreground, background);
            return;
        }
    }
    rulesWithParentScopes_.push_back(std::make_shared<ThemeTrieElementRule>(
        scopeDepth, *parentScopes, fontStyle == FontStyle::notSet ? mainRule_->fontStyle : fontStyle,
        foreground == 0 ? mainRule_->foreground : foreground, background == 0 ? mainRule_->background : background));
}

ThemeTrieElementRules ThemeTrieElement::match(std::string_view scope) const {
    const ThemeTrieElement* element = this;
    while (!scope.empty()) {
        const std::size_t dot = scope.find('.');
        const auto child = element->children_.find(std::string(scope.substr(0, dot)));
        if (child == element->children_.end()) break;
        element = child->second.get();
        scope = dot == std::string_view::npos ? std::string_view() : scope.substr(dot + 1);
    }
    ThemeTrieElementRules rules;
    rules.reserve(element->rulesWithParentScopes_.size() + 1);
    rules.push_back(element->mainRule_);
    rules.insert(rules.end(), element->rulesWithParentScopes_.begin(), element->rulesWithParentScopes_.end());
    std::stable_sort(rules.begin(), rules.end(),
                     [](const auto& a, const auto& b) { return compareSpecificity(*a, *b) < 0; });
    return rules;
}

Theme::Theme(ColorMap colorMap, StyleAttributes defaults, std::unique_ptr<ThemeTrieElement> root)
    : colorMap_(std::move(colorMap)), defaults_(defaults), root_(std::move(root)) {}

Theme::Result Theme::createFromRawTheme(const LumoraTheme* theme, const std::optional<ColorList>& colorMap) {
    return createFromParsedTheme(parseTheme(theme), colorMap);
}

Theme::Result Theme::createFromRawTheme(const LumoraResolvedTheme& theme, const std::optional<ColorList>& colorMap) {
    return createFromParsedTheme(parseTheme(theme), colorMap);
}

Theme::Result Theme::createFromParsedTheme(const std::vector<ParsedThemeRule>& parsed,
                                           const std::optional<ColorList>& colorList) {
    std::vector<ParsedThemeRule> rules = parsed;
    std::stable_sort(rules.begin(), rules.end(), [](const ParsedThemeRule& a, const ParsedThemeRule& b) {
        if (const int c = compareJavaScriptStrings(a.scope, b.scope); c != 0) return c < 0;
        if (const int c = compareParentScopes(a.parentScopes, b.parentScopes); c != 0) return c < 0;
        return a.index < b.index;
    });

    FontStyle defaultFontStyle = FontStyle::none;
    std::string defaultForeground = "#000000";
    std::string defaultBackground = "#ffffff";
    std::size_t first = 0;
    while (first < rules.size() && rules[first].scope.empty()) {
        const ParsedThemeRule& rule = rules[first++];
        if (rule.fontStyle != FontStyle::notSet) defaultFontStyle = rule.fontStyle;
        if (rule.foreground) defaultForeground = *rule.foreground;
        if (rule.background) defaultBackground = *rule.background;
    }

    ColorMap colorMap(colorList);
    const auto foregroundID = colorMap.getID(defaultForeground);
    if (!foregroundID) return std::unexpected(foregroundID.error());
    const auto backgroundID = colorMap.getID(defaultBackground);
    if (!backgroundID) return std::unexpected(backgroundID.error());
    const StyleAttributes defaults{defaultFontStyle, *foregroundID, *backgroundID};

    auto root = std::make_unique<ThemeTrieElement>(
        std::make_shared<ThemeTrieElementRule>(0, std::vector<std::string>{}, FontStyle::notSet, 0, 0));
    for (std::size_t i = first; i < rules.size(); ++i) {
        const ParsedThemeRule& rule = rules[i];
        const auto fg = colorMap.getID(rule.foreground);
        if (!fg) return std::unexpected(fg.error());
        const auto bg = colorMap.getID(rule.background);
        if (!bg) return std::unexpected(bg.error());
        root->insert(0, rule.scope, rule.parentScopes, rule.fontStyle, *fg, *bg);
    }
    return std::make_shared<const Theme>(std::move(colorMap), defaults, std::move(root));
}

std::optional<StyleAttributes> Theme::match(const ScopeStack* path) const {
    if (!path) return defaults_;
    // Entries are never changed or removed once stored, and the map's nodes stay where they are
    // when it grows, so the list can be read after the lock is let go.
    const ThemeTrieElementRules* rules = nullptr;
    {
        std::lock_guard lock(cacheLock_);
        auto it = cachedRootMatches_.find(path->scopeName());
        if (it == cachedRootMatches_.end())
            it = cachedRootMatches_.emplace(path->scopeName(), root_->match(path->scopeName())).first;
        rules = &it->second;
    }
    for (const auto& rule : *rules) {
        if (rule->parentScopes.empty() || parentScopesMatch(path, rule->parentScopes))
            return StyleAttributes{rule->fontStyle, rule->foreground, rule->background};
    }
    return std::nullopt;
}

std::expected<std::shared_ptr<const Theme>, TextMateThemeError> LumoraResolvedTheme::compile(
    const std::optional<std::vector<std::optional<std::string>>>& colorMap) const {
    return Theme::createFromRawTheme(*this, colorMap);
}

}  // namespace zorvik::lumoracore
