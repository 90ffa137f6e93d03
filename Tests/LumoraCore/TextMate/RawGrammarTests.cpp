#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"
#include "LumoraCore/TextMate/Model/LanguageRegistration.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;
using nlohmann::json;

namespace ZORVIK_UNITY_ID {

using Kind = GrammarDecodingError::Kind;

RawGrammar decoded(const std::string& text) {
    auto grammar = RawGrammar::decode(text);
    if (!grammar) {
        ADD_FAILURE() << grammar.error().describe();
        return RawGrammar{};
    }
    return *grammar;
}

std::string withScope(const std::string& members) { return R"({"scopeName":"source.t")" + members + "}"; }

TEST(RawGrammar, AScopeNameAloneDecodesToEmptyDefaults) {
    const RawGrammar grammar = decoded(R"({"scopeName":"source.t"})");
    EXPECT_EQ(grammar.scopeName, "source.t");
    EXPECT_TRUE(grammar.repository.isEmpty());
    EXPECT_EQ(grammar.repository.location(), std::nullopt);
    EXPECT_TRUE(grammar.patterns.empty());
    EXPECT_EQ(grammar.injections, std::nullopt);
    EXPECT_EQ(grammar.name, std::nullopt);
    EXPECT_EQ(grammar.location, std::nullopt);
    EXPECT_EQ(grammar.encode(), json::parse(R"({"repository":{},"scopeName":"source.t","patterns":[]})"));
    // The repository's form: an object.
    EXPECT_EQ(grammar, decoded(withScope(R"(,"repository":{},"patterns":null,"name":null)")));
}

TEST(RawGrammar, DecodingFailsAsAWholeWithTheReadersKindOfError) {
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
        std::string path;
    };
    const std::vector<Case> cases{
        {"not JSON", "{", Kind::dataCorrupted, ""},
        {"invalid UTF-8 in a member name", "{\"scopeName\":\"s\",\"a\xFF\":1}", Kind::dataCorrupted, ""},
        {"not an object", "[]", Kind::typeMismatch, ""},
        {"no scopeName", R"({"patterns":[]})", Kind::keyNotFound, ""},
        {"null scopeName", R"({"scopeName":null})", Kind::valueNotFound, "scopeName"},
        {"number scopeName", R"({"scopeName":1})", Kind::typeMismatch, "scopeName"},
        {"null in patterns", withScope(R"(,"patterns":[{},null])"), Kind::valueNotFound, "patterns.1"},
        {"number rule", withScope(R"(,"patterns":[3])"), Kind::typeMismatch, "patterns.0"},
        {"patterns as object", withScope(R"(,"patterns":{})"), Kind::typeMismatch, "patterns"},
        {"collection as text", withScope(R"(,"repository":"x")"), Kind::typeMismatch, "repository"},
        {"null injection", withScope(R"(,"injections":{"L:x":null})"), Kind::valueNotFound, "injections.L:x"},
        {"boolean rule in a collection", withScope(R"(,"repository":{"a":true})"), Kind::typeMismatch,
         "repository.a"},
        {"number in fileTypes", withScope(R"(,"fileTypes":["t",2])"), Kind::typeMismatch, "fileTypes.1"},
        {"text for applyEndPatternLast", withScope(R"(,"patterns":[{"applyEndPatternLast":"1"}])"), Kind::typeMismatch,
         "patterns.0.applyEndPatternLast"},
        {"fraction for applyEndPatternLast", withScope(R"(,"patterns":[{"applyEndPatternLast":0.5}])"),
         Kind::dataCorrupted, "patterns.0.applyEndPatternLast"},
        {"location without char, deep inside",
         withScope(R"(,"repository":{"r":{"patterns":[{"captures":{"1":{"$vscodeTextmateLocation":{"line":3}}}}]}})"),
         Kind::keyNotFound, "repository.r.patterns.0.captures.1.$vscodeTextmateLocation"},
        {"location with text line", withScope(R"(,"$vscodeTextmateLocation":{"line":"3","char":1})"),
         Kind::typeMismatch, "$vscodeTextmateLocation.line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grammar = RawGrammar::decode(c.text);
        ASSERT_FALSE(grammar);
        EXPECT_EQ(grammar.error().kind, c.kind) << grammar.error().describe();
        EXPECT_EQ(grammar.error().codingPath, c.path);
    }
}

TEST(RawGrammar, TolerantRulePositionsAndCollections) {
    const RawGrammar grammar = decoded(withScope(R"(,
        "patterns":["source.other", ["x"], {"include":"#a","unknown":1,"name":null}],
        "repository":{"a":{"match":"a"},"skipped":null,"$vscodeTextmateLocation":null},
        "injections":{"L:x":{"patterns":[]}}
    )"));
    ASSERT_EQ(grammar.patterns.size(), 3u);
    EXPECT_EQ(grammar.patterns[0], RawRule());  // not an include of that scope
    EXPECT_EQ(grammar.patterns[1], RawRule());
    EXPECT_EQ(grammar.patterns[2].include(), "#a");
    EXPECT_EQ(grammar.patterns[2].name(), std::nullopt);
    EXPECT_EQ(grammar.repository.keys(), std::vector<std::string>{"a"});
    EXPECT_EQ(grammar.repository["a"]->match(), "a");
    EXPECT_EQ(grammar.repository["skipped"], std::nullopt);
    EXPECT_EQ(encodeRawRule(grammar.patterns[0]), json::object());

    struct Flag {
        const char* value;
        std::optional<bool> expected;
    };
    for (const Flag& f : {Flag{"1", true}, Flag{"0", false}, Flag{"-7", true}, Flag{"true", true},
                          Flag{"false", false}, Flag{"2.0", true}, Flag{"null", std::nullopt}}) {
        SCOPED_TRACE(f.value);
        const RawGrammar g = decoded(withScope(std::string(R"(,"patterns":[{"applyEndPatternLast":)") + f.value + "}]"));
        ASSERT_EQ(g.patterns.size(), 1u);
        EXPECT_EQ(g.patterns[0].applyEndPatternLast(), f.expected);
    }
}

TEST(RawGrammar, CaptureFormsAndLocationsSurviveAndCompare) {
    const RawGrammar fromArray = decoded(withScope(R"(,"patterns":[{"captures":[null,{"name":"one"}]}])"));
    const auto& captures = *fromArray.patterns.at(0).captures();
    EXPECT_EQ(captures.keys(), std::vector<std::string>{"1"});
    EXPECT_EQ(captures.location(), std::nullopt);
    EXPECT_EQ(encodeRawRuleCollection(captures), json::parse(R"([null,{"name":"one"}])"));

    const RawGrammar fromObject = decoded(withScope(
        R"(,"patterns":[{"captures":{"1":{"name":"one"},"$vscodeTextmateLocation":{"filename":"f","line":5000000000,"char":2}}}])"));
    const auto& objectCaptures = *fromObject.patterns.at(0).captures();
    EXPECT_EQ(objectCaptures.keys(), std::vector<std::string>{"1"});
    EXPECT_EQ(objectCaptures.location(), (TextMateLocation{"f", 5000000000, 2}));
    EXPECT_EQ(encodeRawRuleCollection(objectCaptures),
              json::parse(R"({"1":{"name":"one"},"$vscodeTextmateLocation":{"filename":"f","line":5000000000,"char":2}})"));

    // The same two rules as an array and as an object with keys "0" and "1" differ.
    const RawGrammar twoInArray = decoded(withScope(R"(,"patterns":[{"captures":[{"name":"a"},{"name":"b"}]}])"));
    const RawGrammar twoInObject =
        decoded(withScope(R"(,"patterns":[{"captures":{"0":{"name":"a"},"1":{"name":"b"}}}])"));
    EXPECT_EQ(twoInArray.patterns[0].captures()->rules(), twoInObject.patterns[0].captures()->rules());
    EXPECT_NE(twoInArray, twoInObject);
    EXPECT_EQ(twoInArray, decoded(withScope(R"(,"patterns":[{"captures":[{"name":"a"},{"name":"b"}]}])")));
}

TEST(RawGrammar, ArrayFormEncodesPositionsOnly) {
    auto collection = decodeRawRuleCollection(json::parse(R"([{"name":"zero"},null,{"name":"two"}])"));
    ASSERT_TRUE(collection);
    collection->rules().emplace("x", RawRule());
    EXPECT_EQ(encodeRawRuleCollection(*collection), json::parse(R"([{"name":"zero"},null,{"name":"two"}])"));
    collection->rules().clear();
    collection->rules().emplace("-1", RawRule());
    collection->rules().emplace("", RawRule());
    EXPECT_EQ(encodeRawRuleCollection(*collection), json::array());
    collection->rules().emplace("+1", RawRule());
    EXPECT_EQ(encodeRawRuleCollection(*collection), json::parse("[null,{}]"));
}

TEST(RawGrammar, InjectionsComeInTextOrderOnlyWhenRecorded) {
    // "R:b" stands before "L:a" in the text: the reverse of their UTF-16 order.
    const std::string text = withScope(R"(,"injections":{"R:b":{"name":"first"},"L:a":{"name":"second"}})");
    const auto preserving = RawGrammar::decodePreservingKeyOrder(text);
    ASSERT_TRUE(preserving);
    const auto selectors = [](const RawGrammar& g) {
        std::vector<std::string> out;
        for (const auto& entry : g.orderedInjections()) out.push_back(entry.selector);
        return out;
    };
    EXPECT_EQ(selectors(*preserving), (std::vector<std::string>{"R:b", "L:a"}));
    EXPECT_EQ(preserving->orderedInjections().at(0).rule.name(), "first");
    EXPECT_EQ(selectors(decoded(text)), (std::vector<std::string>{"L:a", "R:b"}));

    const auto reversed =
        RawGrammar::decodePreservingKeyOrder(withScope(R"(,"injections":{"L:a":{"name":"second"},"R:b":{"name":"first"}})"));
    ASSERT_TRUE(reversed);
    EXPECT_EQ(*preserving, *reversed);
    EXPECT_NE(selectors(*preserving), selectors(*reversed));

    // A byte-order mark decodes, but the text order cannot be read behind it.
    const auto marked = RawGrammar::decodePreservingKeyOrder("\xEF\xBB\xBF" + text);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->injectionKeyOrder, std::nullopt);
    EXPECT_EQ(selectors(*marked), (std::vector<std::string>{"L:a", "R:b"}));
    // Without injections nothing is recorded; an empty map records an empty order.
    EXPECT_EQ(RawGrammar::decodePreservingKeyOrder(withScope(""))->injectionKeyOrder, std::nullopt);
    EXPECT_EQ(RawGrammar::decodePreservingKeyOrder(withScope(R"(,"injections":{})"))->injectionKeyOrder,
              std::vector<std::string>{});
    EXPECT_TRUE(decoded(withScope("")).orderedInjections().empty());
}

// The grammar and error the document tree gives for the text, as decoding answered before it
// read plain texts on its own.
std::expected<RawGrammar, GrammarDecodingError> throughTheTree(const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) return std::unexpected(GrammarDecodingError(Kind::dataCorrupted, "", "not valid JSON"));
    auto grammar = RawGrammar::decodeTree(document);
    if (grammar && grammar->injections) grammar->injectionKeyOrder = JSONKeyOrder::keys({"injections"}, text);
    return grammar;
}

TEST(RawGrammar, ReadingTheTextAgreesWithTheDocumentTree) {
    const std::string deep = [] {
        // Deeper than the text reader goes, within the tree's limit.
        std::string rules = R"({"name":"leaf"})";
        for (int i = 0; i < 300; ++i) rules = R"({"patterns":[)" + rules + "]}";
        return withScope(R"(,"patterns":[)" + rules + "]");
    }();
    const std::vector<std::string> texts{
        withScope(""),
        " \t\r\n" + withScope("") + " \n",
        // Escapes, UTF-8 as written and as \u escapes (a surrogate pair too).
        withScope(R"(,"name":"q\"b\\s\/ \b\f\n\r\t \u00e9\u20AC\ud83d\ude00 x")"),
        withScope(",\"name\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""),
        withScope(R"(,"na\u006de":"escaped member name")"),
        withScope(R"(,"name":"\u0000")"),
        // Ill-formed: lone surrogates, bad escapes, overlong and surrogate UTF-8, control bytes.
        withScope(R"(,"name":"\ude00")"),
        withScope(R"(,"name":"\ud83dx")"),
        withScope(R"(,"name":"\x")"),
        withScope(R"(,"name":"\u12G4")"),
        withScope(",\"name\":\"\xC0\x80\""),
        withScope(",\"name\":\"\xED\xA0\x80\""),
        withScope(",\"name\":\"\xF5\x80\x80\x80\""),
        withScope(",\"name\":\"\xE2\x82\""),
        withScope(",\"name\":\"a\tb\""),
        // Members named twice: the tree keeps the last.
        withScope(R"(,"name":"a","name":"b")"),
        withScope(R"(,"patterns":[{"match":"a","match":"b"}])"),
        withScope(R"(,"repository":{"r":{"name":"a"},"r":{"name":"b"}})"),
        withScope(R"(,"repository":{"r":{"name":"a"},"r":null})"),
        withScope(R"(,"repository":{"r":null,"r":{"name":"b"}})"),
        withScope(R"(,"injections":{"L:a":{"name":"1"},"L:a":{"name":"2"}})"),
        // Collections, rules as text or array, nulls and positions.
        withScope(R"(,"repository":{"a":{"begin":"x","end":"y","beginCaptures":{"1":{"name":"c"}},"endCaptures":[null,{"name":"d"},"t",[1]],"patterns":[{"include":"#b"},"text",[]]},"b":null,"$vscodeTextmateLocation":{"filename":"f","line":3,"char":-4}})"),
        withScope(R"(,"patterns":[{"begin":"a","while":"b","whileCaptures":{},"contentName":"c","repository":{"x":{}}}])"),
        withScope(R"(,"injections":{"R:b":{"name":"1"},"L:a":{"patterns":[]}},"injectionSelector":"s","fileTypes":["a","b"],"firstLineMatch":"^#!"})"),
        withScope(R"(,"fileTypes":["a",1])"),
        withScope(R"(,"$vscodeTextmateLocation":{"line":1})"),
        withScope(R"(,"$vscodeTextmateLocation":{"line":1,"char":2,"filename":null})"),
        // Numbers where the rules read them, and JSON values nobody reads.
        withScope(R"(,"patterns":[{"applyEndPatternLast":1},{"applyEndPatternLast":0},{"applyEndPatternLast":true},{"applyEndPatternLast":false},{"applyEndPatternLast":null}])"),
        withScope(R"(,"patterns":[{"applyEndPatternLast":1.0},{"applyEndPatternLast":-0},{"applyEndPatternLast":2e0}])"),
        withScope(R"(,"patterns":[{"applyEndPatternLast":"yes"}])"),
        withScope(R"(,"patterns":[{"applyEndPatternLast":18446744073709551616}])"),
        withScope(R"(,"$vscodeTextmateLocation":{"line":9223372036854775807,"char":-9223372036854775808})"),
        withScope(R"(,"other":[1,-0.5,2e10,1E-3,true,false,null,{"a":[{}]},"s"],"more":{})"),
        withScope(R"(,"other":01)"),
        withScope(R"(,"other":1.)"),
        withScope(R"(,"other":-)"),
        withScope(R"(,"other":tru)"),
        withScope(R"(,"other":[1,])"),
        withScope(R"(,"other":{"a":1,})"),
        withScope(R"(,"patterns":[{}]x)"),
        withScope("") + "x",
        withScope("") + "{}",
        "",
        "null",
        R"({"scopeName":"a"} )",
        deep,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) : text);
        const auto expected = throughTheTree(text);
        const auto read = RawGrammar::decodePreservingKeyOrder(text);
        ASSERT_EQ(read.has_value(), expected.has_value())
            << (read ? expected.error().describe() : read.error().describe());
        if (!read) {
            EXPECT_EQ(read.error(), expected.error());
            continue;
        }
        EXPECT_EQ(*read, *expected);
        EXPECT_EQ(read->encode(), expected->encode());
        EXPECT_EQ(read->injectionKeyOrder, expected->injectionKeyOrder);
        const auto plain = RawGrammar::decode(text);
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, *expected);
        EXPECT_EQ(plain->injectionKeyOrder, std::nullopt);
    }
}

TEST(RawRule, SettingAFieldOnACopyLeavesTheOthers) {
    RawRule original;
    original.setName("n");
    const void* identity = original.identity();
    original.setMatch("m");
    EXPECT_EQ(original.identity(), identity);  // the only owner writes in place

    RawRule copy = original;
    std::vector<RawRule> list{original};
    EXPECT_EQ(copy.identity(), identity);
    copy.setName("changed");
    EXPECT_NE(copy.identity(), identity);
    EXPECT_EQ(original.name(), "n");
    EXPECT_EQ(list[0].name(), "n");
    EXPECT_EQ(copy.name(), "changed");
    EXPECT_EQ(copy.match(), "m");

    RawGrammar grammar;
    grammar.patterns = {original};
    RawGrammar other = grammar;
    other.patterns[0].setInclude("#x");
    EXPECT_EQ(grammar.patterns[0].include(), std::nullopt);
    EXPECT_EQ(grammar.patterns[0].identity(), identity);
}

TEST(RawGrammar, EncodingDecodesBackToTheSameGrammar) {
    const std::string text = R"({
        "scopeName":"source.t","name":"T","fileTypes":["t"],"firstLineMatch":"^#!","injectionSelector":"L:x",
        "$vscodeTextmateLocation":{"line":1,"char":2},
        "patterns":[{"begin":"a","end":"b","while":"c","contentName":"cn","applyEndPatternLast":1,
                     "beginCaptures":{"0":{"name":"x"}},"endCaptures":[{"name":"y"}],"whileCaptures":{},
                     "patterns":[{"include":"$self"}],"repository":{"inner":{"match":"i"}}}],
        "repository":{"r":{"match":"m","captures":[null,{"name":"c"}],"$vscodeTextmateLocation":{"filename":"g","line":3,"char":4}}},
        "injections":{"L:y":{"patterns":[]}}
    })";
    const RawGrammar grammar = decoded(text);
    const json encoded = grammar.encode();
    EXPECT_EQ(encoded["patterns"][0]["applyEndPatternLast"], true);
    EXPECT_EQ(encoded["patterns"][0]["while"], "c");
    EXPECT_TRUE(encoded["repository"]["r"]["captures"].is_array());
    auto again = RawGrammar::decodeTree(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, grammar);
}

TEST(RawGrammar, NestingBeyondTheDecodingDepthFailsWithoutExhaustingTheStack) {
    std::string deep;
    const int levels = 1 << 18;
    for (int i = 0; i < levels; ++i) deep += R"({"patterns":[)";
    for (int i = 0; i < levels; ++i) deep += "]}";
    const auto grammar = RawGrammar::decode(R"({"scopeName":"s","patterns":[)" + deep + "]}");
    ASSERT_FALSE(grammar);
    EXPECT_EQ(grammar.error().kind, Kind::tooDeep);
    EXPECT_EQ(RawGrammar::decode(std::string(1 << 20, '[') + std::string(1 << 20, ']')).error().kind,
              Kind::typeMismatch);
    // Deep but within the limit.
    std::string fine;
    for (int i = 0; i < 100; ++i) fine += R"({"patterns":[)";
    for (int i = 0; i < 100; ++i) fine += "]}";
    EXPECT_TRUE(RawGrammar::decode(R"({"scopeName":"s","patterns":[)" + fine + "]}"));
}

TEST(LanguageRegistration, ReadsTheGrammarAndTheRegistrationFromOneObject) {
    const auto registration = LanguageRegistration::decodePreservingKeyOrder(
        R"({"name":"t","scopeName":"source.t","displayName":"T","aliases":["tt"],"injectTo":["source.x"],
            "injections":{"z":{},"a":{}},"embeddedLangs":["css"]})");
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->name, "t");
    EXPECT_EQ(registration->grammar.name, "t");
    EXPECT_EQ(registration->scopeName(), "source.t");
    EXPECT_EQ(registration->aliases, std::vector<std::string>{"tt"});
    EXPECT_EQ(registration->grammar.injectionKeyOrder, (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(registration->rawGrammar().name, "t");

    LanguageRegistration renamed = *registration;
    renamed.name = "other";
    EXPECT_EQ(renamed.rawGrammar().name, "other");
    const json encoded = renamed.encode();
    EXPECT_EQ(encoded["name"], "other");
    EXPECT_EQ(encoded["scopeName"], "source.t");
    EXPECT_EQ(encoded["embeddedLangs"], json::parse(R"(["css"])"));
    auto back = LanguageRegistration::decodeTree(encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "other");

    EXPECT_EQ(LanguageRegistration::decode(R"({"scopeName":"s"})").error().kind, Kind::keyNotFound);
    EXPECT_EQ(LanguageRegistration::decode(R"({"name":"t"})").error().kind, Kind::keyNotFound);
}

TEST(GrammarConfiguration, TokenTypesAreNumbersZeroToThree) {
    const auto configuration = GrammarConfiguration::decode(
        R"({"embeddedLanguages":{"source.css":7},"tokenTypes":{"string.quoted":2,"comment":1},"balancedBracketSelectors":["*"]})");
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->embeddedLanguages, (std::map<std::string, std::int64_t>{{"source.css", 7}}));
    EXPECT_EQ(configuration->tokenTypes->at("string.quoted"), StandardTokenType::string);
    EXPECT_EQ(configuration->unbalancedBracketSelectors, std::nullopt);
    auto back = GrammarConfiguration::decodeTree(configuration->encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *configuration);
    EXPECT_FALSE(GrammarConfiguration::decode(R"({"tokenTypes":{"x":4}})"));
    EXPECT_FALSE(GrammarConfiguration::decode(R"({"tokenTypes":{"x":"1"}})"));
    EXPECT_TRUE(GrammarConfiguration::decode("{}"));
}

}  // namespace ZORVIK_UNITY_ID
