#pragma once
// The rule table a grammar keeps, as the rules and the state stack see it: rules are numbered
// from 1 in registration order and refer to each other by id.

#include <cstdint>
#include <functional>
#include <memory>

namespace zorvik::lumoracore {

class Rule;  // the compiled rule, defined with the rule model

using RuleID = std::int32_t;

class TextMateRuleRegistry {
public:
    virtual ~TextMateRuleRegistry() = default;

    // The rule with the id, or null (also for ids outside the table). The registry owns it.
    virtual Rule* rule(RuleID id) const = 0;
    Rule* getRule(RuleID id) const { return rule(id); }

    // Takes the next id, calls make with it (so the id is fixed before the rules the new one
    // refers to are made), stores the result under it and returns it.
    virtual Rule* registerRule(const std::function<std::shared_ptr<Rule>(RuleID id)>& make) = 0;
};

}  // namespace zorvik::lumoracore
