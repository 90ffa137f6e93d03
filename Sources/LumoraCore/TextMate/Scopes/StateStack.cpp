#include "LumoraCore/TextMate/Scopes/StateStack.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace zorvik::lumoracore {

namespace {

std::optional<std::vector<AttributedScopeStackFrame>> framesFromJSON(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<AttributedScopeStackFrame> frames;
    for (const auto& element : value) {
        auto frame = AttributedScopeStackFrame::fromJSON(element);
        if (!frame) return std::nullopt;
        frames.push_back(std::move(*frame));
    }
    return frames;
}

nlohmann::json framesToJSON(const std::vector<AttributedScopeStackFrame>& frames) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& frame : frames) out.push_back(frame.toJSON());
    return out;
}

std::optional<std::int32_t> int32Member(const nlohmann::json& object, const char* key, bool& ok) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) {
        ok = false;
        return std::nullopt;
    }
    const auto value = it->get<std::int64_t>();
    if (value < INT32_MIN || value > INT32_MAX) {
        ok = false;
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::string scopesText(const AttributedScopeStackPtr& list) {
    if (!list) return "undefined";
    return list->description();
}

}  // namespace

nlohmann::json StateStackFrame::toJSON() const {
    nlohmann::json out = nlohmann::json::object();
    out["ruleId"] = ruleID;
    if (enterPos) out["enterPos"] = *enterPos;
    if (anchorPos) out["anchorPos"] = *anchorPos;
    out["beginRuleCapturedEOL"] = beginRuleCapturedEOL;
    if (endRule) out["endRule"] = *endRule;
    out["nameScopesList"] = framesToJSON(nameScopesList);
    out["contentNameScopesList"] = framesToJSON(contentNameScopesList);
    return out;
}

std::optional<StateStackFrame> StateStackFrame::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    bool ok = true;
    StateStackFrame frame;
    const auto rule = int32Member(value, "ruleId", ok);
    if (!rule || !ok) return std::nullopt;
    frame.ruleID = *rule;
    frame.enterPos = int32Member(value, "enterPos", ok);
    frame.anchorPos = int32Member(value, "anchorPos", ok);
    if (!ok) return std::nullopt;
    const auto eol = value.find("beginRuleCapturedEOL");
    if (eol == value.end() || !eol->is_boolean()) return std::nullopt;
    frame.beginRuleCapturedEOL = eol->get<bool>();
    if (const auto end = value.find("endRule"); end != value.end() && !end->is_null()) {
        if (!end->is_string()) return std::nullopt;
        frame.endRule = end->get<std::string>();
    }
    const auto names = value.find("nameScopesList");
    const auto contents = value.find("contentNameScopesList");
    if (names == value.end() || contents == value.end()) return std::nullopt;
    auto nameFrames = framesFromJSON(*names);
    auto contentFrames = framesFromJSON(*contents);
    if (!nameFrames || !contentFrames) return std::nullopt;
    frame.nameScopesList = std::move(*nameFrames);
    frame.contentNameScopesList = std::move(*contentFrames);
    return frame;
}

StateStackImpl::StateStackImpl(StateStackPtr parent, RuleID ruleID, std::int32_t enterPos, std::int32_t anchorPos,
                               bool beginRuleCapturedEOL, std::optional<std::string> endRule,
                               AttributedScopeStackPtr nameScopesList, AttributedScopeStackPtr contentNameScopesList)
    : parent_(std::move(parent)), ruleID_(ruleID), beginRuleCapturedEOL_(beginRuleCapturedEOL),
      endRule_(std::move(endRule)), nameScopesList_(std::move(nameScopesList)),
      contentNameScopesList_(std::move(contentNameScopesList)), depth_(parent_ ? parent_->depth_ + 1 : 1),
      enterPos_(enterPos), anchorPos_(anchorPos) {}

StateStackImpl::~StateStackImpl() = default;

StateStackPtr StateStackImpl::make(StateStackPtr parent, RuleID ruleID, std::int32_t enterPos, std::int32_t anchorPos,
                                   bool beginRuleCapturedEOL, std::optional<std::string> endRule,
                                   AttributedScopeStackPtr nameScopesList,
                                   AttributedScopeStackPtr contentNameScopesList) {
    return makeChainNode<StateStackImpl>(std::move(parent), ruleID, enterPos, anchorPos, beginRuleCapturedEOL,
                                         std::move(endRule), std::move(nameScopesList),
                                         std::move(contentNameScopesList));
}

const StateStackPtr& StateStackImpl::INITIAL() {
    // Never released: threads may still hold it while the process ends.
    static const StateStackPtr* const initial =
        new StateStackPtr(make(nullptr, 0, 0, 0, false, std::nullopt, nullptr, nullptr));
    return *initial;
}

StateStackPtr StateStackImpl::push(RuleID ruleID, std::int32_t enterPos, std::int32_t anchorPos,
                                   bool beginRuleCapturedEOL, std::optional<std::string> endRule,
                                   AttributedScopeStackPtr nameScopesList,
                                   AttributedScopeStackPtr contentNameScopesList) const {
    return make(shared_from_this(), ruleID, enterPos, anchorPos, beginRuleCapturedEOL, std::move(endRule),
                std::move(nameScopesList), std::move(contentNameScopesList));
}

StateStackPtr StateStackImpl::safePop() const { return parent_ ? parent_ : shared_from_this(); }

void StateStackImpl::reset() const {
    for (const StateStackImpl* frame = this; frame; frame = frame->parent_.get()) {
        frame->enterPos_ = -1;
        frame->anchorPos_ = -1;
    }
}

StateStackPtr StateStackImpl::resettingLinePositions() const {
    // The frames from this one down to the last that has a position set; below it the chain is
    // already reset and is shared as it is.
    std::vector<const StateStackImpl*> frames;
    std::size_t copied = 0;
    for (const StateStackImpl* frame = this; frame; frame = frame->parent_.get()) {
        frames.push_back(frame);
        if (frame->enterPos_ != -1 || frame->anchorPos_ != -1) copied = frames.size();
    }
    if (copied == 0) return shared_from_this();
    StateStackPtr result = frames[copied - 1]->parent_;
    for (std::size_t i = copied; i-- > 0;) {
        const StateStackImpl& f = *frames[i];
        result = make(std::move(result), f.ruleID_, -1, -1, f.beginRuleCapturedEOL_, f.endRule_, f.nameScopesList_,
                      f.contentNameScopesList_);
    }
    return result;
}

bool StateStackImpl::equals(const StateStackImpl* other) const {
    if (!other) return false;
    if (other == this) return true;
    const StateStackImpl* a = this;
    const StateStackImpl* b = other;
    while (a != b) {
        if (!a || !b) return false;
        if (a->depth_ != b->depth_ || a->ruleID_ != b->ruleID_ || a->endRule_ != b->endRule_) return false;
        a = a->parent_.get();
        b = b->parent_.get();
    }
    return AttributedScopeStack::equals(contentNameScopesList_.get(), other->contentNameScopesList_.get());
}

bool StateStackImpl::hasSameRuleAs(const StateStackImpl& other) const {
    for (const StateStackImpl* frame = this; frame && frame->enterPos_ == other.enterPos_;
         frame = frame->parent_.get())
        if (frame->ruleID_ == other.ruleID_) return true;
    return false;
}

StateStackPtr StateStackImpl::withContentNameScopesList(AttributedScopeStackPtr contentNameScopesList) const {
    if (contentNameScopesList_ == contentNameScopesList) return shared_from_this();
    return make(parent_, ruleID_, enterPos_, anchorPos_, beginRuleCapturedEOL_, endRule_, nameScopesList_,
                std::move(contentNameScopesList));
}

StateStackPtr StateStackImpl::withEndRule(std::string endRule) const {
    if (endRule_ == endRule) return shared_from_this();
    return make(parent_, ruleID_, enterPos_, anchorPos_, beginRuleCapturedEOL_, std::move(endRule), nameScopesList_,
                contentNameScopesList_);
}

StateStackFrame StateStackImpl::toStateStackFrame() const {
    StateStackFrame frame;
    frame.ruleID = ruleID_;
    frame.beginRuleCapturedEOL = beginRuleCapturedEOL_;
    frame.endRule = endRule_;
    const AttributedScopeStack* parentNames = parent_ ? parent_->nameScopesList_.get() : nullptr;
    if (nameScopesList_)
        frame.nameScopesList = nameScopesList_->getExtensionIfDefined(parentNames).value_or(
            std::vector<AttributedScopeStackFrame>{});
    if (contentNameScopesList_)
        frame.contentNameScopesList = contentNameScopesList_->getExtensionIfDefined(nameScopesList_.get())
                                          .value_or(std::vector<AttributedScopeStackFrame>{});
    return frame;
}

StateStackPtr StateStackImpl::pushFrame(StateStackPtr parent, const StateStackFrame& frame) {
    AttributedScopeStackPtr names =
        AttributedScopeStack::fromExtension(parent ? parent->nameScopesList_ : nullptr, frame.nameScopesList);
    AttributedScopeStackPtr content = AttributedScopeStack::fromExtension(names, frame.contentNameScopesList);
    return make(std::move(parent), frame.ruleID, frame.enterPos.value_or(-1), frame.anchorPos.value_or(-1),
                frame.beginRuleCapturedEOL, frame.endRule, std::move(names), std::move(content));
}

std::string StateStackImpl::description() const {
    std::vector<const StateStackImpl*> frames;
    for (const StateStackImpl* frame = this; frame; frame = frame->parent_.get()) frames.push_back(frame);
    std::string out = "[";
    for (std::size_t i = frames.size(); i-- > 0;) {
        const StateStackImpl& f = *frames[i];
        if (i + 1 != frames.size()) out += ',';
        out += fmt::format("({}, {}, {})", f.ruleID_, scopesText(f.nameScopesList_), scopesText(f.contentNameScopesList_));
    }
    return out + "]";
}

}  // namespace zorvik::lumoracore
