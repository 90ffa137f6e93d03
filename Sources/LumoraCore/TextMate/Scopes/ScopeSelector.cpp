#include "LumoraCore/TextMate/Scopes/ScopeSelector.h"

#include <optional>

namespace zorvik::lumoracore {

namespace {

bool isIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':';
}
bool isIdentifierByte(char c) { return isIdentifierStart(c) || c == '-'; }
bool isOperator(char c) { return c == ',' || c == '|' || c == '-' || c == '(' || c == ')'; }

// Splits selector text into tokens: a priority prefix "L:" or "R:", an identifier, or one of the
// operators , | - ( ). Every other character only separates tokens.
class SelectorTokenizer {
public:
    explicit SelectorTokenizer(std::string_view source) : source_(source) {}

    std::optional<std::string_view> next() {
        while (position_ < source_.size()) {
            const std::size_t at = position_;
            const char c = source_[at];
            if ((c == 'L' || c == 'R') && at + 1 < source_.size() && source_[at + 1] == ':') {
                position_ = at + 2;
                return source_.substr(at, 2);
            }
            if (isIdentifierStart(c)) {
                std::size_t end = at + 1;
                while (end < source_.size() && isIdentifierByte(source_[end])) ++end;
                position_ = end;
                return source_.substr(at, end - at);
            }
            ++position_;
            if (isOperator(c)) return source_.substr(at, 1);
        }
        return std::nullopt;
    }

private:
    std::string_view source_;
    std::size_t position_ = 0;
};

bool isIdentifier(std::string_view token) {
    for (const char c : token)
        if (isIdentifierStart(c)) return true;
    return false;
}

struct Names final : ScopeSelectorExpression {
    std::vector<std::string> identifiers;
    bool evaluate(const NamePredicate& matchesName) const override { return matchesName(identifiers); }
};

struct Negation final : ScopeSelectorExpression {
    std::shared_ptr<const ScopeSelectorExpression> operand;  // none: never matches
    bool evaluate(const NamePredicate& matchesName) const override {
        return operand && !operand->evaluate(matchesName);
    }
};

struct Conjunction final : ScopeSelectorExpression {
    std::vector<std::shared_ptr<const ScopeSelectorExpression>> operands;
    bool evaluate(const NamePredicate& matchesName) const override {
        for (const auto& operand : operands)
            if (!operand->evaluate(matchesName)) return false;
        return true;
    }
};

struct Disjunction final : ScopeSelectorExpression {
    std::vector<std::shared_ptr<const ScopeSelectorExpression>> alternatives;
    bool evaluate(const NamePredicate& matchesName) const override {
        for (const auto& alternative : alternatives)
            if (alternative->evaluate(matchesName)) return true;
        return false;
    }
};

// Selectors come from grammars, which users provide: nesting of parentheses and negations deeper
// than this ends the selector there, as if its text stopped, so parsing never runs out of stack.
constexpr int maxSelectorNesting = 256;

class SelectorParser {
public:
    explicit SelectorParser(std::string_view source) : tokenizer_(source) { advance(); }

    std::vector<ParsedScopeSelector> list() {
        std::vector<ParsedScopeSelector> result;
        while (token_) {
            int priority = 0;
            if (token_->size() == 2 && (*token_)[1] == ':') {
                priority = (*token_)[0] == 'R' ? 1 : ((*token_)[0] == 'L' ? -1 : 0);
                advance();
            }
            result.push_back({conjunction(), priority});
            if (token_ != std::string_view(",")) break;
            advance();
        }
        return result;
    }

private:
    void advance() { token_ = tokenizer_.next(); }

    std::shared_ptr<const ScopeSelectorExpression> conjunction() {
        auto result = std::make_shared<Conjunction>();
        while (auto operand = this->operand()) result->operands.push_back(std::move(operand));
        return result;
    }

    std::shared_ptr<const ScopeSelectorExpression> operand() {
        if (!token_ || nesting_ >= maxSelectorNesting) return nullptr;
        if (*token_ == "-") {
            advance();
            ++nesting_;
            auto result = std::make_shared<Negation>();
            result->operand = operand();
            --nesting_;
            return result;
        }
        if (*token_ == "(") {
            advance();
            ++nesting_;
            auto inner = innerExpression();
            --nesting_;
            if (token_ == std::string_view(")")) advance();
            return inner;
        }
        if (isIdentifier(*token_)) {
            auto names = std::make_shared<Names>();
            do {
                names->identifiers.emplace_back(*token_);
                advance();
            } while (token_ && isIdentifier(*token_));
            return names;
        }
        return nullptr;
    }

    std::shared_ptr<const ScopeSelectorExpression> innerExpression() {
        auto result = std::make_shared<Disjunction>();
        result->alternatives.push_back(conjunction());
        while (token_ == std::string_view("|") || token_ == std::string_view(",")) {
            do advance();
            while (token_ == std::string_view("|") || token_ == std::string_view(","));
            result->alternatives.push_back(conjunction());
        }
        return result;
    }

    SelectorTokenizer tokenizer_;
    std::optional<std::string_view> token_;
    int nesting_ = 0;
};

// The scope equals the identifier or begins with it and a dot; compared in place.
bool scopeMatches(std::string_view scope, std::string_view identifier) {
    if (scope.empty() || !scope.starts_with(identifier)) return false;
    return scope.size() == identifier.size() || scope[identifier.size()] == '.';
}

}  // namespace

std::vector<ParsedScopeSelector> parseScopeSelector(std::string_view selector) { return SelectorParser(selector).list(); }

bool matchesScopeNames(std::span<const std::string> identifiers, std::span<const std::string> scopes) {
    if (scopes.size() < identifiers.size()) return false;
    std::size_t p = 0;
    for (const std::string& identifier : identifiers) {
        while (p < scopes.size() && !scopeMatches(scopes[p], identifier)) ++p;
        if (p == scopes.size()) return false;
        ++p;
    }
    return true;
}

namespace ScopeSelector {

std::vector<MatcherWithPriority<ScopeList>> parse(std::string_view selector) {
    return createMatchers<ScopeList>(selector, [](std::span<const std::string> identifiers, const ScopeList& scopes) {
        return matchesScopeNames(identifiers, scopes);
    });
}

bool matches(std::string_view selector, const ScopeList& scopes) {
    for (const auto& matcher : parse(selector))
        if (matcher.matcher(scopes)) return true;
    return false;
}

}  // namespace ScopeSelector

BalancedBracketSelectors::BalancedBracketSelectors(const std::vector<std::string>& balancedBracketScopes,
                                                   const std::vector<std::string>& unbalancedBracketScopes) {
    for (const std::string& selector : balancedBracketScopes) {
        if (selector == "*") {
            allowAny_ = true;
            continue;
        }
        for (auto& matcher : ScopeSelector::parse(selector)) balanced_.push_back(std::move(matcher.matcher));
    }
    for (const std::string& selector : unbalancedBracketScopes)
        for (auto& matcher : ScopeSelector::parse(selector)) unbalanced_.push_back(std::move(matcher.matcher));
}

bool BalancedBracketSelectors::match(const ScopeList& scopes) const {
    for (const auto& unbalanced : unbalanced_)
        if (unbalanced(scopes)) return false;
    for (const auto& balanced : balanced_)
        if (balanced(scopes)) return true;
    return allowAny_;
}

}  // namespace zorvik::lumoracore
