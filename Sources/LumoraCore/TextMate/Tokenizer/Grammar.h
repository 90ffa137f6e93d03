#pragma once
// One TextMate grammar made ready for tokenizing: the raw grammar with "$self" and "$base" in
// its repository, the rule table the rule factory fills lazily, the other grammars it has looked
// up for includes and injections, the injections that apply to it, and its configuration (scope
// attributes, token-type overrides, bracket selectors). It tokenizes one line at a time, carrying
// a StateStackImpl from each line to the next. A grammar is not synchronised: one caller at a
// time. It reaches its repository (other grammars, injection lists, the theme) through a
// reference that may be weak; once the repository is gone it tokenizes on with what it has.

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Rules/Rule.h"
#include "LumoraCore/TextMate/Rules/RuleFactory.h"
#include "LumoraCore/TextMate/Rules/TextMateOnigLibrary.h"
#include "LumoraCore/TextMate/Scopes/AttributedScopeStack.h"
#include "LumoraCore/TextMate/Scopes/BasicScopeAttributes.h"
#include "LumoraCore/TextMate/Scopes/ScopeSelector.h"
#include "LumoraCore/TextMate/Scopes/StateStack.h"
#include "LumoraCore/TextMate/Theme/ScopeStack.h"
#include "LumoraCore/TextMate/Theme/StyleAttributes.h"
#include "LumoraCore/TextMate/Tokenizer/LineTokens.h"
#include "LumoraCore/TextMate/Tokenizer/TokenizerError.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

// Where a grammar finds the grammars of other scope names and the grammars injected into it.
class TextMateGrammarRepository {
public:
    virtual ~TextMateGrammarRepository() = default;
    // The raw grammar registered under the scope name, or null; valid until the repository changes.
    virtual const RawGrammar* lookup(std::string_view scopeName) const = 0;
    // Scope names of the grammars to inject into the scope, in order.
    virtual std::vector<std::string> injections(std::string_view scopeName) const = 0;
};

class TextMateThemeProvider {
public:
    virtual ~TextMateThemeProvider() = default;
    virtual std::optional<StyleAttributes> themeMatch(const ScopeStackPtr& scopePath) const = 0;
    virtual StyleAttributes getDefaults() const = 0;
    // A number that stays the same while the styles answered stay the same and is never given to
    // other styles; 0 when the provider cannot tell (then no tokenized line is remembered).
    virtual std::uint64_t themeIdentity() const { return 0; }
};

class TextMateGrammarRepositoryWithTheme : public TextMateGrammarRepository, public TextMateThemeProvider {};

// The theme of a grammar whose repository is gone: no styles, zero defaults.
class DetachedThemeProvider final : public TextMateThemeProvider {
public:
    std::optional<StyleAttributes> themeMatch(const ScopeStackPtr&) const override { return std::nullopt; }
    StyleAttributes getDefaults() const override { return {FontStyle::none, 0, 0}; }
    // Reserved for these styles; providers that count theirs start above it.
    static constexpr std::uint64_t identity = 1;
    std::uint64_t themeIdentity() const override { return identity; }
};

// The strong side when set, else whatever the weak side still refers to.
struct GrammarRepositoryReference {
    std::shared_ptr<TextMateGrammarRepositoryWithTheme> strong;
    std::weak_ptr<TextMateGrammarRepositoryWithTheme> weak;

    std::shared_ptr<TextMateGrammarRepositoryWithTheme> get() const { return strong ? strong : weak.lock(); }
};

struct Injection {
    std::string debugSelector;
    std::function<bool(const ScopeList&)> matcher;
    int priority = 0;  // -1 for "L:", +1 for "R:", 0 otherwise
    RuleID ruleID = 0;
    const RawGrammar* grammar = nullptr;  // the grammar the rule comes from; owned by the Grammar

    RuleID ruleId() const { return ruleID; }
};

struct TokenizeLineResult {
    std::vector<TextMateToken> tokens;
    StateStackPtr ruleStack;
    bool stoppedEarly = false;
};

struct TokenizeLineResult2 {
    std::vector<std::uint32_t> tokens;  // start offset and metadata word per token
    StateStackPtr ruleStack;
    bool stoppedEarly = false;
    // UTF-16 units from the line's start that the tokens hold for: the whole line (with its
    // newline) unless the line stopped early, else where it stopped; the last token ends there.
    std::int64_t reached = 0;
};

// The caller's bounds for one line: milliseconds from the start of the call (0 or less: none),
// and a question asked repeatedly while the line runs (callable from any thread); true cancels.
struct TokenizeGuard {
    std::int64_t timeLimit = 0;
    std::function<bool()> shouldStop;
};

template <class T>
using TokenizeResult = std::expected<T, TokenizeLineError>;

class Grammar final : public TextMateRuleFactoryHelper,
                      public TextMateRuleCompilerContext,
                      public AttributedScopeStackMetadataProvider {
public:
    // Holds the repository strongly.
    Grammar(std::string scopeName, const RawGrammar& grammar, std::int32_t initialLanguage,
            const std::optional<std::map<std::string, std::int32_t>>& embeddedLanguages,
            const std::optional<std::map<std::string, StandardTokenType>>& tokenTypes,
            std::shared_ptr<const BalancedBracketSelectors> balancedBracketSelectors,
            std::shared_ptr<TextMateGrammarRepositoryWithTheme> grammarRepository,
            std::shared_ptr<TextMateOnigLibrary> onigLibrary);
    // As above, with the repository reference as given (the registry's is weak).
    Grammar(std::string scopeName, const RawGrammar& grammar, std::int32_t initialLanguage,
            const std::optional<std::map<std::string, std::int32_t>>& embeddedLanguages,
            const std::optional<std::map<std::string, StandardTokenType>>& tokenTypes,
            std::shared_ptr<const BalancedBracketSelectors> balancedBracketSelectors,
            GrammarRepositoryReference repositoryReference, std::shared_ptr<TextMateOnigLibrary> onigLibrary);
    ~Grammar() override;
    Grammar(const Grammar&) = delete;
    Grammar& operator=(const Grammar&) = delete;

    // A copy whose repository holds "$self" (the top-level patterns named by the scope name) and
    // "$base" (the given base, else that "$self").
    static RawGrammar initializeGrammar(const RawGrammar& grammar, const std::optional<RawRule>& base);

    const std::string& rootScopeName() const { return rootScopeName_; }
    const BalancedBracketSelectors* balancedBracketSelectors() const { return balancedBracketSelectors_.get(); }
    const RawGrammar& grammar() const { return grammar_; }
    const std::vector<TokenTypeMatcher>& tokenTypeMatchers() const { return tokenTypeMatchers_; }
    const std::set<std::string, std::less<>>& unresolvedExternalScopes() const { return unresolvedExternalScopes_; }

    // Line entry points: the line without its line break, the state after the previous line
    // (none or INITIAL for the first), a time limit in milliseconds (0: none).
    TokenizeResult<TokenizeLineResult> tokenizeLine(std::string_view lineText, const StateStackPtr& previousState,
                                                    std::int64_t timeLimit = 0);
    TokenizeResult<TokenizeLineResult2> tokenizeLine2(std::string_view lineText, const StateStackPtr& previousState,
                                                      std::int64_t timeLimit = 0);
    // The guarded entry: the guard's limit fixes a deadline on ZorvikPatchClock once the root
    // rule is built, and its stop question cancels the line. Time spent compiling patterns is not
    // counted against the deadline: a line's first use of a rule pays for its compile, and the
    // tokens must not depend on how fast the machine compiles.
    TokenizeResult<TokenizeLineResult2> tokenizeLine2(std::string_view lineText, const StateStackPtr& previousState,
                                                      const TokenizeGuard& tokenizeGuard);

    struct LineStart {
        StateStackPtr stack;
        bool isFirstLine = false;
    };
    // The previous state with its line positions reset, or the root state for a first line.
    LineStart stateForTokenizingLine(const StateStackPtr& previousState);
    LineTokens makeLineTokens(bool emitBinaryTokens, std::string_view lineText) const;
    // The root rule's id, compiling the root rule (and the injections) on first use.
    RuleID prepareForTokenization();
    // The same, asking `shouldStop` before each rule is built (a large grammar has thousands);
    // none once it answered true. The rules built until then are dropped: the next call starts
    // the build again.
    std::optional<RuleID> prepareForTokenization(const std::function<bool()>& shouldStop);

    // The rule table.
    Rule* rule(RuleID id) const override;
    Rule* registerRule(const std::function<std::shared_ptr<Rule>(RuleID id)>& make) override;
    // Other grammars, for the rule factory.
    const RawGrammar* externalGrammar(std::string_view scopeName, const RawRuleCollection& repository) override;
    const RawGrammar* getExternalGrammar(std::string_view scopeName, const RawRuleCollection* repository);
    // The regular-expression library.
    std::expected<std::unique_ptr<TextMateOnigScanner>, filekitcore::AnyError> createOnigScanner(
        const std::vector<std::string>& patterns) override;
    std::shared_ptr<const OnigString> createOnigString(std::string_view text) override;
    // ZorvikPatchClock nanoseconds spent in createOnigScanner so far.
    std::uint64_t compileNanoseconds() const { return compileNanoseconds_; }

    // Scope attributes and theme styles for the scope stacks.
    BasicScopeAttributes getMetadataForScope(std::optional<std::string_view> scopeName) const override;
    std::optional<StyleAttributes> themeMatch(const ScopeStackPtr& scopePath) const override;
    std::uint32_t getDefaultMetadata() const;
    // The repository in use as theme provider, or the detached provider.
    std::shared_ptr<const TextMateThemeProvider> themeProvider() const;

    // Collected on first use: own injections first, then those of the injection grammars, sorted
    // by priority (stable).
    const std::vector<Injection>& getInjections();
    // After grammars were added to the repository: completes includes that had been missing and
    // collects the injections again when their grammars or names changed.
    void refreshAfterRepositoryChange(const std::set<std::string, std::less<>>& addedScopeNames);
    // Drops the compiled scanners of every rule; they are built again on next use.
    void dispose();

    // The lines tokenized lately with their results, for a line met again in an equal state.
    struct LineMemo;
    LineMemo& lineMemo();
    // The theme provider's identity (see TextMateThemeProvider).
    std::uint64_t themeIdentity() const;

private:
    std::vector<Injection> collectInjections();
    void appendInjections(std::vector<Injection>& into, std::string_view selector, RuleID ruleID,
                          const RawGrammar* grammar) const;

    std::string rootScopeName_;
    std::shared_ptr<const BalancedBracketSelectors> balancedBracketSelectors_;
    std::optional<RuleID> rootID_;
    RuleID lastRuleID_ = 0;
    std::vector<std::shared_ptr<Rule>> ruleIDToDescriptor_{nullptr};
    std::map<std::string, RawGrammar, std::less<>> includedGrammars_;
    std::set<std::string, std::less<>> unresolvedExternalScopes_;
    GrammarRepositoryReference repositoryReference_;
    RawGrammar grammar_;
    std::optional<std::vector<Injection>> cachedInjections_;
    std::vector<std::string> cachedInjectionScopeNames_;
    BasicScopeAttributesProvider basicScopeAttributesProvider_;
    std::shared_ptr<TextMateOnigLibrary> onigLibrary_;
    RuleFactory ruleFactory_;
    std::vector<TokenTypeMatcher> tokenTypeMatchers_;
    std::unique_ptr<LineMemo> lineMemo_;
    std::uint64_t compileNanoseconds_ = 0;
    // Asked by registerRule() while a stoppable build runs.
    const std::function<bool()>* buildShouldStop_ = nullptr;
};

}  // namespace zorvik::lumoracore
