#include "LumoraCore/TextMate/Scopes/StateStack.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

struct PlainProvider final : AttributedScopeStackMetadataProvider {
    BasicScopeAttributes getMetadataForScope(std::optional<std::string_view>) const override { return {}; }
    std::optional<StyleAttributes> themeMatch(const ScopeStackPtr&) const override { return std::nullopt; }
};

struct Frame {
    RuleID rule;
    std::int32_t enterPos = -1;
    std::optional<std::string> endRule = std::nullopt;
    const char* name = nullptr;     // pushed onto the scopes below
    const char* content = nullptr;  // pushed onto the frame's names
};

// A chain over a root frame of rule 1 with the scope source.t.
StateStackPtr chain(const std::vector<Frame>& frames, std::int32_t rootEnterPos = -1) {
    const PlainProvider provider;
    const auto root = AttributedScopeStack::createRoot("source.t", 0);
    StateStackPtr state = StateStackImpl::make(nullptr, 1, rootEnterPos, rootEnterPos, false, std::nullopt, root, root);
    for (const Frame& f : frames) {
        const auto names = state->contentNameScopesList()->pushAttributed(
            f.name ? std::optional<std::string_view>(f.name) : std::nullopt, provider);
        const auto content =
            names->pushAttributed(f.content ? std::optional<std::string_view>(f.content) : std::nullopt, provider);
        state = state->push(f.rule, f.enterPos, f.enterPos, false, f.endRule, names, content);
    }
    return state;
}

TEST(StateStack, TheInitialStateIsOneSharedObject) {
    const StateStackPtr& initial = StateStackImpl::INITIAL();
    EXPECT_EQ(initial.get(), StateStackImpl::INITIAL().get());
    EXPECT_EQ(initial->safePop(), initial);
    EXPECT_EQ(initial->depth(), 1);
    EXPECT_EQ(initial->ruleID(), 0);
    EXPECT_EQ(initial->enterPos(), 0);
    EXPECT_EQ(initial->anchorPos(), 0);
    EXPECT_EQ(initial->nameScopesList(), nullptr);
    EXPECT_EQ(initial->clone(), initial);
    EXPECT_EQ(initial->description(), "[(0, undefined, undefined)]");
    // Changing line positions never touches it.
    EXPECT_NE(initial->resettingLinePositions(), initial);
    EXPECT_EQ(initial->enterPos(), 0);
}

TEST(StateStack, EqualityLooksAtRulesDepthsEndRulesAndTheTopContentScopes) {
    const auto base = chain({{2, 5, "end", "a", "b"}, {3, 7}});
    struct Case {
        const char* name;
        StateStackPtr other;
        bool equal;
    };
    const Case cases[] = {
        {"built the same way", chain({{2, 5, "end", "a", "b"}, {3, 7}}), true},
        {"other positions", chain({{2, 9, "end", "a", "b"}, {3, 0}}, 4), true},
        {"other name scopes, same content at the top", chain({{2, 5, "end", "a b", nullptr}, {3, 7}}), true},
        {"another rule", chain({{2, 5, "end", "a", "b"}, {4, 7}}), false},
        {"an end rule absent instead of empty", chain({{2, 5, std::nullopt, "a", "b"}, {3, 7}}), false},
        {"another depth", chain({{2, 5, "end", "a", "b"}}), false},
        {"other content scopes", chain({{2, 5, "end", "a", "c"}, {3, 7}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base->equals(c.other.get()), c.equal);
        EXPECT_EQ(c.other->equals(base.get()), c.equal);
    }
    EXPECT_FALSE(base->equals(nullptr));
    EXPECT_TRUE(base->equals(base.get()));
    EXPECT_FALSE(chain({{2, 5, ""}})->equals(chain({{2, 5}}).get()));
}

TEST(StateStack, ResettingLinePositionsSharesWhatIsAlreadyReset) {
    const auto reset = chain({{2}, {3}});
    EXPECT_EQ(reset->resettingLinePositions(), reset);

    const auto lower = chain({{2, 5}, {3}, {4}});
    const auto copy = lower->resettingLinePositions();
    ASSERT_NE(copy, lower);
    EXPECT_EQ(copy->depth(), lower->depth());
    EXPECT_TRUE(copy->equals(lower.get()));
    EXPECT_EQ(lower->parent()->parent()->enterPos(), 5);  // the original keeps its positions
    const StateStackImpl* a = copy.get();
    const StateStackImpl* b = lower.get();
    for (; b->parent() && b->ruleID() != 2; a = a->parent().get(), b = b->parent().get()) {
        EXPECT_NE(a, b);
        EXPECT_EQ(a->ruleID(), b->ruleID());
        EXPECT_EQ(a->contentNameScopesList(), b->contentNameScopesList());
        EXPECT_EQ(a->enterPos(), -1);
    }
    EXPECT_EQ(a->enterPos(), -1);
    EXPECT_EQ(a->anchorPos(), -1);
    EXPECT_EQ(a->parent(), b->parent());  // the root below is shared

    const auto top = chain({{2}, {3, 0}});
    EXPECT_EQ(top->resettingLinePositions()->parent(), top->parent());

    // In place, on a chain nobody else holds.
    const auto own = chain({{2, 5}, {3, 6}}, 4);
    own->reset();
    for (const StateStackImpl* f = own.get(); f; f = f->parent().get()) {
        EXPECT_EQ(f->enterPos(), -1);
        EXPECT_EQ(f->anchorPos(), -1);
    }
}

TEST(StateStack, SameRuleAtTheSamePositionAndCopiesWithOneFieldChanged) {
    const auto state = chain({{2, 5}, {3, 5}, {4, 5}});
    const auto probe = [](RuleID rule, std::int32_t enterPos) { return chain({{rule, enterPos}}); };
    EXPECT_TRUE(state->hasSameRuleAs(*probe(2, 5)));   // two frames down, all at 5
    EXPECT_FALSE(state->hasSameRuleAs(*probe(1, 5)));  // the root entered elsewhere
    EXPECT_FALSE(state->hasSameRuleAs(*probe(4, 6)));
    EXPECT_FALSE(chain({{2, 5}, {3, 6}, {4, 5}})->hasSameRuleAs(*probe(2, 5)));

    const auto withEnd = chain({{2, 5, "x"}});
    EXPECT_EQ(withEnd->withEndRule("x"), withEnd);
    const auto changed = withEnd->withEndRule("y");
    EXPECT_NE(changed, withEnd);
    EXPECT_EQ(changed->depth(), withEnd->depth());
    EXPECT_EQ(changed->endRule(), "y");
    EXPECT_EQ(changed->parent(), withEnd->parent());
    EXPECT_NE(chain({{2}})->withEndRule(""), nullptr);

    EXPECT_EQ(withEnd->withContentNameScopesList(withEnd->contentNameScopesList()), withEnd);
    const auto other = withEnd->withContentNameScopesList(withEnd->nameScopesList());
    EXPECT_EQ(other->contentNameScopesList(), withEnd->nameScopesList());
    EXPECT_EQ(other->endRule(), "x");
    EXPECT_EQ(other->enterPos(), 5);
    EXPECT_EQ(other->depth(), withEnd->depth());
}

TEST(StateStack, FramesSerialiseAndRebuildAnEqualChain) {
    const auto state = chain({{2, 5, "e\\1", "meta.a meta.b", "inner"}, {3, 7, std::nullopt, nullptr, "c"}, {4}});
    std::vector<StateStackFrame> frames;
    for (const StateStackImpl* f = state.get(); f; f = f->parent().get()) frames.insert(frames.begin(), f->toStateStackFrame());
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].nameScopesList, (std::vector<AttributedScopeStackFrame>{{0, {"source.t"}}}));
    EXPECT_EQ(frames[1].nameScopesList.size(), 2u);
    EXPECT_EQ(frames[1].contentNameScopesList, (std::vector<AttributedScopeStackFrame>{{0, {"inner"}}}));
    EXPECT_EQ(frames[1].enterPos, std::nullopt);
    EXPECT_EQ(frames[1].endRule, "e\\1");

    StateStackPtr rebuilt;
    for (const StateStackFrame& frame : frames) {
        const auto decoded = StateStackFrame::fromJSON(frame.toJSON());
        ASSERT_EQ(decoded, frame);
        rebuilt = StateStackImpl::pushFrame(rebuilt, *decoded);
    }
    EXPECT_TRUE(rebuilt->equals(state.get()));
    EXPECT_EQ(rebuilt->description(), state->description());
    EXPECT_EQ(rebuilt->enterPos(), -1);

    const auto bare = StateStackFrame::fromJSON(nlohmann::json::parse(
        R"({"ruleId":3,"beginRuleCapturedEOL":true,"nameScopesList":[],"contentNameScopesList":[]})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->enterPos, std::nullopt);
    EXPECT_EQ(bare->anchorPos, std::nullopt);
    EXPECT_EQ(bare->endRule, std::nullopt);
    EXPECT_EQ(bare->toJSON().dump(),
              R"({"beginRuleCapturedEOL":true,"contentNameScopesList":[],"nameScopesList":[],"ruleId":3})");
    const auto pushed = StateStackImpl::pushFrame(nullptr, *bare);
    EXPECT_EQ(pushed->enterPos(), -1);
    EXPECT_EQ(pushed->anchorPos(), -1);
    EXPECT_TRUE(pushed->beginRuleCapturedEOL());
    EXPECT_EQ(pushed->nameScopesList(), nullptr);
    for (const char* broken : {R"({"beginRuleCapturedEOL":true,"nameScopesList":[],"contentNameScopesList":[]})",
                               R"({"ruleId":3,"nameScopesList":[],"contentNameScopesList":[]})",
                               R"({"ruleId":3,"beginRuleCapturedEOL":true,"nameScopesList":[{}],"contentNameScopesList":[]})",
                               R"({"ruleId":"3","beginRuleCapturedEOL":true,"nameScopesList":[],"contentNameScopesList":[]})"}) {
        SCOPED_TRACE(broken);
        EXPECT_EQ(StateStackFrame::fromJSON(nlohmann::json::parse(broken)), std::nullopt);
    }
}

TEST(StateStack, DescriptionWritesEveryFrameFromTheRoot) {
    const auto root = StateStackImpl::make(nullptr, 1, -1, -1, false, std::nullopt, nullptr, nullptr);
    EXPECT_EQ(root->description(), "[(1, undefined, undefined)]");
    EXPECT_EQ(chain({{2, 0, std::nullopt, "a b", "c"}})->description(),
              "[(1, source.t, source.t),(2, source.t a b, source.t a b c)]");
}

TEST(StateStack, AHundredThousandFramesAreReleasedOnASmallStack) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void*) -> void* {
                      StateStackPtr state = StateStackImpl::INITIAL();
                      StateStackPtr kept;
                      for (int i = 0; i < 100000; ++i) {
                          state = state->push(i, -1, -1, false, std::nullopt, nullptr, nullptr);
                          if (i == 50000) kept = state;
                      }
                      state.reset();
                      // The shared lower half is still whole, down to the initial state.
                      if (kept->depth() != 50002 || kept->safePop()->ruleID() != 49999) std::abort();
                      kept.reset();
                      return nullptr;
                  },
                  nullptr),
              0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    EXPECT_EQ(StateStackImpl::INITIAL()->depth(), 1);
}

}  // namespace ZORVIK_UNITY_ID
