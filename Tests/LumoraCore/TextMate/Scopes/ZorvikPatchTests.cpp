#include "LumoraCore/TextMate/Scopes/AttributedScopeStack.h"
#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

// Names carry nothing and the theme styles nothing: only the shape of the path counts here.
struct PlainProvider final : AttributedScopeStackMetadataProvider {
    BasicScopeAttributes getMetadataForScope(std::optional<std::string_view>) const override { return {}; }
    std::optional<StyleAttributes> themeMatch(const ScopeStackPtr&) const override { return std::nullopt; }
};

AttributedScopeStackPtr stackOf(int names) {
    const PlainProvider provider;
    AttributedScopeStackPtr stack = AttributedScopeStack::createRoot("source.t", 0);
    for (int i = 1; i < names; ++i) stack = stack->pushAttributed("meta.n", provider);
    return stack;
}

TEST(ZorvikPatch, GuardedPushCountsEveryNameOfThePathAgainstTheChainLimit) {
    const PlainProvider provider;
    struct Case {
        const char* name;
        int onPath;
        std::optional<std::string_view> push;
        std::optional<std::int64_t> failsWith;  // ruleStackTooDeep(count)
    };
    const Case cases[] = {
        {"three names onto 3997 reach the limit", 3997, "a b c", std::nullopt},
        {"three names onto 3998 pass it", 3998, "a b c", 4001},
        {"two adjacent spaces add an empty name", 3998, "a  b", 4001},
        {"so do a leading and a trailing space", 3997, " a ", std::nullopt},
        {"one name onto 3999", 3999, "a", std::nullopt},
        {"an absent path onto the full chain", 4000, std::nullopt, std::nullopt},
        {"an absent path onto a chain past the limit", 4100, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedScopeStackPtr stack = stackOf(c.onPath);
        const auto pushed = stack->zorvikPushAttributed(c.push, provider);
        if (c.failsWith) {
            ASSERT_FALSE(pushed.has_value());
            EXPECT_EQ(pushed.error(), ZorvikPatchError::ruleStackTooDeep(*c.failsWith));
            continue;
        }
        ASSERT_TRUE(pushed.has_value()) << pushed.error().describe();
        if (!c.push) {
            EXPECT_EQ(pushed->get(), stack.get());
            continue;
        }
        EXPECT_EQ((*pushed)->scopePath()->length(),
                  static_cast<std::size_t>(c.onPath) + std::count(c.push->begin(), c.push->end(), ' ') + 1);
        EXPECT_EQ((*pushed)->scopeName(), c.push->substr(c.push->rfind(' ') + 1));
    }
}

TEST(ZorvikPatch, ErrorsAreEqualByKindAndMeasuredValue) {
    EXPECT_EQ(ZorvikPatchError::includeTooDeep(65), ZorvikPatchError::includeTooDeep(65));
    EXPECT_NE(ZorvikPatchError::includeTooDeep(65), ZorvikPatchError::includeTooDeep(66));
    EXPECT_NE(ZorvikPatchError::includeTooDeep(65), ZorvikPatchError::ruleStackTooDeep(65));
    EXPECT_EQ(ZorvikPatchError::includeCycle(), ZorvikPatchError::includeCycle());
    // Through the type-erased error the highlight job reads.
    const zorvik::filekitcore::AnyError error = ZorvikPatchError::expandedPatternTooLong(65537);
    ASSERT_NE(error.as<ZorvikPatchError>(), nullptr);
    EXPECT_EQ(*error.as<ZorvikPatchError>(), ZorvikPatchError::expandedPatternTooLong(65537));
    EXPECT_EQ(error.describe(), "expanded pattern too long (65537 bytes)");
}

TEST(ZorvikPatch, ClockAndCounterBindingsHoldForTheirScopeOnItsThreadOnly) {
    EXPECT_EQ(ZorvikPatchClock::override(), nullptr);
    EXPECT_EQ(ZorvikPatchProbe::counter(), nullptr);
    const std::uint64_t before = ZorvikPatchClock::uptimeNanoseconds();
    EXPECT_GE(ZorvikPatchClock::uptimeNanoseconds(), before);  // monotonic without an override
    {
        ZorvikPatchClock::Binding outer(std::make_shared<ZorvikClockOverride>([] { return std::uint64_t{7}; }));
        EXPECT_EQ(ZorvikPatchClock::uptimeNanoseconds(), 7u);
        {
            ZorvikPatchClock::Binding inner(std::make_shared<ZorvikClockOverride>([] { return std::uint64_t{9}; }));
            EXPECT_EQ(ZorvikPatchClock::uptimeNanoseconds(), 9u);
            std::optional<std::uint64_t> elsewhere;
            std::thread([&] { elsewhere = ZorvikPatchClock::override() ? 1 : 0; }).join();
            EXPECT_EQ(elsewhere, 0u);
        }
        EXPECT_EQ(ZorvikPatchClock::uptimeNanoseconds(), 7u);
        {
            ZorvikPatchClock::Binding unbound(nullptr);
            EXPECT_EQ(ZorvikPatchClock::override(), nullptr);
        }
        EXPECT_EQ(ZorvikPatchClock::uptimeNanoseconds(), 7u);
    }
    EXPECT_EQ(ZorvikPatchClock::override(), nullptr);

    const auto counter = std::make_shared<ZorvikReplacementCounter>();
    {
        ZorvikPatchProbe::Binding binding(counter);
        ASSERT_EQ(ZorvikPatchProbe::counter(), counter.get());
        std::thread([&] { counter->add({1, 2, 0}); }).join();  // a shared counter takes updates from any thread
        ZorvikPatchProbe::counter()->add({0, 0, 2});
    }
    EXPECT_EQ(ZorvikPatchProbe::counter(), nullptr);
    EXPECT_EQ(counter->state(), (ZorvikReplacementCounter::Counts{1, 2, 2}));
}

}  // namespace ZORVIK_UNITY_ID
