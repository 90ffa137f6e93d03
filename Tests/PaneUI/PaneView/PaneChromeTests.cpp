#include "Commands/Workspace/WorkspaceFixture.h"

#include "PaneUI/PaneView/PaneChrome.h"
#include "PaneUI/PathBar/VolumeEntry.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;

// Keeps every question until the test answers it.
class HeldResolver final : public VolumeResolver {
public:
    std::vector<std::pair<FSPath, std::function<void(WatcherStatus)>>> statusQuestions;
    std::vector<std::pair<FSPath, std::function<void(bool)>>> readOnlyQuestions;

    void fsTypeName(const FSPath&, std::function<void(std::string)> answer) override { answer("ext4"); }
    void watcherStatus(const FSPath& path, std::function<void(WatcherStatus)> answer) override {
        statusQuestions.emplace_back(path, std::move(answer));
    }
    void isReadOnlyShare(const FSPath& path, std::function<void(bool)> answer) override {
        readOnlyQuestions.emplace_back(path, std::move(answer));
    }
};

class PaneChromeTest : public WorkspaceFixture {
protected:
    std::shared_ptr<HeldResolver> resolver = std::make_shared<HeldResolver>();
    std::shared_ptr<PaneChrome> chrome;

    void open() {
        dir("a");
        dir("b");
        build(folder("a"), folder("b"));
        chrome = PaneChrome::make(store->pane(PaneSide::left), resolver, nullptr);
    }
    PaneStore& pane() { return store->left(); }
};

TEST_F(PaneChromeTest, OnlyTheAnswersOfTheLatestLocationReachTheStore) {
    open();
    bool settled = false;
    chrome->awaitStatusSettled([&] { settled = true; });
    EXPECT_TRUE(settled);  // nothing asked yet

    const Uuid firstTab = pane().stack().active().id;
    chrome->locationDidChange(folder("a"));
    chrome->locationDidChange(folder("b"));
    settled = false;
    chrome->awaitStatusSettled([&] { settled = true; });

    // The user opens another tab before the answers arrive.
    pane().openTab();
    settle();
    ASSERT_EQ(resolver->statusQuestions.size(), 2u);
    resolver->statusQuestions[1].second(WatcherStatus::polling);
    resolver->statusQuestions[0].second(WatcherStatus::events);
    EXPECT_EQ(pane().watcherStatus(), WatcherStatus::polling);
    EXPECT_FALSE(settled);

    resolver->readOnlyQuestions[0].second(true);  // late: dropped
    EXPECT_FALSE(pane().stack().tabs[0].isReadOnlyShare);
    resolver->readOnlyQuestions[1].second(true);
    EXPECT_TRUE(settled);
    EXPECT_TRUE(pane().stack().tabs[0].isReadOnlyShare);
    EXPECT_EQ(pane().stack().tabs[0].id, firstTab);
    EXPECT_FALSE(pane().stack().active().isReadOnlyShare);
}

TEST_F(PaneChromeTest, ACancellationDropsTheAnswersOnTheirWay) {
    open();
    pane().setWatcherStatus(WatcherStatus::events);
    chrome->locationDidChange(folder("b"));
    chrome->cancelPendingStatus();
    resolver->statusQuestions[0].second(WatcherStatus::unavailable);
    resolver->readOnlyQuestions[0].second(true);
    EXPECT_EQ(pane().watcherStatus(), WatcherStatus::events);
    EXPECT_FALSE(pane().stack().active().isReadOnlyShare);

    // An answer that arrives after the chrome is gone does nothing.
    chrome->locationDidChange(folder("a"));
    auto late = resolver->statusQuestions.back().second;
    chrome.reset();
    late(WatcherStatus::polling);
    EXPECT_EQ(pane().watcherStatus(), WatcherStatus::events);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
