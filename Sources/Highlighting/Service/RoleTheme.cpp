#include "Highlighting/Service/RoleTheme.h"

#include "LumoraCore/TextMate/Theme/LumoraTheme.h"
#include "LumoraCore/TextMate/Theme/Theme.h"

namespace zorvik::highlighting {

namespace {

constexpr std::string_view rolePrefix = "#0100";

constexpr std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return std::nullopt;
}

constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

SyntaxRole roleOfColor(const std::optional<std::string>& colour) {
    if (!colour || colour->size() != rolePrefix.size() + 2) return SyntaxRole::plain;
    const std::string_view text = *colour;
    if (!equalsIgnoringASCIICase(text.substr(0, rolePrefix.size()), rolePrefix)) return SyntaxRole::plain;
    const auto high = hexDigit(text[rolePrefix.size()]);
    const auto low = hexDigit(text[rolePrefix.size() + 1]);
    if (!high || !low) return SyntaxRole::plain;
    return syntaxRoleFromRawValue(static_cast<std::uint8_t>(*high * 16 + *low)).value_or(SyntaxRole::plain);
}

}  // namespace

std::string RoleTheme::color(SyntaxRole role) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const unsigned raw = syntaxRoleRawValue(role);
    std::string text(rolePrefix);
    text += digits[raw / 16];
    text += digits[raw % 16];
    return text;
}

std::expected<std::shared_ptr<const lumoracore::Theme>, lumoracore::TextMateThemeError> RoleTheme::makeTheme() {
    using lumoracore::LumoraThemeRule;
    using lumoracore::LumoraThemeTokenSettings;

    std::vector<LumoraThemeRule> rules;
    rules.reserve(scopeRoles.size() + 1);
    rules.push_back(LumoraThemeRule{std::nullopt, std::nullopt,
                                    LumoraThemeTokenSettings{std::nullopt, color(SyntaxRole::plain),
                                                             std::string(backgroundColor)}});
    for (const ScopeRole& row : scopeRoles)
        rules.push_back(LumoraThemeRule{std::nullopt, lumoracore::LumoraThemeScope(std::string(row.selector)),
                                        LumoraThemeTokenSettings{std::nullopt, color(row.role), std::nullopt}});

    lumoracore::LumoraTheme theme;
    theme.name = std::string(themeName);
    theme.type = lumoracore::LumoraThemeType::light();
    theme.settings = std::move(rules);
    return lumoracore::normalizeTheme(theme).compile();
}

std::vector<SyntaxRole> RoleTheme::roles(const std::vector<std::optional<std::string>>& colorMap) {
    std::vector<SyntaxRole> result;
    result.reserve(colorMap.size());
    for (const auto& colour : colorMap) result.push_back(roleOfColor(colour));
    return result;
}

}  // namespace zorvik::highlighting
