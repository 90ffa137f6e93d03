#include "Highlighting/Catalog/IncludeGraph.h"

#include "Highlighting/Catalog/CatalogPrinters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {
using zorvik::highlighting::IncludeGraphError;
using zorvik::highlighting::Replay;
using zorvik::lumoracore::RawGrammar;
namespace IncludeGraph = zorvik::highlighting::IncludeGraph;
using nlohmann::json;


RawGrammar grammar(const json& document) {
    auto decoded = RawGrammar::decodePreservingKeyOrder(document.dump());
    EXPECT_TRUE(decoded) << decoded.error().describe();
    return decoded ? *decoded : RawGrammar{};
}

json target(const json& patterns, const json& repository = json::object()) {
    return {{"scopeName", "source.t"}, {"patterns", patterns}, {"repository", repository}};
}

json include(const std::string& text) { return {{"include", text}}; }

// The replay's outcome: the run's error, else the chain check's, else none.
std::optional<IncludeGraphError> replay(const std::vector<RawGrammar>& grammars,
                                        const std::vector<std::string>& injections = {}) {
    Replay graph(grammars);
    if (auto run = graph.run("source.t", injections); !run) return run.error();
    if (auto checked = graph.checkIncludeOnlyChains(); !checked) return checked.error();
    return std::nullopt;
}

// Begin/end rules r1 ... rN, each reaching the next through the repository.
json beginEndChain(int n) {
    json repository = json::object();
    for (int i = 1; i <= n; ++i) {
        json rule = {{"begin", "a"}, {"end", "b"}};
        if (i < n) rule["patterns"] = json::array({include("#r" + std::to_string(i + 1))});
        repository["r" + std::to_string(i)] = rule;
    }
    return target(json::array({include("#r1")}), repository);
}

// Include-only rules r1 ... rN, each including the next; the last holds a match.
json includeOnlyChain(int n) {
    json repository = json::object();
    for (int i = 1; i <= n; ++i) {
        const json next = i < n ? include("#r" + std::to_string(i + 1)) : json{{"match", "x"}};
        repository["r" + std::to_string(i)] = {{"patterns", json::array({next})}};
    }
    return target(json::array({include("#r1")}), repository);
}

TEST(IncludeGraph, CompilationDepthBoundaryCountsTheTopRule) {
    EXPECT_EQ(replay({grammar(beginEndChain(999))}), std::nullopt);
    EXPECT_EQ(replay({grammar(beginEndChain(1000))}), IncludeGraphError::compileTooDeep(1001));
    // Captures with patterns are compiled inside their rule's frame as well.
    json deep = beginEndChain(999);
    deep["repository"]["r999"]["beginCaptures"] = {{"1", {{"patterns", json::array({{{"match", "c"}}})}}}};
    EXPECT_EQ(replay({grammar(deep)}), IncludeGraphError::compileTooDeep(1001));
}

TEST(IncludeGraph, IncludeOnlyChainsAndCycles) {
    // The target's top rule is the first link: 1 + 64 rules pass, 1 + 65 fail.
    EXPECT_EQ(replay({grammar(includeOnlyChain(64))}), std::nullopt);
    EXPECT_EQ(replay({grammar(includeOnlyChain(65))}), IncludeGraphError::includeTooDeep(65));

    // Two include-only entries including each other.
    const json cycle = target(json::array({include("#a")}),
                              {{"a", {{"patterns", json::array({include("#b")})}}},
                               {"b", {{"patterns", json::array({include("#a")})}}}});
    EXPECT_EQ(replay({grammar(cycle)}), IncludeGraphError::includeCycle());
    // The same pair never reached from the target is not checked.
    json unreached = cycle;
    unreached["patterns"] = json::array({{{"match", "x"}}});
    EXPECT_EQ(replay({grammar(unreached)}), std::nullopt);

    // An entry including itself inside a begin/end rule compiles once and is fine.
    const json recursive = target(json::array({include("#block")}),
                                  {{"block", {{"begin", "\\{"}, {"end", "\\}"}, {"patterns", json::array({include("#block")})}}}});
    Replay graph({grammar(recursive)});
    ASSERT_TRUE(graph.run("source.t", {}));
    EXPECT_TRUE(graph.checkIncludeOnlyChains());
    EXPECT_EQ(graph.compiledCount(), 2u);  // the top rule and the block

    // A chain through "$self" of another grammar's instance loops back: a cycle across grammars.
    const json other = {{"scopeName", "source.o"}, {"patterns", json::array({include("source.t")})}};
    EXPECT_EQ(replay({grammar(target(json::array({include("source.o")}))), grammar(other)}),
              IncludeGraphError::includeCycle());
}

TEST(IncludeGraph, AbsentTargetDoesNothing) {
    Replay graph({grammar(includeOnlyChain(70))});
    EXPECT_TRUE(graph.run("source.absent", {"source.t"}));
    EXPECT_TRUE(graph.checkIncludeOnlyChains());
    EXPECT_EQ(graph.compiledCount(), 0u);
}

TEST(IncludeGraph, InjectionsAreReplayedWithTheirOwnBaseUnlessIncludedEarlier) {
    // The injection's top rule includes "$base": its own top rule (a cycle) when the injection is
    // made for injecting, the target's top rule when the target included it first.
    const json injection = {{"scopeName", "source.i"},
                            {"injectionSelector", "L:source.t"},
                            {"patterns", json::array({include("$base")})}};
    const RawGrammar plain = grammar(target(json::array({{{"match", "x"}}})));
    EXPECT_EQ(replay({plain, grammar(injection)}, {"source.i"}), IncludeGraphError::includeCycle());
    EXPECT_EQ(replay({plain, grammar(injection)}, {}), std::nullopt);

    const RawGrammar includer =
        grammar(target(json::array({{{"begin", "<"}, {"end", ">"}, {"patterns", json::array({include("source.i")})}}})));
    EXPECT_EQ(replay({includer, grammar(injection)}, {"source.i"}), std::nullopt);

    // Without an injection selector the grammar is not replayed.
    json unselected = injection;
    unselected.erase("injectionSelector");
    EXPECT_EQ(replay({plain, grammar(unselected)}, {"source.i"}), std::nullopt);

    // The target's own injections compile in the target's context.
    json own = target(json::array());
    own["injections"] = {{"L:comment", {{"patterns", json::array({include("#loop")})}}}};
    own["repository"] = {{"loop", {{"patterns", json::array({include("#loop")})}}}};
    EXPECT_EQ(replay({grammar(own)}), IncludeGraphError::includeCycle());
}

TEST(IncludeGraph, OneInstancePerIncludedGrammar) {
    const json other = {{"scopeName", "source.o"},
                        {"patterns", json::array({{{"match", "o"}}})},
                        {"repository", {{"r", {{"match", "r"}}}}}};
    const RawGrammar includer = grammar(target(json::array({include("source.o#r"), include("source.o"), include("source.o")})));
    Replay graph({includer, grammar(other)});
    const std::size_t before = graph.nodes().size();
    ASSERT_TRUE(graph.run("source.t", {"source.o"}));
    // The target's instance and one of source.o, made by the first include and reused after.
    EXPECT_EQ(graph.nodes().size(), before + 2);
    // The target's top, its instance of source.o, source.o's top pattern and the entry r.
    EXPECT_EQ(graph.compiledCount(), 4u);
}

TEST(IncludeGraph, CapturesCompileInTheEnginesKeyOrder) {
    // Each capture rule has as many patterns as tell it apart; 3 has none and "x" is no number.
    const auto capture = [](int patterns) {
        json list = json::array();
        for (int i = 0; i < patterns; ++i) list.push_back({{"match", "m"}});
        return json{{"patterns", list}};
    };
    const json rule = {{"match", "(a)"},
                       {"captures",
                        {{"10", capture(10)}, {"2", capture(2)}, {"01", capture(4)}, {"x", capture(7)},
                         {"1", capture(1)}, {"3", {{"name", "n"}}}}}};
    Replay graph({grammar(target(json::array({rule})))});
    const Replay::Node* match = nullptr;
    for (const Replay::Node& node : graph.nodes())
        if (node.shape == Replay::Shape::match && !node.captures.empty()) match = &node;
    ASSERT_NE(match, nullptr);
    std::vector<std::size_t> sizes;
    for (const int id : match->captures) sizes.push_back(graph.nodes()[static_cast<std::size_t>(id)].patterns.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 10, 4}));

    // Begin captures first, then the end captures; "captures" stands in for a missing one.
    const json beginEnd = {{"begin", "(a)"},
                           {"end", "(b)"},
                           {"captures", {{"1", capture(3)}}},
                           {"endCaptures", {{"1", capture(5)}}}};
    Replay shapes({grammar(target(json::array({beginEnd})))});
    for (const Replay::Node& node : shapes.nodes()) {
        if (node.shape != Replay::Shape::beginEnd) continue;
        ASSERT_EQ(node.captures.size(), 2u);
        EXPECT_EQ(shapes.nodes()[static_cast<std::size_t>(node.captures[0])].patterns.size(), 3u);
        EXPECT_EQ(shapes.nodes()[static_cast<std::size_t>(node.captures[1])].patterns.size(), 5u);
    }
}

TEST(IncludeGraph, ReferencedScopesAreOnlyOtherGrammars) {
    const json document = {
        {"scopeName", "source.t"},
        {"patterns", json::array({include("other.scope#name"), include("$base"), include("$self"), include("#local")})},
        {"repository",
         {{"local",
           {{"begin", "a"},
            {"end", "b"},
            {"beginCaptures", {{"1", {{"patterns", json::array({include("capture.scope")})}}}}},
            {"patterns", json::array({include("another.scope")})}}}}},
        {"injections", {{"L:x", {{"patterns", json::array({include("injected.scope#r")})}}}}},
    };
    EXPECT_EQ(IncludeGraph::referencedScopes(grammar(document)),
              (std::set<std::string>{"another.scope", "capture.scope", "injected.scope", "other.scope"}));
}

}  // namespace ZORVIK_UNITY_ID
