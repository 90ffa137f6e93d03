#pragma once
// Scope selectors ("L:text.html - comment", "source.js string, comment"): parsed into matchers
// with priorities and tested against scope lists (the names of a scope path, outermost first);
// and the balanced-bracket selectors that say whether a token's brackets count.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

using ScopeList = std::vector<std::string>;

template <class T>
struct MatcherWithPriority {
    std::function<bool(const T&)> matcher;
    int priority = 0;  // -1 left, 0 none, 1 right
};

// A parsed selector expression; immutable, shared by the matchers made from it.
class ScopeSelectorExpression {
public:
    virtual ~ScopeSelectorExpression() = default;
    using NamePredicate = std::function<bool(std::span<const std::string> identifiers)>;
    virtual bool evaluate(const NamePredicate& matchesName) const = 0;
};

struct ParsedScopeSelector {
    std::shared_ptr<const ScopeSelectorExpression> expression;
    int priority = 0;
};

// The selector's comma-separated items with their priorities.
std::vector<ParsedScopeSelector> parseScopeSelector(std::string_view selector);

template <class T>
std::vector<MatcherWithPriority<T>> createMatchers(
    std::string_view selector, std::function<bool(std::span<const std::string> identifiers, const T& input)> matchesName) {
    std::vector<MatcherWithPriority<T>> matchers;
    for (ParsedScopeSelector& parsed : parseScopeSelector(selector)) {
        matchers.push_back({[expression = std::move(parsed.expression), matchesName](const T& input) {
                                return expression->evaluate([&](std::span<const std::string> identifiers) {
                                    return matchesName(identifiers, input);
                                });
                            },
                            parsed.priority});
    }
    return matchers;
}

// The identifiers occur in the scopes in order, each equal to its scope or one of its
// dot-separated prefixes.
bool matchesScopeNames(std::span<const std::string> identifiers, std::span<const std::string> scopes);

namespace ScopeSelector {
std::vector<MatcherWithPriority<ScopeList>> parse(std::string_view selector);
// True when a matcher of the selector accepts the scopes; no matcher matches nothing.
bool matches(std::string_view selector, const ScopeList& scopes);
}  // namespace ScopeSelector

class BalancedBracketSelectors {
public:
    BalancedBracketSelectors(const std::vector<std::string>& balancedBracketScopes,
                             const std::vector<std::string>& unbalancedBracketScopes);

    bool match(const ScopeList& scopes) const;
    bool matchesAlways() const { return allowAny_ && unbalanced_.empty(); }
    bool matchesNever() const { return balanced_.empty() && !allowAny_; }

private:
    std::vector<std::function<bool(const ScopeList&)>> balanced_;
    std::vector<std::function<bool(const ScopeList&)>> unbalanced_;
    bool allowAny_ = false;
};

}  // namespace zorvik::lumoracore
