#include "BatchRename/PatternParser.h"
#include "BatchRename/RenameRule.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zorvik::batchrename {
namespace ZORVIK_UNITY_ID {

using T = PatternToken;
using Tokens = std::vector<PatternToken>;
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

TEST(PatternParser, ParsesPlaceholdersEscapesAndMalformedBrackets) {
    struct Case {
        std::string pattern;
        Tokens expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"[N]", {T::name()}},
        {"[n]", {T::name()}},
        {"[E]", {T::ext()}},
        {"[P]", {T::parent()}},
        {"[p]", {T::parent()}},
        {"[d]", {T::date()}},
        {"[t]", {T::time()}},
        {"[d:]", {T::date("")}},
        {"[d:yyyyMMdd]", {T::date("yyyyMMdd")}},
        {"[t:HH:mm]", {T::time("HH:mm")}},
        {"[N3]", {T::name(PatternRange{3, 3})}},
        {"[N2-5]", {T::name(PatternRange{2, 5})}},
        {"[N2-]", {T::name(PatternRange{2, std::nullopt})}},
        {"[N-3]", {T::name(PatternRange{-3, std::nullopt})}},
        {"[e0-9]", {T::ext(PatternRange{0, 9})}},
        {"[C]", {T::counter(std::nullopt, std::nullopt, std::nullopt)}},
        {"[C3]", {T::counter(std::nullopt, std::nullopt, 3)}},
        {"[C-2]", {T::counter(std::nullopt, std::nullopt, -2)}},
        {"[C1+2]", {T::counter(1, 2, std::nullopt)}},
        {"[c1+2:3]", {T::counter(1, 2, 3)}},
        {"[C-5+-1:+4]", {T::counter(-5, -1, 4)}},
        {"[C1++1]", {T::counter(1, 1, std::nullopt)}},
        {"[C-9223372036854775808]", {T::counter(std::nullopt, std::nullopt, int64Min)}},
        {"[C9223372036854775807+1]", {T::counter(int64Max, 1, std::nullopt)}},
        // Malformed placeholders keep their exact text.
        {"[C+1]", {T::unknown("[C+1]")}},
        {"[C3:]", {T::unknown("[C3:]")}},
        {"[C3:4]", {T::unknown("[C3:4]")}},
        {"[C1+]", {T::unknown("[C1+]")}},
        {"[C1+2:]", {T::unknown("[C1+2:]")}},
        {"[C1+2:3:4]", {T::unknown("[C1+2:3:4]")}},
        {"[C 3]", {T::unknown("[C 3]")}},
        {"[C9223372036854775808]", {T::unknown("[C9223372036854775808]")}},
        {"[N99999999999999999999]", {T::unknown("[N99999999999999999999]")}},
        {"[N+2]", {T::unknown("[N+2]")}},
        {"[N-]", {T::unknown("[N-]")}},
        {"[N1-2-3]", {T::unknown("[N1-2-3]")}},
        {"[N٣]", {T::unknown("[N٣]")}},
        {"[]", {T::unknown("[]")}},
        {"[X]", {T::unknown("[X]")}},
        {"[Px]", {T::unknown("[Px]")}},
        {"[dyyyy]", {T::unknown("[dyyyy]")}},
        {"[a[b]", {T::unknown("[a[b]")}},
        // Unclosed, escaped and stray brackets.
        {"[", {T::unknown("[")}},
        {"ab[N", {T::literal("ab"), T::unknown("[N")}},
        {"[N]x[C", {T::name(), T::literal("x"), T::unknown("[C")}},
        {"[[", {T::literal("[")}},
        {"]]", {T::literal("]")}},
        {"]", {T::literal("]")}},
        {"a]b", {T::literal("a]b")}},
        {"a[[[N]]]b", {T::literal("a["), T::name(), T::literal("]b")}},
        {"Foto_[C3]_[d:yyyy]", {T::literal("Foto_"), T::counter(std::nullopt, std::nullopt, 3), T::literal("_"),
                                T::date("yyyy")}},
        {"é[N]ß", {T::literal("é"), T::name(), T::literal("ß")}},
    };
    for (const Case& c : cases) EXPECT_EQ(PatternParser::parse(c.pattern), c.expected) << c.pattern;
}

TEST(CompiledRule, DefaultRuleAndTheChecksInOrder) {
    const RenameRule defaults;
    EXPECT_EQ(defaults, (RenameRule{"[N]", "[E]", 1, 1, 1, "", "", false, false, false, CaseMode::unchanged}));
    auto compiled = CompiledRule::compile(defaults);
    ASSERT_TRUE(compiled.has_value());
    EXPECT_FALSE(compiled->regex().has_value());

    struct Case {
        const char* what;
        RenameRule rule;
        std::optional<RuleError::Kind> error;  // none: compiles
        bool hasRegex = false;
    };
    const auto rule = [](auto edit) {
        RenameRule r;
        edit(r);
        return r;
    };
    const std::vector<Case> cases = {
        {"rule step 0 without counter", rule([](RenameRule& r) { r.counterStep = 0; }), RuleError::Kind::counterStepIsZero},
        {"written step 0", rule([](RenameRule& r) { r.namePattern = "[N]_[C1+0]"; }), RuleError::Kind::counterStepIsZero},
        {"written step 0 in extension", rule([](RenameRule& r) { r.extensionPattern = "[C5+0:2]"; }),
         RuleError::Kind::counterStepIsZero},
        {"start 0 step 5", rule([](RenameRule& r) { r.namePattern = "[C0+5]"; }), std::nullopt},
        {"digits -2", rule([](RenameRule& r) { r.namePattern = "[C-2]"; }), std::nullopt},
        {"zero step wins over a bad expression", rule([](RenameRule& r) {
             r.counterStep = 0;
             r.search = "(";
             r.searchIsRegex = true;
         }),
         RuleError::Kind::counterStepIsZero},
        {"empty expression", rule([](RenameRule& r) { r.searchIsRegex = true; }), std::nullopt},
        {"open group", rule([](RenameRule& r) {
             r.search = "(a";
             r.searchIsRegex = true;
         }),
         RuleError::Kind::invalidRegex},
        {"open group as literal", rule([](RenameRule& r) { r.search = "(a"; }), std::nullopt},
        {"expression", rule([](RenameRule& r) {
             r.search = "(\\d+)";
             r.searchIsRegex = true;
         }),
         std::nullopt, true},
        {"unknown placeholders compile", rule([](RenameRule& r) { r.namePattern = "[X][[]"; }), std::nullopt},
    };
    for (const Case& c : cases) {
        auto result = CompiledRule::compile(c.rule);
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.what;
            EXPECT_EQ(result.error().kind, *c.error) << c.what;
        } else {
            ASSERT_TRUE(result.has_value()) << c.what;
            EXPECT_EQ(result->rule(), c.rule) << c.what;
            EXPECT_EQ(result->regex().has_value(), c.hasRegex) << c.what;
        }
    }

    // The engine's own name of the failure and where it found it.
    RenameRule bad;
    bad.search = "ab(c";
    bad.searchIsRegex = true;
    auto failed = CompiledRule::compile(bad);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().description, "U_REGEX_MISMATCHED_PAREN");
    EXPECT_GE(failed.error().offset, 0);
}

TEST(CompiledRule, ExpressionIgnoresCaseUnlessCaseSensitive) {
    RenameRule rule;
    rule.search = "img";
    rule.searchIsRegex = true;
    EXPECT_TRUE(CompiledRule::compile(rule)->regex()->findsMatch("IMG_1").value());
    rule.searchCaseSensitive = true;
    EXPECT_FALSE(CompiledRule::compile(rule)->regex()->findsMatch("IMG_1").value());
}

RenameRule unusualRule() {
    return RenameRule{"[d:yyyy] [N2-]", "", -7, -2, 70, "ä(\\d)", "$1$$", true, true, true, CaseMode::eachWordUpper};
}

TEST(RenamePresets, ListRoundTripKeepsOrderAndEveryField) {
    const std::vector<RenamePreset> presets = {{"Zweiter", unusualRule()}, {"__last", RenameRule{}}, {"Ämter", unusualRule()}};
    const auto text = encodePresetList(presets);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(decodePresetList(*text), presets);
    for (CaseMode mode : {CaseMode::unchanged, CaseMode::lower, CaseMode::upper, CaseMode::firstUpper,
                          CaseMode::eachWordUpper}) {
        RenameRule rule;
        rule.caseMode = mode;
        EXPECT_EQ(decodeRule(encodeRule(rule)), rule) << caseModeName(mode);
    }
    EXPECT_EQ(decodePresetList("[]"), std::vector<RenamePreset>{});
    // JSON cannot hold bytes that are not UTF-8: such a list is not encoded.
    EXPECT_FALSE(encodePresetList({{"a\xFF", RenameRule{}}}).has_value());
}

TEST(RenamePresets, StrictReadingEmptiesTheWholeStoredList) {
    const nlohmann::json good = encodePreset({"Gut", unusualRule()});
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> edit;  // applied to the second preset's object
        bool reads;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](nlohmann::json&) {}, true},
        {"extra member", [](nlohmann::json& p) { p["rule"]["colour"] = "blau"; p["note"] = 1; }, true},
        {"whole float", [](nlohmann::json& p) { p["rule"]["counterStart"] = 3.0; }, true},
        {"smallest integer", [](nlohmann::json& p) { p["rule"]["counterStart"] = int64Min; }, true},
        {"largest integer", [](nlohmann::json& p) { p["rule"]["counterStep"] = int64Max; }, true},
        {"missing searchIncludesExtension", [](nlohmann::json& p) { p["rule"].erase("searchIncludesExtension"); }, false},
        {"unknown case mode", [](nlohmann::json& p) { p["rule"]["caseMode"] = "Upper"; }, false},
        {"case mode not a string", [](nlohmann::json& p) { p["rule"]["caseMode"] = 2; }, false},
        {"integer as string", [](nlohmann::json& p) { p["rule"]["counterStart"] = "1"; }, false},
        {"fraction", [](nlohmann::json& p) { p["rule"]["counterDigits"] = 1.5; }, false},
        {"beyond 64 bits", [](nlohmann::json& p) { p["rule"]["counterStart"] = 9223372036854775808ULL; }, false},
        {"float beyond 64 bits", [](nlohmann::json& p) { p["rule"]["counterStep"] = 1e30; }, false},
        {"flag as number", [](nlohmann::json& p) { p["rule"]["searchIsRegex"] = 0; }, false},
        {"pattern null", [](nlohmann::json& p) { p["rule"]["namePattern"] = nullptr; }, false},
        {"no name", [](nlohmann::json& p) { p.erase("name"); }, false},
        {"no rule", [](nlohmann::json& p) { p.erase("rule"); }, false},
        {"rule not an object", [](nlohmann::json& p) { p["rule"] = nlohmann::json::array(); }, false},
        {"preset not an object", [](nlohmann::json& p) { p = "Gut"; }, false},
    };
    for (const Case& c : cases) {
        nlohmann::json second = good;
        c.edit(second);
        const std::string text = nlohmann::json::array({good, second}).dump();
        EXPECT_EQ(decodePresetList(text).size(), c.reads ? 2u : 0u) << c.what;
    }
    EXPECT_TRUE(decodePresetList("").empty());
    EXPECT_TRUE(decodePresetList("{\"name\": \"x\"}").empty());
    EXPECT_TRUE(decodePresetList("[").empty());
    auto missing = decodeRule(nlohmann::json::object());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, filekitcore::DecodingError::Kind::keyNotFound);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::batchrename
