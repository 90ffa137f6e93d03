#pragma once
// Turns the raw rules of a grammar into numbered compiled rules, once per raw rule (recognised by
// the identity of its shared body), resolves the includes of pattern lists ($self, $base, #name,
// scope, scope#name) across grammars, and remembers the lists that missed an include so that
// they can be completed once more grammars are known.

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Rules/Rule.h"
#include "LumoraCore/TextMate/Scopes/TextMateRuleRegistry.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvik::lumoracore {

// The parsed form of an include text.
struct IncludeReference {
    enum class Kind {
        relative,            // "#name": an entry of the current repository
        topLevel,            // "scope": the top rule of another grammar
        topLevelRepository,  // "scope#name": an entry of another grammar's repository
        base,                // "$base"
        selfReference,       // "$self"
    };

    Kind kind = Kind::selfReference;
    std::string scopeName;  // topLevel, topLevelRepository
    std::string ruleName;   // relative, topLevelRepository

    static IncludeReference relative(std::string ruleName) { return {Kind::relative, {}, std::move(ruleName)}; }
    static IncludeReference topLevel(std::string scopeName) { return {Kind::topLevel, std::move(scopeName), {}}; }
    static IncludeReference topLevelRepository(std::string scopeName, std::string ruleName) {
        return {Kind::topLevelRepository, std::move(scopeName), std::move(ruleName)};
    }
    static IncludeReference base() { return {Kind::base, {}, {}}; }
    static IncludeReference selfReference() { return {Kind::selfReference, {}, {}}; }

    bool operator==(const IncludeReference&) const = default;
};

// "$base" and "$self" by whole-text equality; otherwise the first "#" splits scope and rule name.
IncludeReference parseInclude(std::string_view text);

// Where the factory finds other grammars.
class TextMateGrammarRegistry {
public:
    virtual ~TextMateGrammarRegistry() = default;
    // The grammar of the scope, prepared so that its repository holds "$self" and "$base", or
    // null when no grammar of that scope is known. The registry keeps it alive.
    virtual const RawGrammar* externalGrammar(std::string_view scopeName, const RawRuleCollection& repository) = 0;
};

// What the factory needs of its grammar: other grammars and the rule table.
class TextMateRuleFactoryHelper : public TextMateGrammarRegistry, public virtual TextMateRuleRegistry {};

class RuleFactory {
public:
    struct PatternInputs {
        std::optional<std::vector<RawRule>> patterns;
        RawRuleCollection repository;
    };

    RuleFactory() = default;
    RuleFactory(const RuleFactory&) = delete;
    RuleFactory& operator=(const RuleFactory&) = delete;

    // The id of the rule compiled from the raw rule, compiling and registering it on first use.
    // The repository is expected to hold "$self" and "$base".
    RuleID getCompiledRuleID(const RawRule& raw, TextMateRuleFactoryHelper& helper,
                             const RawRuleCollection& repository);
    // Registers a new capture rule (one on every call).
    CaptureRule* createCaptureRule(TextMateRuleFactoryHelper& helper, std::optional<TextMateLocation> location,
                                   std::optional<std::string> name, std::optional<std::string> contentName,
                                   RuleID retokenizeCapturedWithRuleID);
    // Compiles again the pattern lists that missed includes; true when at least one changed.
    bool refreshIncompletePatterns(TextMateRuleFactoryHelper& helper);

    // By rule id: the raw patterns and the repository of each list that missed an include.
    const std::map<RuleID, PatternInputs>& incompletePatternInputs() const { return incompletePatternInputs_; }
    // Forgets every rule compiled so far, as if none had been.
    void clear();

private:
    RulePtr compileDescriptor(const RawRule& raw, RuleID id, TextMateRuleFactoryHelper& helper,
                              const RawRuleCollection& repository);
    CaptureRuleList compileCaptures(const std::optional<RawRuleCollection>& captures,
                                    TextMateRuleFactoryHelper& helper, const RawRuleCollection& repository);
    CompilePatternsResult compilePatterns(const std::optional<std::vector<RawRule>>& patterns,
                                          TextMateRuleFactoryHelper& helper, const RawRuleCollection& repository);

    std::unordered_map<const void*, RuleID> cache_;
    // Keeps the body of every registered raw rule alive, so that its address is not reused.
    std::unordered_map<const void*, RawRule> retainedIdentities_;
    std::map<RuleID, PatternInputs> incompletePatternInputs_;
};

}  // namespace zorvik::lumoracore
