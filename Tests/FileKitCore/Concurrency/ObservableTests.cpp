#include "FileKitCore/Concurrency/Observable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {

TEST(ObservableTest, SubscriptionsEndWithTheirHandle) {
    Observable<int, std::string> changed;
    std::vector<std::string> seen;
    Subscription a = changed.subscribe([&](const int& n, const std::string& s) { seen.push_back("a" + std::to_string(n) + s); });
    {
        Subscription b = changed.subscribe([&](const int& n, const std::string&) { seen.push_back("b" + std::to_string(n)); });
        changed.notify(1, "x");
    }
    changed.notify(2, "y");
    Subscription moved = std::move(a);
    EXPECT_FALSE(a.isActive());  // NOLINT(bugprone-use-after-move)
    changed.notify(3, "z");
    moved.cancel();
    changed.notify(4, "w");
    EXPECT_EQ(seen, (std::vector<std::string>{"a1x", "b1", "a2y", "a3z"}));
    EXPECT_EQ(changed.subscriberCount(), 0u);
}

TEST(ObservableTest, CancellingDuringNotifyAndOutlivingTheObservableAreSafe) {
    auto observable = std::make_unique<Observable<>>();
    std::vector<std::string> seen;
    Subscription second;
    Subscription first = observable->subscribe([&] {
        seen.push_back("first");
        second.cancel();  // not called in this round any more
    });
    second = observable->subscribe([&] { seen.push_back("second"); });
    observable->notify();
    EXPECT_EQ(seen, (std::vector<std::string>{"first"}));

    Subscription survivor = observable->subscribe([&] { seen.push_back("never"); });
    observable.reset();
    survivor.cancel();
    first = Subscription();
}

}  // namespace
