#include "Commands/Support/PaneFixture.h"
#include "Commands/Visits/VisitStore.h"
#include "Platform/TempFolder.h"

using namespace zorvik::testsupport;

namespace ZORVIK_UNITY_ID {

class VisitStorePaneTest : public PaneFixture {};

TEST_F(VisitStorePaneTest, AttachedPaneReportsItsNavigation) {
    zorvik::platform::testing::TempFolder temp;
    ManualClock saveClock;
    auto visits = VisitStore::make(VisitStorage(temp.path()), FSPath::local(temp.path().string()), saveClock, queue);
    bool loaded = false;
    visits->load([&] { loaded = true; });
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));

    fs->setFolder(FSPath::local("/w"), {item(1, "dir", FileKind::directory)});
    fs->setFolder(FSPath::local("/w/dir"), {});
    open(FSPath::local("/w"));
    settle();
    visits->attach(*store);
    store->navigate(FSPath::local("/w/dir"));
    settle();
    store->openTab(FSPath::local("/w"));
    settle();
    ASSERT_EQ(visits->ranked(10).size(), 1u);
    EXPECT_EQ(visits->ranked(10).front().path, "/w/dir");
}

}  // namespace
