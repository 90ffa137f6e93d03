#include "Highlighting/Service/HighlightPrinting.h"
#include "Highlighting/Service/RoleTheme.h"

#include "Highlighting/Service/HighlightJob.h"

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Rules/TextMateOnigLibrary.h"
#include "LumoraCore/TextMate/Theme/ScopeStack.h"
#include "LumoraCore/TextMate/Theme/Theme.h"
#include "LumoraCore/TextMate/Tokenizer/TextMateRegistry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zorvik::highlighting;
using zorvik::lumoracore::ScopeStack;
using zorvik::lumoracore::TextMateRegistry;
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

// Scopes as a grammar makes them, through a registry over the role theme.
TEST(RoleTheme, ARegistryOverTheThemeGivesEachTokenTheRoleOfItsScopes) {
    const auto grammar = zorvik::lumoracore::RawGrammar::decode(R"json({
      "scopeName": "text.roles",
      "patterns": [
        {"match": "\\[link\\]", "name": "string.other.link.title.markdown"},
        {"match": "\"key\":", "name": "support.type.property-name.json"},
        {"begin": "\"", "end": "\"", "name": "string.quoted.double.shell", "patterns": [
          {"begin": "\\$\\(", "end": "\\)", "name": "meta.embedded.line.shell", "patterns": [
            {"match": "\\bif\\b", "name": "keyword.control.shell"}]}]},
        {"match": "\\b[A-Z][a-z]*Exception\\b", "name": "log.exceptiontype"},
        {"match": "\\bat [a-z.]+", "name": "log.exception"}
      ]})json");
    ASSERT_TRUE(grammar.has_value()) << grammar.error().describe();
    const auto theme = RoleTheme::makeTheme();
    ASSERT_TRUE(theme.has_value());
    const auto registry =
        TextMateRegistry::make(*theme, std::make_shared<zorvik::lumoracore::NativeTextMateOnigLibrary>());
    registry->addGrammar(*grammar, {});
    const auto tokenizer = registry->grammarForScopeName("text.roles");
    ASSERT_NE(tokenizer, nullptr);

    const std::string line = R"([link] "key": "a $(x if) b" IoException at x.y)";
    const auto tokens = tokenizer->tokenizeLine2(line, nullptr, zorvik::lumoracore::TokenizeGuard{});
    ASSERT_TRUE(tokens.has_value()) << zorvik::lumoracore::describe(tokens.error());
    std::vector<RoleRun> runs;
    HighlightJob::appendRuns(tokens->tokens, {line, 0, static_cast<std::int64_t>(line.size()), 0},
                             RoleTheme::roles(registry->getColorMap()), runs);
    using enum SyntaxRole;
    EXPECT_EQ(runs, (std::vector<RoleRun>{
                        {0, 6, link},        // [link]: a link, not a string
                        {7, 6, key},         // "key": a key, not a type
                        {14, 3, string},     // "a and the space
                        {21, 2, keyword},    // if, inside the embedded code that is plain
                        {24, 3, string},     // the space, b and the quote
                        {28, 11, error},     // IoException: its own rule, not log.exception's
                        {40, 6, string},     // at x.y
                    }));
}

}  // namespace ZORVIK_UNITY_ID
