#include "Highlighting/Service/RoleTheme.h"

#include "LumoraCore/TextMate/Theme/ScopeStack.h"
#include "LumoraCore/TextMate/Theme/Theme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zorvik::highlighting;
using zorvik::lumoracore::ScopeStack;
using zorvik::lumoracore::Theme;

namespace ZORVIK_UNITY_ID {

TEST(RoleTheme, ColorMapsTurnIntoRolesAndAnythingElseIsPlain) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> colors;
        std::vector<SyntaxRole> roles;
    };
    using enum SyntaxRole;
    const std::vector<Case> cases{
        {"absent, plain, background, string",
         {std::nullopt, "#010000", "#020000", "#010003"},
         {plain, plain, plain, string}},
        {"letter case ignored", {"#01000b", "#01000B", "#01000f"}, {error, error, timestamp}},
        {"number without a role", {"#010010", "#0100FF"}, {plain, plain}},
        {"not hexadecimal", {"#01000G", "#0100 3", "#0100+3"}, {plain, plain, plain}},
        {"wrong length", {"#0100030", "#01003", "#0100", ""}, {plain, plain, plain, plain}},
        {"other colours", {"#FFFFFF", "#020003", "#110003", "#333333"}, {plain, plain, plain, plain}},
        {"empty map", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoleTheme::roles(c.colors), c.roles);
    }
}

TEST(RoleTheme, EveryRoleColorLeadsBackToItsRole) {
    for (const SyntaxRole role : allSyntaxRoles) {
        SCOPED_TRACE(std::string(syntaxRoleName(role)));
        const std::string colour = RoleTheme::color(role);
        EXPECT_EQ(colour.size(), 7u);
        EXPECT_EQ(RoleTheme::roles({colour}), std::vector<SyntaxRole>{role});
    }
    EXPECT_EQ(RoleTheme::color(SyntaxRole::error), "#01000B");
    EXPECT_EQ(RoleTheme::color(SyntaxRole::timestamp), "#01000F");
}

// The role the compiled theme gives the innermost scope of a path (outermost first).
SyntaxRole roleOf(const Theme& theme, const std::vector<std::string>& scopes) {
    const auto style = theme.match(ScopeStack::from(scopes));
    if (!style) return SyntaxRole::plain;
    const auto roles = RoleTheme::roles(theme.getColorMap());
    return style->foregroundID < roles.size() ? roles[style->foregroundID] : SyntaxRole::plain;
}

TEST(RoleTheme, TheCompiledThemeGivesTheMostSpecificSelectorsRole) {
    const auto made = RoleTheme::makeTheme();
    ASSERT_TRUE(made.has_value()) << made.error().describe();
    const Theme& theme = **made;

    // Its defaults are the plain colour over a background that names no role.
    const auto colours = theme.getColorMap();
    ASSERT_LT(theme.getDefaults().foregroundID, colours.size());
    ASSERT_LT(theme.getDefaults().backgroundID, colours.size());
    EXPECT_EQ(colours[theme.getDefaults().foregroundID], "#010000");
    EXPECT_EQ(colours[theme.getDefaults().backgroundID], "#020000");

    struct Case {
        std::vector<std::string> scopes;
        SyntaxRole role;
    };
    using enum SyntaxRole;
    const std::vector<Case> cases{
        {{"source.cpp"}, plain},
        {{"source.cpp", "comment.line.double-slash.cpp"}, comment},
        {{"source.cpp", "storage.type.cpp"}, keyword},
        {{"source.cpp", "string.quoted.double.cpp"}, string},
        {{"text.html.markdown", "string.other.link.title.markdown"}, link},
        {{"source.json", "support.type.property-name.json"}, key},
        {{"source.css", "support.type.vendored.css"}, type},
        {{"source.shell", "string.quoted.double.shell", "meta.embedded.line.shell"}, plain},
        {{"source.shell", "string.quoted.double.shell", "meta.embedded.line.shell", "keyword.operator.shell"},
         keyword},
        {{"text.log", "log.exception"}, string},
        {{"text.log", "log.exceptiontype"}, error},
        {{"text.log", "log.date"}, timestamp},
        {{"source.cpp", "invalid.illegal.cpp"}, error},
        {{"source.cpp", "constant.numeric.decimal.cpp"}, number},
        {{"source.cpp", "constant.language.true.cpp"}, constant},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& scope : c.scopes) trace += scope + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(roleOf(theme, c.scopes), c.role);
    }
}

}  // namespace ZORVIK_UNITY_ID
