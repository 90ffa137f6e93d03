#include "LumoraCore/TextMate/Tokenizer/Grammar.h"

#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"
#include "LumoraCore/TextMate/Scanner/OnigString.h"
#include "LumoraCore/TextMate/Scanner/TextMateOnigScanner.h"
#include "LumoraCore/TextMate/Scopes/AttributedScopeStack.h"
#include "LumoraCore/TextMate/Scopes/StateStack.h"
#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"
#include "LumoraCore/TextMate/Theme/ScopeStack.h"
#include "LumoraCore/TextMate/Tokenizer/LineTokenizer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace zorvik::lumoracore {

namespace {

std::vector<TokenTypeMatcher> makeTokenTypeMatchers(
    const std::optional<std::map<std::string, StandardTokenType>>& tokenTypes) {
    std::vector<TokenTypeMatcher> matchers;
    if (!tokenTypes) return matchers;
    for (const std::string& selector : orderedKeys(*tokenTypes, std::nullopt)) {
        const StandardTokenType type = tokenTypes->at(selector);
        for (MatcherWithPriority<ScopeList>& parsed : ScopeSelector::parse(selector))
            matchers.push_back({std::move(parsed.matcher), type});
    }
    return matchers;
}

const std::shared_ptr<const TextMateThemeProvider>& detachedThemeProvider() {
    static const std::shared_ptr<const TextMateThemeProvider> provider = std::make_shared<DetachedThemeProvider>();
    return provider;
}

// Frame by frame the same word and the same scope names.
bool sameScopes(const AttributedScopeStack* a, const AttributedScopeStack* b) {
    for (; a != b; a = a->parent().get(), b = b->parent().get()) {
        if (a == nullptr || b == nullptr || a->tokenAttributes() != b->tokenAttributes()) return false;
        const ScopeStack* p = a->scopePath().get();
        const ScopeStack* q = b->scopePath().get();
        for (; p != q; p = p->parent().get(), q = q->parent().get())
            if (p == nullptr || q == nullptr || p->scopeName() != q->scopeName()) return false;
    }
    return true;
}

// Frame by frame the same rule, end pattern, positions, flag and scopes.
bool sameState(const StateStackImpl* a, const StateStackImpl* b) {
    for (; a != b; a = a->parent().get(), b = b->parent().get()) {
        if (a == nullptr || b == nullptr) return false;
        if (a->depth() != b->depth() || a->ruleID() != b->ruleID() || a->enterPos() != b->enterPos() ||
            a->anchorPos() != b->anchorPos() || a->beginRuleCapturedEOL() != b->beginRuleCapturedEOL() ||
            a->endRule() != b->endRule())
            return false;
        if (!sameScopes(a->nameScopesList().get(), b->nameScopesList().get()) ||
            !sameScopes(a->contentNameScopesList().get(), b->contentNameScopesList().get()))
            return false;
    }
    return true;
}

std::size_t mixed(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// A hash over the text and the parts of the state that most often tell states apart.
std::size_t lineKey(std::string_view text, const Grammar::LineStart& start) {
    std::size_t key = mixed(std::hash<std::string_view>()(text), start.isFirstLine ? 1 : 0);
    for (const StateStackImpl* frame = start.stack.get(); frame != nullptr; frame = frame->parent().get()) {
        key = mixed(key, static_cast<std::size_t>(frame->ruleID()));
        if (frame->endRule()) key = mixed(key, std::hash<std::string>()(*frame->endRule()));
        if (const auto& scopes = frame->contentNameScopesList()) key = mixed(key, scopes->tokenAttributes());
    }
    return key;
}

}  // namespace

// A line's tokens and end state follow from its text, its start state and the theme alone, so a
// line met again in an equal state (a closing brace, a blank line, a licence header in the next
// file) takes the remembered result. Results cut short by a limit are not kept. Bounded: when
// full, it starts over.
struct Grammar::LineMemo {
    template <class Result>
    struct Entry {
        std::string text;
        StateStackPtr start;
        bool isFirstLine;
        std::uint64_t theme;
        Result result;
    };
    template <class Result>
    using Table = std::unordered_multimap<std::size_t, Entry<Result>>;

    // Lines per table; a line with scope names takes kilobytes, one with words a few dozen bytes.
    template <class Result>
    static constexpr std::size_t capacity = std::is_same_v<Result, TokenizeLineResult2> ? 4096 : 1024;

    Table<TokenizeLineResult> lines;
    Table<TokenizeLineResult2> binaryLines;

    template <class Result>
    Table<Result>& table() {
        if constexpr (std::is_same_v<Result, TokenizeLineResult2>)
            return binaryLines;
        else
            return lines;
    }

    template <class Result>
    const Result* find(std::size_t key, std::string_view text, const LineStart& start, std::uint64_t theme) {
        auto [at, end] = table<Result>().equal_range(key);
        for (; at != end; ++at) {
            const Entry<Result>& entry = at->second;
            if (entry.theme == theme && entry.isFirstLine == start.isFirstLine && entry.text == text &&
                sameState(entry.start.get(), start.stack.get()))
                return &entry.result;
        }
        return nullptr;
    }

    template <class Result>
    void keep(std::size_t key, std::string_view text, const LineStart& start, std::uint64_t theme, const Result& result) {
        Table<Result>& into = table<Result>();
        if (into.size() >= capacity<Result>) into.clear();
        into.emplace(key, Entry<Result>{std::string(text), start.stack, start.isFirstLine, theme, result});
    }

    void clear() {
        lines.clear();
        binaryLines.clear();
    }
};

namespace {

bool guardEndsLine(std::uint64_t deadline, const std::function<bool()>* shouldStop) {
    if (deadline != 0 && ZorvikPatchClock::uptimeNanoseconds() > deadline) return true;
    return shouldStop != nullptr && (*shouldStop)();
}

template <class Result>
TokenizeResult<Result> tokenizeLineWith(Grammar& grammar, std::string_view lineText, const StateStackPtr& previousState,
                                        std::int64_t timeLimit, std::uint64_t deadline,
                                        const std::function<bool()>* shouldStop) {
    constexpr bool binary = std::is_same_v<Result, TokenizeLineResult2>;
    Grammar::LineStart start = grammar.stateForTokenizingLine(previousState);
    const std::uint64_t theme = grammar.themeIdentity();
    Grammar::LineMemo& memo = grammar.lineMemo();
    const std::size_t key = theme != 0 ? lineKey(lineText, start) : 0;
    // A remembered line stands unless the guard would end the line before its first search: a
    // passed deadline or a stop question answered yes take the tokenizer's own way.
    if (theme != 0)
        if (const Result* known = memo.find<Result>(key, lineText, start, theme))
            if (!guardEndsLine(deadline, shouldStop)) return *known;
    std::string text;
    text.reserve(lineText.size() + 1);
    text.append(lineText);
    text.push_back('\n');
    const std::shared_ptr<const OnigString> line = grammar.createOnigString(text);
    const std::int64_t lineLength = line->utf16Length();
    LineTokens lineTokens = grammar.makeLineTokens(binary, text);
    auto walked = tokenizeString(grammar, line, start.isFirstLine, 0, start.stack, lineTokens, true, timeLimit,
                                 deadline, shouldStop);
    if (!walked) return std::unexpected(std::move(walked).error());
    Result result;
    if constexpr (binary) result.reached = walked->stoppedEarly ? lineTokens.lastTokenEndIndex() : lineLength;
    if constexpr (binary)
        result.tokens = lineTokens.getBinaryResult(*walked->stack, lineLength);
    else
        result.tokens = lineTokens.getResult(*walked->stack, lineLength);
    result.ruleStack = std::move(walked->stack);
    result.stoppedEarly = walked->stoppedEarly;
    if (theme != 0 && !result.stoppedEarly) memo.keep<Result>(key, lineText, start, theme, result);
    return result;
}

}  // namespace

Grammar::Grammar(std::string scopeName, const RawGrammar& grammar, std::int32_t initialLanguage,
                 const std::optional<std::map<std::string, std::int32_t>>& embeddedLanguages,
                 const std::optional<std::map<std::string, StandardTokenType>>& tokenTypes,
                 std::shared_ptr<const BalancedBracketSelectors> balancedBracketSelectors,
                 std::shared_ptr<TextMateGrammarRepositoryWithTheme> grammarRepository,
                 std::shared_ptr<TextMateOnigLibrary> onigLibrary)
    : Grammar(std::move(scopeName), grammar, initialLanguage, embeddedLanguages, tokenTypes,
              std::move(balancedBracketSelectors), GrammarRepositoryReference{std::move(grammarRepository), {}},
              std::move(onigLibrary)) {}

Grammar::Grammar(std::string scopeName, const RawGrammar& grammar, std::int32_t initialLanguage,
                 const std::optional<std::map<std::string, std::int32_t>>& embeddedLanguages,
                 const std::optional<std::map<std::string, StandardTokenType>>& tokenTypes,
                 std::shared_ptr<const BalancedBracketSelectors> balancedBracketSelectors,
                 GrammarRepositoryReference repositoryReference, std::shared_ptr<TextMateOnigLibrary> onigLibrary)
    : rootScopeName_(std::move(scopeName)), balancedBracketSelectors_(std::move(balancedBracketSelectors)),
      repositoryReference_(std::move(repositoryReference)), grammar_(initializeGrammar(grammar, std::nullopt)),
      basicScopeAttributesProvider_(initialLanguage, embeddedLanguages), onigLibrary_(std::move(onigLibrary)),
      tokenTypeMatchers_(makeTokenTypeMatchers(tokenTypes)) {}

Grammar::~Grammar() { dispose(); }

RawGrammar Grammar::initializeGrammar(const RawGrammar& grammar, const std::optional<RawRule>& base) {
    RawGrammar copy = grammar;
    RawRule self;
    self.setLocation(grammar.location);
    self.setPatterns(grammar.patterns);
    self.setName(grammar.scopeName);
    copy.repository.set("$self", self);
    copy.repository.set("$base", base ? *base : self);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Lines

TokenizeResult<TokenizeLineResult> Grammar::tokenizeLine(std::string_view lineText, const StateStackPtr& previousState,
                                                         std::int64_t timeLimit) {
    return tokenizeLineWith<TokenizeLineResult>(*this, lineText, previousState, timeLimit, 0, nullptr);
}

TokenizeResult<TokenizeLineResult2> Grammar::tokenizeLine2(std::string_view lineText,
                                                           const StateStackPtr& previousState, std::int64_t timeLimit) {
    return tokenizeLineWith<TokenizeLineResult2>(*this, lineText, previousState, timeLimit, 0, nullptr);
}

TokenizeResult<TokenizeLineResult2> Grammar::tokenizeLine2(std::string_view lineText,
                                                           const StateStackPtr& previousState,
                                                           const TokenizeGuard& tokenizeGuard) {
    // Building the rules of a grammar met for the first time is no part of the line's time.
    prepareForTokenization();
    std::uint64_t deadline = 0;
    if (tokenizeGuard.timeLimit > 0)
        deadline = ZorvikPatchClock::uptimeNanoseconds() + static_cast<std::uint64_t>(tokenizeGuard.timeLimit) * 1'000'000u;
    const std::function<bool()>* shouldStop = tokenizeGuard.shouldStop ? &tokenizeGuard.shouldStop : nullptr;
    return tokenizeLineWith<TokenizeLineResult2>(*this, lineText, previousState, 0, deadline, shouldStop);
}

Grammar::LineStart Grammar::stateForTokenizingLine(const StateStackPtr& previousState) {
    if (previousState && previousState != StateStackImpl::INITIAL())
        return {previousState->resettingLinePositions(), false};
    const RuleID rootID = prepareForTokenization();
    const Rule* root = rule(rootID);
    const std::uint32_t defaults = getDefaultMetadata();
    const std::optional<std::string>& name = root->name();
    AttributedScopeStackPtr scopes = name ? AttributedScopeStack::createRootAndLookUpScopeName(*name, defaults, *this)
                                          : AttributedScopeStack::createRoot("unknown", defaults);
    return {StateStackImpl::make(nullptr, rootID, -1, -1, false, std::nullopt, scopes, scopes), true};
}

LineTokens Grammar::makeLineTokens(bool emitBinaryTokens, std::string_view lineText) const {
    return LineTokens(emitBinaryTokens, lineText, tokenTypeMatchers_, balancedBracketSelectors_.get());
}

RuleID Grammar::prepareForTokenization() {
    if (!rootID_) {
        rootID_ = ruleFactory_.getCompiledRuleID(*grammar_.repository["$self"], *this, grammar_.repository);
        if (!cachedInjections_) getInjections();
    }
    return *rootID_;
}

namespace {
// Unwinds a stopped rule build out of the rule factory's recursion.
struct RuleBuildStopped {};
}  // namespace

std::optional<RuleID> Grammar::prepareForTokenization(const std::function<bool()>& shouldStop) {
    if (rootID_) return *rootID_;
    buildShouldStop_ = &shouldStop;
    try {
        prepareForTokenization();
        buildShouldStop_ = nullptr;
        return *rootID_;
    } catch (const RuleBuildStopped&) {
        buildShouldStop_ = nullptr;
    }
    // The factory's cache names rules that were never stored: nothing built is kept.
    rootID_.reset();
    lastRuleID_ = 0;
    ruleIDToDescriptor_.assign(1, nullptr);
    ruleFactory_.clear();
    includedGrammars_.clear();
    unresolvedExternalScopes_.clear();
    cachedInjections_.reset();
    cachedInjectionScopeNames_.clear();
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Rule table, other grammars, regular expressions

Rule* Grammar::rule(RuleID id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= ruleIDToDescriptor_.size()) return nullptr;
    return ruleIDToDescriptor_[static_cast<std::size_t>(id)].get();
}

Rule* Grammar::registerRule(const std::function<std::shared_ptr<Rule>(RuleID id)>& make) {
    if (buildShouldStop_ != nullptr && (*buildShouldStop_)()) throw RuleBuildStopped();
    const RuleID id = ++lastRuleID_;
    if (ruleIDToDescriptor_.size() <= static_cast<std::size_t>(id))
        ruleIDToDescriptor_.resize(static_cast<std::size_t>(id) + 1);
    std::shared_ptr<Rule> made = make(id);
    // The factory may have registered further rules meanwhile: store by index, not reference.
    ruleIDToDescriptor_[static_cast<std::size_t>(id)] = made;
    return made.get();
}

const RawGrammar* Grammar::externalGrammar(std::string_view scopeName, const RawRuleCollection& repository) {
    return getExternalGrammar(scopeName, &repository);
}

const RawGrammar* Grammar::getExternalGrammar(std::string_view scopeName, const RawRuleCollection* repository) {
    if (const auto found = includedGrammars_.find(scopeName); found != includedGrammars_.end()) return &found->second;
    const auto source = repositoryReference_.get();
    const RawGrammar* raw = source ? source->lookup(scopeName) : nullptr;
    if (!raw) {
        unresolvedExternalScopes_.emplace(scopeName);
        return nullptr;
    }
    std::optional<RawRule> base;
    if (repository) base = (*repository)["$base"];
    RawGrammar initialised = initializeGrammar(*raw, base);
    return &includedGrammars_.emplace(std::string(scopeName), std::move(initialised)).first->second;
}

std::expected<std::unique_ptr<TextMateOnigScanner>, filekitcore::AnyError> Grammar::createOnigScanner(
    const std::vector<std::string>& patterns) {
    const std::uint64_t started = ZorvikPatchClock::uptimeNanoseconds();
    auto scanner = onigLibrary_->createOnigScanner(patterns);
    const std::uint64_t ended = ZorvikPatchClock::uptimeNanoseconds();
    if (ended > started) compileNanoseconds_ += ended - started;
    return scanner;
}

std::shared_ptr<const OnigString> Grammar::createOnigString(std::string_view text) {
    return onigLibrary_->createOnigString(text);
}

// ---------------------------------------------------------------------------------------------
// Metadata

BasicScopeAttributes Grammar::getMetadataForScope(std::optional<std::string_view> scopeName) const {
    return basicScopeAttributesProvider_.getBasicScopeAttributes(scopeName);
}

std::optional<StyleAttributes> Grammar::themeMatch(const ScopeStackPtr& scopePath) const {
    if (const auto source = repositoryReference_.get()) return source->themeMatch(scopePath);
    return std::nullopt;
}

std::uint32_t Grammar::getDefaultMetadata() const {
    const BasicScopeAttributes attributes = basicScopeAttributesProvider_.getDefaultAttributes();
    const auto source = repositoryReference_.get();
    const StyleAttributes defaults = source ? source->getDefaults() : DetachedThemeProvider().getDefaults();
    const std::uint32_t tokenType = attributes.tokenType == OptionalStandardTokenType::notSet
                                        ? 0u
                                        : static_cast<std::uint32_t>(attributes.tokenType);
    const std::uint32_t fontStyle =
        defaults.fontStyle == FontStyle::notSet ? 0u : static_cast<std::uint32_t>(defaults.fontStyle.rawValue);
    return static_cast<std::uint32_t>(attributes.languageID) | (tokenType << 8) | (fontStyle << 11) |
           (defaults.foregroundID << 15) | (defaults.backgroundID << 24);
}

std::shared_ptr<const TextMateThemeProvider> Grammar::themeProvider() const {
    if (auto source = repositoryReference_.get()) return source;
    return detachedThemeProvider();
}

// ---------------------------------------------------------------------------------------------
// Injections

const std::vector<Injection>& Grammar::getInjections() {
    if (!cachedInjections_) cachedInjections_ = collectInjections();
    return *cachedInjections_;
}

void Grammar::appendInjections(std::vector<Injection>& into, std::string_view selector, RuleID ruleID,
                               const RawGrammar* grammar) const {
    for (MatcherWithPriority<ScopeList>& parsed : ScopeSelector::parse(selector))
        into.push_back({std::string(selector), std::move(parsed.matcher), parsed.priority, ruleID, grammar});
}

std::vector<Injection> Grammar::collectInjections() {
    std::vector<Injection> result;
    for (const InjectionEntry& entry : grammar_.orderedInjections()) {
        const RuleID id = ruleFactory_.getCompiledRuleID(entry.rule, *this, grammar_.repository);
        appendInjections(result, entry.selector, id, &grammar_);
    }
    const auto source = repositoryReference_.get();
    cachedInjectionScopeNames_ = source ? source->injections(rootScopeName_) : std::vector<std::string>();
    for (const std::string& scopeName : cachedInjectionScopeNames_) {
        const RawGrammar* injected = getExternalGrammar(scopeName, nullptr);
        if (!injected || !injected->injectionSelector) continue;
        const RuleID id = ruleFactory_.getCompiledRuleID(*injected->repository["$self"], *this, injected->repository);
        appendInjections(result, *injected->injectionSelector, id, injected);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
    return result;
}

void Grammar::refreshAfterRepositoryChange(const std::set<std::string, std::less<>>& addedScopeNames) {
    // Rules may resolve differently now: remembered lines no longer stand.
    if (lineMemo_) lineMemo_->clear();
    std::set<std::string, std::less<>> newly;
    for (const std::string& name : addedScopeNames)
        if (unresolvedExternalScopes_.contains(name)) newly.insert(name);
    if (!newly.empty()) {
        for (const std::string& name : newly) unresolvedExternalScopes_.erase(name);
        if (ruleFactory_.refreshIncompletePatterns(*this)) dispose();
    }
    if (!cachedInjections_) return;
    const auto source = repositoryReference_.get();
    const std::vector<std::string> current = source ? source->injections(rootScopeName_) : std::vector<std::string>();
    const bool namesAdded = std::ranges::any_of(current, [&](const std::string& name) { return newly.contains(name); });
    if (current == cachedInjectionScopeNames_ && !namesAdded) return;
    cachedInjections_.reset();
    cachedInjections_ = collectInjections();
}

Grammar::LineMemo& Grammar::lineMemo() {
    if (!lineMemo_) lineMemo_ = std::make_unique<LineMemo>();
    return *lineMemo_;
}

std::uint64_t Grammar::themeIdentity() const {
    if (const auto source = repositoryReference_.get()) return source->themeIdentity();
    return DetachedThemeProvider::identity;
}

void Grammar::dispose() {
    if (lineMemo_) lineMemo_->clear();
    for (const std::shared_ptr<Rule>& rule : ruleIDToDescriptor_)
        if (rule) rule->dispose();
}

}  // namespace zorvik::lumoracore
