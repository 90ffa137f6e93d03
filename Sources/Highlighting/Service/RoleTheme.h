#pragma once
// The views colour text by syntax role, not by TextMate theme. To let the grammar engine decide a
// token's role with its usual selector rules, the role theme disguises every role as a colour:
// each of its rules gives a scope selector the foreground "#0100" + the role's raw value in two
// upper-case hex digits. After tokenising, the colour map turns each colour id back into a role.

#include "Highlighting/SyntaxRole.h"

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::lumoracore {
class Theme;
struct TextMateThemeError;
}  // namespace zorvik::lumoracore

namespace zorvik::highlighting {

struct RoleTheme {
    struct ScopeRole {
        std::string_view selector;
        SyntaxRole role;
    };

    // Which scopes stand for which role, in rule order. The engine picks the most specific
    // matching selector, so string.other.link is a link rather than a string.
    static constexpr std::array<ScopeRole, 47> scopeRoles{{
        {"meta.embedded", SyntaxRole::plain},
        {"comment", SyntaxRole::comment},
        {"keyword", SyntaxRole::keyword},
        {"storage", SyntaxRole::keyword},
        {"meta.preprocessor", SyntaxRole::keyword},
        {"string", SyntaxRole::string},
        {"markup.inline.raw", SyntaxRole::string},
        {"markup.fenced_code", SyntaxRole::string},
        {"constant.numeric", SyntaxRole::number},
        {"constant.language", SyntaxRole::constant},
        {"constant.character", SyntaxRole::constant},
        {"support.constant", SyntaxRole::constant},
        {"log.constant", SyntaxRole::constant},
        {"entity.name.type", SyntaxRole::type},
        {"entity.name.class", SyntaxRole::type},
        {"support.type", SyntaxRole::type},
        {"support.class", SyntaxRole::type},
        {"entity.name.function", SyntaxRole::function},
        {"support.function", SyntaxRole::function},
        {"entity.name.tag", SyntaxRole::key},
        {"support.type.property-name", SyntaxRole::key},
        {"entity.other.attribute-name", SyntaxRole::key},
        {"markup.heading", SyntaxRole::heading},
        {"entity.name.section", SyntaxRole::heading},
        {"markup.underline.link", SyntaxRole::link},
        {"string.other.link", SyntaxRole::link},
        {"invalid", SyntaxRole::error},
        {"log.error", SyntaxRole::error},
        {"log.warning", SyntaxRole::warning},
        {"log.info", SyntaxRole::info},
        {"log.debug", SyntaxRole::debug},
        {"log.verbose", SyntaxRole::debug},
        {"log.date", SyntaxRole::timestamp},
        {"log.time", SyntaxRole::timestamp},
        {"log.string", SyntaxRole::string},
        {"log.exception", SyntaxRole::string},
        {"log.exceptiontype", SyntaxRole::error},
        // Patches and other change lists: what was added, removed and changed, and the heads
        // that say which file and which lines.
        {"markup.inserted", SyntaxRole::function},
        {"markup.deleted", SyntaxRole::error},
        {"markup.changed", SyntaxRole::warning},
        {"meta.diff.header", SyntaxRole::heading},
        {"meta.diff.index", SyntaxRole::heading},
        {"meta.diff.range", SyntaxRole::info},
        // Families many grammars share that would otherwise stay plain.
        {"variable.language", SyntaxRole::keyword},
        {"entity.name.namespace", SyntaxRole::type},
        {"entity.other.inherited-class", SyntaxRole::type},
        {"markup.quote", SyntaxRole::comment},
    }};

    static constexpr std::string_view themeName = "zorvik-roles";
    // The theme's background, which stands for no role.
    static constexpr std::string_view backgroundColor = "#020000";

    // "#0100" and the role's raw value in two upper-case hex digits: #010000 for plain.
    static std::string color(SyntaxRole role);

    // The light theme "zorvik-roles": a default rule with the plain colour over the background,
    // then one rule per row of scopeRoles; normalised and compiled without a given colour map.
    // Fails only where compiling the theme fails.
    static std::expected<std::shared_ptr<const lumoracore::Theme>, lumoracore::TextMateThemeError> makeTheme();

    // One role per colour id of a compiled theme's colour map: the role a role colour names
    // (letter case ignored), plain for an absent colour, any other colour, or a number that names
    // no role. Never fails.
    static std::vector<SyntaxRole> roles(const std::vector<std::optional<std::string>>& colorMap);
};

}  // namespace zorvik::highlighting
