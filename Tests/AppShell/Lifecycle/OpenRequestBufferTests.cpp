#include "AppShell/Lifecycle/ListInbox.h"
#include "AppShell/Lifecycle/OpenRequestBuffer.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "Platform/InstanceSocket/InstanceFrame.h"

#include <gtest/gtest.h>

using namespace zorvik;
using namespace zorvik::appshell;
using filekitcore::FSPath;
using Side = NavigationOrder::Side;

namespace ZORVIK_UNITY_ID {

NavigationOrder folderOrder(Side side, const std::string& path) {
    return {side, NavigationOrder::Folder{FSPath::local(path)}};
}
NavigationOrder fileOrder(Side side, const std::string& parent, const std::string& name) {
    return {side, NavigationOrder::File{FSPath::local(parent), name}};
}

TEST(OpenRequestBufferTest, OrdersPairPathsWithTheTwoPanes) {
    struct Case {
        const char* what;
        std::vector<std::string> urls;
        std::vector<NavigationOrder> orders;
    };
    const std::vector<Case> cases{
        {"folder", {"file:///tmp/"}, {folderOrder(Side::active, "/tmp")}},
        {"file and folder", {"file:///a/f.txt", "file:///b/"},
         {fileOrder(Side::active, "/a", "f.txt"), folderOrder(Side::opposite, "/b")}},
        {"third only counted", {"file:///a/", "file:///b/", "file:///c/"},
         {folderOrder(Side::active, "/a"), folderOrder(Side::opposite, "/b")}},
        {"web URL dropped", {"https://example.invalid/", "file:///a/"}, {folderOrder(Side::active, "/a")}},
        {"zorvik open with a file URL", {"zorvik://open?path=/tmp/", "file:///x/y"},
         {folderOrder(Side::active, "/tmp"), fileOrder(Side::opposite, "/x", "y")}},
        {"list URL dropped", {"zorvik://list?id=0123456789abcdef0123456789abcdef&side=active"}, {}},
        {"root", {"file:///"}, {folderOrder(Side::active, "/")}},
        {"bytes kept", {platform::fileURL("/a/\xff\n", false)}, {fileOrder(Side::active, "/a", "\xff\n")}},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenRequestBuffer::orders(c.urls), c.orders) << c.what;
}

TEST(OpenRequestBufferTest, HoldsOrdersUntilReady) {
    OpenRequestBuffer buffer;
    EXPECT_TRUE(buffer.receive({"file:///a/"}).empty());
    EXPECT_TRUE(buffer.receiveEach({{"file:///b/"}, {"https://x.invalid/"}, {"file:///c/", "file:///d/"}}).empty());
    EXPECT_EQ(buffer.markReady(),
              (std::vector<NavigationOrder>{folderOrder(Side::active, "/a"), folderOrder(Side::active, "/b"),
                                            folderOrder(Side::active, "/c"), folderOrder(Side::opposite, "/d")}));
    EXPECT_TRUE(buffer.pending().empty());
    EXPECT_EQ(buffer.receive({"file:///e/"}), std::vector<NavigationOrder>{folderOrder(Side::active, "/e")});
    EXPECT_TRUE(buffer.markReady().empty());
}

class OpenRequestApplierTest : public testsupport::WorkspaceFixture {};

TEST_F(OpenRequestApplierTest, OrdersMoveTheActiveAndTheOtherPane) {
    buildDefault();
    touch(dir("there") / "f.txt");
    dir("elsewhere");
    OpenRequestApplier::apply(OpenRequestBuffer::orders({platform::fileURL((temp.path() / "there/f.txt").string(), false),
                                                         platform::fileURL((temp.path() / "elsewhere").string(), true)}),
                              *store);
    settle();
    EXPECT_EQ(store->source().pane().location.path, folder("there"));
    EXPECT_EQ(store->source().cursorItem()->name, "f.txt");
    EXPECT_EQ(store->target().pane().location.path, folder("elsewhere"));
}

TEST_F(OpenRequestApplierTest, AListShowsInTheChosenPane) {
    buildDefault();
    const auto a = (temp.path() / "left/a").string();
    bool shown = false;
    OpenRequestApplier::apply(ZvikListPayload{{a}, 0, false}, true, *store, [&] { shown = true; });
    ASSERT_TRUE(pumpUntil([&] { return shown; }));
    EXPECT_TRUE(store->target().pane().isVirtual());
    EXPECT_FALSE(store->source().pane().isVirtual());
}

}  // namespace ZORVIK_UNITY_ID
