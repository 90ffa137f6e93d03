#include "Highlighting/Service/OnigurumaLimits.h"

#include "LumoraCore/TextMate/Scanner/OnigScanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using zorvik::highlighting::OnigurumaLimits;
using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

// What the counting setters saw, in call order.
std::mutex seenLock;
std::vector<std::pair<std::string, unsigned long>> seen;

void record(const char* name, unsigned long value) {
    std::lock_guard guard(seenLock);
    seen.emplace_back(name, value);
}

TEST(OnigurumaLimits, EightThreadsAtOnceRunTheSettersOnce) {
    {
        std::lock_guard guard(seenLock);
        seen.clear();
    }
    OnigurumaLimits limits(OnigurumaLimits::Setters{
        [](unsigned long v) { return record("retry", v), 0; },
        [](unsigned int v) { return record("stack", v), 0; },
        [](unsigned long v) { return record("calls", v), 0; },
        [](unsigned int v) { return record("depth", v), 0; },
        [](int v) { return record("captures", static_cast<unsigned long>(v)), 0; },
    });
    std::atomic<int> ready = 0;
    std::atomic<int> answeredTrue = 0;
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < 8) std::this_thread::yield();
                if (limits.apply()) answeredTrue.fetch_add(1);
            });
        }
    }
    EXPECT_TRUE(limits.apply());
    EXPECT_EQ(answeredTrue.load(), 8);
    std::lock_guard guard(seenLock);
    const std::vector<std::pair<std::string, unsigned long>> expected{
        {"retry", 10'000'000}, {"stack", 1'000'000}, {"calls", 10'000}, {"depth", 1000}, {"captures", 1000}};
    EXPECT_EQ(seen, expected);
}

std::string repeated(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

TEST(OnigurumaLimits, PatternsBeyondTheLimitsFailToCompileOnceApplied) {
    ASSERT_TRUE(OnigurumaLimits::applied());
    ASSERT_TRUE(OnigurumaLimits::applied());
    struct Case {
        const char* name;
        std::string pattern;
        bool compiles;
    };
    const std::vector<Case> cases{
        {"1000 capture groups", repeated("(a)", 1000), true},
        {"1001 capture groups", repeated("(a)", 1001), false},
        {"1001 nested groups", repeated("(?:", 1001) + "a" + repeated(")", 1001), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = OnigScanner::make({c.pattern});
        EXPECT_EQ(made.has_value(), c.compiles);
        if (!made) {
            EXPECT_EQ(made.error().kind, OnigurumaError::Kind::invalidPattern);
            EXPECT_FALSE(made.error().message.empty());
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
