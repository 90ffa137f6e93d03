#pragma once
// A small stand-in for the grammar as the rules and the rule factory see it: a rule table, a map
// of other grammars that can be made known later, and a regular-expression library over the real
// scanner that counts the scanners it makes.

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Rules/Rule.h"
#include "LumoraCore/TextMate/Rules/RuleFactory.h"
#include "LumoraCore/TextMate/Rules/TextMateOnigLibrary.h"
#include "LumoraCore/TextMate/Scanner/TextMateOnigScanner.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::lumoracore::testing {

class CountingOnigLibrary : public TextMateOnigLibrary {
public:
    std::expected<std::unique_ptr<TextMateOnigScanner>, filekitcore::AnyError> createOnigScanner(
        const std::vector<std::string>& patterns) override {
        ++scannersMade;
        lists.push_back(patterns);
        return native.createOnigScanner(patterns);
    }

    int scannersMade = 0;
    std::vector<std::vector<std::string>> lists;  // the patterns of each request
    NativeTextMateOnigLibrary native;
};

inline RawRule rawRule(const char* json) {
    auto decoded = decodeRawRule(nlohmann::json::parse(json));
    return decoded ? *decoded : RawRule();
}

inline RawGrammar rawGrammar(const char* json) {
    auto decoded = RawGrammar::decode(json);
    return decoded ? *decoded : RawGrammar();
}

// The repository a grammar compiles with: its own entries plus "$self" (its top rule) and
// "$base" (the given base, or "$self").
inline RawRuleCollection preparedRepository(const RawGrammar& grammar, std::optional<RawRule> base = std::nullopt) {
    RawRuleCollection repository = grammar.repository;
    RawRule self;
    self.setPatterns(grammar.patterns);
    self.setName(grammar.scopeName);
    repository.set("$self", self);
    repository.set("$base", base ? *base : self);
    return repository;
}

class RuleTestGrammar final : public TextMateRuleFactoryHelper, public TextMateRuleCompilerContext {
public:
    explicit RuleTestGrammar(const char* grammarJSON = R"({"scopeName": "source.t", "patterns": []})")
        : grammar(rawGrammar(grammarJSON)), repository(preparedRepository(grammar)) {}

    Rule* rule(RuleID id) const override {
        if (id < 0 || static_cast<std::size_t>(id) >= rules.size()) return nullptr;
        return rules[static_cast<std::size_t>(id)].get();
    }

    Rule* registerRule(const std::function<std::shared_ptr<Rule>(RuleID id)>& make) override {
        const RuleID id = ++lastRuleID;
        std::shared_ptr<Rule> made = make(id);
        if (rules.size() <= static_cast<std::size_t>(id)) rules.resize(static_cast<std::size_t>(id) + 1);
        rules[static_cast<std::size_t>(id)] = made;
        return made.get();
    }

    const RawGrammar* externalGrammar(std::string_view scopeName, const RawRuleCollection& current) override {
        const std::string scope(scopeName);
        if (const auto ready = prepared.find(scope); ready != prepared.end()) return &ready->second;
        const auto found = known.find(scope);
        if (found == known.end()) return nullptr;
        RawGrammar copy = found->second;
        copy.repository = preparedRepository(found->second, current["$base"]);
        return &prepared.emplace(scope, std::move(copy)).first->second;
    }

    std::expected<std::unique_ptr<TextMateOnigScanner>, filekitcore::AnyError> createOnigScanner(
        const std::vector<std::string>& patterns) override {
        return library.createOnigScanner(patterns);
    }

    // The id of a repository entry (or "$self"), compiled on first use.
    RuleID idOf(const std::string& entry) { return factory.getCompiledRuleID(*repository[entry], *this, repository); }

    template <class Kind>
    Kind& ruleAs(RuleID id) {
        return dynamic_cast<Kind&>(*rule(id));
    }

    RawGrammar grammar;
    RawRuleCollection repository;
    RuleFactory factory;
    CountingOnigLibrary library;
    std::vector<std::shared_ptr<Rule>> rules{nullptr};
    RuleID lastRuleID = 0;
    std::map<std::string, RawGrammar> known;     // grammars that can be included
    std::map<std::string, RawGrammar> prepared;  // those included so far
};

}  // namespace zorvik::lumoracore::testing
