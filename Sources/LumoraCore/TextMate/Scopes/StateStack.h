#pragma once
// The rule state stack: one immutable frame per rule still open at the end of a line, linked to
// the frame of the rule around it, handed from one line to the next. Frames are never changed
// after they are made, but for the two line positions that reset() clears.

#include "LumoraCore/TextMate/Scopes/AttributedScopeStack.h"
#include "LumoraCore/TextMate/Scopes/TextMateRuleRegistry.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::lumoracore {

// One frame in serialisable form.
struct StateStackFrame {
    RuleID ruleID = 0;
    std::optional<std::int32_t> enterPos;
    std::optional<std::int32_t> anchorPos;
    bool beginRuleCapturedEOL = false;
    std::optional<std::string> endRule;
    std::vector<AttributedScopeStackFrame> nameScopesList;
    std::vector<AttributedScopeStackFrame> contentNameScopesList;

    RuleID& ruleId() { return ruleID; }
    bool operator==(const StateStackFrame&) const = default;

    // Keys "ruleId", "enterPos", "anchorPos", "beginRuleCapturedEOL", "endRule", "nameScopesList",
    // "contentNameScopesList"; the three optional ones only when present.
    nlohmann::json toJSON() const;
    // Missing optional keys read as absent; none when a required key is missing or a value has the wrong kind.
    static std::optional<StateStackFrame> fromJSON(const nlohmann::json& value);
};

class StateStackImpl;
using StateStackPtr = std::shared_ptr<const StateStackImpl>;

class StateStackImpl : public std::enable_shared_from_this<StateStackImpl> {
public:
    // The state before the first line, shared by the whole process and recognised by identity:
    // rule 0, positions 0, no scopes, depth 1.
    static const StateStackPtr& INITIAL();

    static StateStackPtr make(StateStackPtr parent, RuleID ruleID, std::int32_t enterPos, std::int32_t anchorPos,
                              bool beginRuleCapturedEOL, std::optional<std::string> endRule,
                              AttributedScopeStackPtr nameScopesList, AttributedScopeStackPtr contentNameScopesList);
    // A frame made from its serialised form over the parent; absent positions become -1.
    static StateStackPtr pushFrame(StateStackPtr parent, const StateStackFrame& frame);

    ~StateStackImpl();
    StateStackImpl(const StateStackImpl&) = delete;
    StateStackImpl& operator=(const StateStackImpl&) = delete;

    const StateStackPtr& parent() const { return parent_; }
    RuleID ruleID() const { return ruleID_; }
    bool beginRuleCapturedEOL() const { return beginRuleCapturedEOL_; }
    const std::optional<std::string>& endRule() const { return endRule_; }
    const AttributedScopeStackPtr& nameScopesList() const { return nameScopesList_; }
    const AttributedScopeStackPtr& contentNameScopesList() const { return contentNameScopesList_; }
    int depth() const { return depth_; }
    std::int32_t enterPos() const { return enterPos_; }
    std::int32_t anchorPos() const { return anchorPos_; }

    StateStackPtr push(RuleID ruleID, std::int32_t enterPos, std::int32_t anchorPos, bool beginRuleCapturedEOL,
                       std::optional<std::string> endRule, AttributedScopeStackPtr nameScopesList,
                       AttributedScopeStackPtr contentNameScopesList) const;
    // The parent, or this frame when it has none.
    StateStackPtr safePop() const;
    // Sets both positions to -1 here and in every ancestor, in place: only for a chain the caller
    // alone holds. Everything else uses resettingLinePositions().
    void reset() const;
    // This chain when every frame already has both positions at -1; else a copy of the frames down
    // to the first such frame, with -1 positions, over the shared rest.
    StateStackPtr resettingLinePositions() const;
    StateStackPtr clone() const { return shared_from_this(); }

    // Same rule ids, depths and end rules frame by frame, and equal content scopes at the top;
    // positions, the EOL flag and the name scopes play no part.
    bool equals(const StateStackImpl* other) const;
    // A frame from this one down, all at the other's entry position, has the other's rule.
    bool hasSameRuleAs(const StateStackImpl& other) const;
    StateStackPtr withContentNameScopesList(AttributedScopeStackPtr contentNameScopesList) const;
    StateStackPtr withEndRule(std::string endRule) const;

    // The rule of this frame; its id must be registered there.
    Rule* getRule(const TextMateRuleRegistry& registry) const { return registry.rule(ruleID_); }

    StateStackFrame toStateStackFrame() const;
    // "[(1, source.t, source.t meta.x),(…)]", root first; an absent scope list reads "undefined".
    std::string description() const;

private:
    template <class T, class... Args>
    friend std::shared_ptr<const T> makeChainNode(Args&&... args);
    StateStackImpl(StateStackPtr parent, RuleID ruleID, std::int32_t enterPos, std::int32_t anchorPos,
                   bool beginRuleCapturedEOL, std::optional<std::string> endRule,
                   AttributedScopeStackPtr nameScopesList, AttributedScopeStackPtr contentNameScopesList);

    StateStackPtr parent_;
    RuleID ruleID_;
    bool beginRuleCapturedEOL_;
    std::optional<std::string> endRule_;
    AttributedScopeStackPtr nameScopesList_;
    AttributedScopeStackPtr contentNameScopesList_;
    int depth_;
    mutable std::int32_t enterPos_;
    mutable std::int32_t anchorPos_;
};

}  // namespace zorvik::lumoracore
