#include "Terminal/Remote/RemoteCwdFollow.h"
#include "Terminal/Remote/RemotePathMapping.h"

#include <gtest/gtest.h>

using namespace zorvik::terminal;
namespace F = zorvik::terminal::RemoteCwdFollow;

namespace ZORVIK_UNITY_ID {

using Side = F::Side;
using D = F::Decision;

TEST(RemoteCwdFollow, WhichPaneFollowsTheServerShell) {
    const F::SideState at{true, false, "/home/anna"};
    const F::SideState locked{true, true, "/home/anna"};
    const F::SideState away{false, false, std::nullopt};  // another connection, local or virtual
    const F::SideState there{true, false, "/tmp"};
    struct Row {
        const char* name;
        F::SideStates sides;
        bool sentByZorvik = false, setting = true, markValid = true;
        D expected;
    };
    const Row table[] = {
        {"both show it: the active pane", {at, at}, false, true, true, D::verify(Side::active, "/tmp")},
        {"the active pane is locked", {locked, at}, false, true, true, D::ignore()},
        {"only the other pane", {away, at}, false, true, true, D::verify(Side::other, "/tmp")},
        {"only the other pane, locked", {away, locked}, false, true, true, D::ignore()},
        {"neither", {away, away}, false, true, true, D::ignore()},
        {"already there", {there, at}, false, true, true, D::ignore()},
        {"a pane without a path", {{true, false, std::nullopt}, at}, false, true, true,
         D::verify(Side::active, "/tmp")},
        {"own cd", {at, at}, true, true, true, D::ignore()},
        {"setting off", {at, at}, false, false, true, D::ignore()},
        {"no mark", {at, at}, false, true, false, D::ignore()},
    };
    const auto jail = RemotePathMapping::fromHomes("/srv/jail/home/anna", "/home/anna");
    ASSERT_TRUE(jail);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(F::decide("/srv/jail/tmp", jail, row.sentByZorvik, row.sides, row.setting, row.markValid),
                  row.expected);
        EXPECT_EQ(F::decide("/tmp", row.sentByZorvik, row.sides, row.setting, row.markValid), row.expected);
        // A folder outside the jail is unreachable even when no pane shows the connection, but
        // only where the shell's folder would be followed at all.
        const bool follows = row.setting && row.markValid && !row.sentByZorvik;
        EXPECT_EQ(F::decide("/etc", jail, row.sentByZorvik, {away, away}, row.setting, row.markValid),
                  follows ? D::notReachable() : D::ignore());
    }
    EXPECT_EQ(F::decide("/srv/jailbreak", jail, false, {at, at}, true, true), D::notReachable());
    EXPECT_EQ(F::decide("/srv/jail", jail, false, {at, at}, true, true), D::verify(Side::active, "/"));
    EXPECT_EQ(F::decide("/srv/jail/tmp", std::nullopt, false, {at, at}, true, true), D::ignore());
    // Compared as text: the other spelling of the same folder still moves the pane.
    EXPECT_EQ(F::decide("/tmp", false, {{true, false, "/tmp/"}, at}, true, true), D::verify(Side::active, "/tmp"));
}

}  // namespace ZORVIK_UNITY_ID
