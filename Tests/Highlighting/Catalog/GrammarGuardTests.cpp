#include "Highlighting/Catalog/GrammarGuard.h"

#include "Highlighting/Catalog/CatalogPrinters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {
using zorvik::highlighting::GrammarGuardError;
using zorvik::lumoracore::GrammarDecodingError;
using zorvik::lumoracore::RawGrammar;
namespace GrammarGuard = zorvik::highlighting::GrammarGuard;
using nlohmann::json;


std::optional<GrammarGuardError> guardFailure(const std::string& text) {
    const auto decoded = GrammarGuard::decodeJSON(text);
    if (decoded) return std::nullopt;
    const auto* error = decoded.error().as<GrammarGuardError>();
    if (!error) return GrammarGuardError::scopeMismatch("not a guard error", decoded.error().describe());
    return *error;
}

// The rule checks alone, on a decoded grammar: deep rules nest the JSON text deeply too.
std::optional<GrammarGuardError> ruleFailure(const std::string& text) {
    const auto decoded = RawGrammar::decode(text);
    if (!decoded) return GrammarGuardError::scopeMismatch("decodable", decoded.error().describe());
    const auto checked = GrammarGuard::checkDecoded(*decoded);
    if (checked) return std::nullopt;
    return checked.error();
}

std::string grammarWith(const json& patterns) {
    return json{{"scopeName", "source.t"}, {"patterns", patterns}}.dump();
}

// A rule holding `levels` rules nested through "patterns", the last one a match.
json nestedRules(int levels) {
    json rule = {{"match", "x"}};
    for (int i = 1; i < levels; ++i) rule = {{"patterns", json::array({rule})}};
    return rule;
}

TEST(GrammarGuard, FileSizeIsCheckedFirstAndTheBoundaryDecodes) {
    const std::string start = R"({"scopeName":"source.t","patterns":[],"name":")";
    const std::string end = R"("})";
    std::string exact = start + std::string(2'097'152 - start.size() - end.size(), 'n') + end;
    ASSERT_EQ(exact.size(), 2'097'152u);
    const auto decoded = GrammarGuard::decodeJSON(exact);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(decoded->scopeName, "source.t");

    // One byte more, and nested too deeply as well: the size is reported.
    std::string over = std::string(200, '[') + exact.substr(200) + "x";
    EXPECT_EQ(guardFailure(over), GrammarGuardError::fileTooLarge(2'097'153));
}

TEST(GrammarGuard, BracketDepthCountsOnlyOutsideStrings) {
    const auto depth = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(GrammarGuard::checkJSONNesting(depth(128)));
    EXPECT_EQ(GrammarGuard::checkJSONNesting(depth(129)), std::unexpected(GrammarGuardError::jsonTooDeep()));

    struct Case {
        std::string text;
        bool passes;
    };
    const std::string deep(128, '[');
    const std::vector<Case> cases{
        // Brackets in a string, also behind an escaped quote, do not count.
        {deep + R"("[[\"[{{")" + std::string(128, ']'), true},
        // An escaped backslash before the quote ends the string: the next bracket counts.
        {deep + R"("a\\",[)", false},
        // An odd run of backslashes escapes the quote; the string goes on to the next one.
        {deep + R"("\\\"[",)" + std::string(128, ']'), true},
        {deep + R"("\\\"",[)", false},
        // Closing brackets may take the depth below zero; it counts up again from there.
        {std::string(5, ']') + std::string(133, '['), true},
        {std::string(5, ']') + std::string(134, '['), false},
        // An unterminated string ends the check without complaint.
        {deep + R"("[[[[)", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarGuard::checkJSONNesting(c.text).has_value(), c.passes) << c.text.substr(120);

    // decodeJSON runs the check before the decoder would see the text.
    EXPECT_EQ(guardFailure(R"({"scopeName":"s","patterns":)" + depth(129) + "}"), GrammarGuardError::jsonTooDeep());
}

TEST(GrammarGuard, RuleDepthLimitCountsCapturesOneLevelDown) {
    EXPECT_EQ(ruleFailure(grammarWith(json::array({nestedRules(64)}))), std::nullopt);
    EXPECT_EQ(ruleFailure(grammarWith(json::array({nestedRules(65)}))), GrammarGuardError::nestingTooDeep());

    // A rule at depth 63 whose capture sits at 64 passes; a pattern inside that capture does not.
    const auto withCapture = [](const json& capture) {
        json rule = {{"match", "(x)"}, {"captures", {{"1", capture}}}};
        for (int i = 1; i < 63; ++i) rule = {{"patterns", json::array({rule})}};
        return grammarWith(json::array({rule}));
    };
    EXPECT_EQ(ruleFailure(withCapture({{"name", "c"}})), std::nullopt);
    EXPECT_EQ(ruleFailure(withCapture({{"patterns", json::array({{{"match", "y"}}})}})),
              GrammarGuardError::nestingTooDeep());

    // Repository entries of a rule sit one level below it too.
    const json repositoryRule = {{"patterns", json::array()}, {"repository", {{"r", nestedRules(64)}}}};
    EXPECT_EQ(ruleFailure(grammarWith(json::array({repositoryRule}))), GrammarGuardError::nestingTooDeep());
}

TEST(GrammarGuard, PatternCountAndSizeLimits) {
    json rules = json::array();
    for (int i = 0; i < 2500; ++i) rules.push_back({{"begin", "a"}, {"end", "b"}});
    EXPECT_EQ(guardFailure(grammarWith(rules)), std::nullopt);
    rules.push_back({{"match", ""}});  // an empty text counts as a pattern
    EXPECT_EQ(guardFailure(grammarWith(rules)), GrammarGuardError::tooManyPatterns(5001));

    // The repository and the injections count as well.
    json many = json::object();
    for (int i = 0; i < 5001; ++i) many[std::to_string(i)] = {{"match", "x"}};
    EXPECT_EQ(guardFailure(json{{"scopeName", "s"}, {"patterns", json::array()}, {"repository", many}}.dump()),
              GrammarGuardError::tooManyPatterns(5001));
    EXPECT_EQ(guardFailure(json{{"scopeName", "s"}, {"patterns", json::array()}, {"injections", many}}.dump()),
              GrammarGuardError::tooManyPatterns(5001));

    EXPECT_EQ(guardFailure(grammarWith(json::array({{{"match", std::string(65'536, 'a')}}}))), std::nullopt);
    EXPECT_EQ(guardFailure(grammarWith(json::array({{{"begin", "a"}, {"while", std::string(65'537, 'a')}}}))),
              GrammarGuardError::patternTooLong(65'537));
    std::string accents;
    for (int i = 0; i < 30'000; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(guardFailure(grammarWith(json::array({{{"end", accents}}}))), std::nullopt);
    EXPECT_EQ(guardFailure(grammarWith(json::array({{{"end", accents + accents}}}))),
              GrammarGuardError::patternTooLong(120'000));
}

TEST(GrammarGuard, CaptureKeysAboveTheLimitAreRefusedAsWritten) {
    struct Case {
        const char* key;
        bool passes;
    };
    const std::vector<Case> cases{
        {"1000", true}, {"0999", true},  {" 7", true},     {"-5", true},     {"-12345", true}, {"name", true},
        {"-0", true},   {"1001", false}, {"+1001", false}, {"01001", false}, {"12345", false},
        {"99999999999999999999999", false},
    };
    for (const char* kind : {"captures", "beginCaptures", "endCaptures", "whileCaptures"}) {
        for (const Case& c : cases) {
            const json rule = {{"begin", "a"}, {"end", "b"}, {kind, {{c.key, {{"name", "n"}}}}}};
            const auto failure = guardFailure(grammarWith(json::array({rule})));
            if (c.passes)
                EXPECT_EQ(failure, std::nullopt) << kind << " " << c.key;
            else
                EXPECT_EQ(failure, GrammarGuardError::captureIndexTooLarge(c.key)) << kind << " " << c.key;
        }
    }
}

TEST(GrammarGuard, CaptureNumberReadsKeysAsParseIntAndClamps) {
    struct Case {
        std::string key;
        std::optional<int> number;
    };
    const std::vector<Case> cases{
        {"7", 7},           {"7abc", 7},        {"abc", std::nullopt}, {"", std::nullopt},     {" \t", std::nullopt},
        {" 7", 7},          {"\xC2\xA0" "7", 7}, {"\xE3\x80\x80" "7", 7}, {"\xEF\xBB\xBF" "3", 3}, {"+12", 12},
        {"-0", 0},          {"-000", 0},        {"-5", std::nullopt},  {"-12345", std::nullopt}, {"1000", 1000},
        {"0999", 999},      {"1001", 1001},     {"99999", 1001},       {"000000000000000000001", 1},
        {"99999999999999999999999", 1001},       {"+-1", std::nullopt}, {"\xFF" "1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(GrammarGuard::captureNumber(c.key), c.number) << "key: " << c.key;
}

TEST(GrammarGuard, ArrayIndexAcceptsOnlyCanonicalIndices) {
    struct Case {
        std::string key;
        std::optional<std::uint32_t> index;
    };
    const std::vector<Case> cases{
        {"0", 0u},           {"42", 42u},           {"4294967294", 4294967294u}, {"042", std::nullopt},
        {"+1", std::nullopt}, {"1.0", std::nullopt}, {" 1", std::nullopt},        {"", std::nullopt},
        {"4294967295", std::nullopt}, {"99999999999", std::nullopt}, {"-0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(GrammarGuard::arrayIndex(c.key), c.index) << "key: " << c.key;
}

TEST(GrammarGuard, DecoderErrorsPassThroughAndKeyOrderIsKept) {
    const auto broken = GrammarGuard::decodeJSON("{\"scopeName\": ");
    ASSERT_FALSE(broken);
    const auto* error = broken.error().as<GrammarDecodingError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, GrammarDecodingError::Kind::dataCorrupted);

    const auto missing = GrammarGuard::decodeJSON(R"({"patterns": []})");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<GrammarDecodingError>());

    const auto ordered = GrammarGuard::decodeJSON(
        R"({"scopeName":"s","patterns":[],"injections":{"z":{"patterns":[]},"a":{"patterns":[]}}})");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->injectionKeyOrder, (std::vector<std::string>{"z", "a"}));
}

}  // namespace ZORVIK_UNITY_ID
