#include "VolumeTopology/MountTable.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zorvik::volumetopology {
namespace ZORVIK_UNITY_ID {

TEST(MountTable, ParsesLinesWithEscapesBindMountsAndOptionalFields) {
    struct Case {
        const char* line;
        MountTableEntry expected;
    };
    const Case cases[] = {
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
         {36, 35, 98, 0, "/mnt1", "/mnt2", "rw,noatime", {"master:1"}, "ext3", "/dev/root", "rw,errors=continue"}},
        {"21 27 0:20 / /proc rw,relatime - proc proc rw",  // no optional fields
         {21, 27, 0, 20, "/", "/proc", "rw,relatime", {}, "proc", "proc", "rw"}},
        {"100 27 254:0 /home/u/data /srv/data rw,relatime shared:1 master:3 propagate_from:2 unbindable - ext4 /dev/vda rw",
         {100, 27, 254, 0, "/home/u/data", "/srv/data", "rw,relatime", {"shared:1", "master:3", "propagate_from:2", "unbindable"}, "ext4",
          "/dev/vda", "rw"}},
        {R"(88 27 0:50 / /media/u/My\040Disk\011\012\134x rw - vfat /dev/sdb1 rw)",
         {88, 27, 0, 50, "/", "/media/u/My Disk\t\n\\x", "rw", {}, "vfat", "/dev/sdb1", "rw"}},
        {R"(90 27 0:51 / /mnt/share rw - cifs //server/My\040Share rw,vers=3.1.1)",
         {90, 27, 0, 51, "/", "/mnt/share", "rw", {}, "cifs", "//server/My Share", "rw,vers=3.1.1"}},
        // Not escapes: too short, not octal, above one byte.
        {R"(91 27 0:52 / /a\04 rw - ext4 /dev/x\9999\777 rw)",
         {91, 27, 0, 52, "/", R"(/a\04)", "rw", {}, "ext4", R"(/dev/x\9999\777)", "rw"}},
        {"92 27 0:53 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000",
         {92, 27, 0, 53, "/", "/run/user/1000/gvfs", "rw,nosuid", {}, "fuse.gvfsd-fuse", "gvfsd-fuse", "rw,user_id=1000"}},
    };
    for (const auto& c : cases) {
        const auto entries = parseMountTable(c.line);
        ASSERT_EQ(entries.size(), 1u) << c.line;
        EXPECT_EQ(entries[0], c.expected) << c.line;
    }
}

TEST(MountTable, SkipsMalformedLinesAndKeepsOrder) {
    const std::string text =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "\n"
        "garbage\n"
        "2 1 8:2 / /boot rw shared:1 ext4 /dev/sda2 rw\n"  // no separator
        "x 1 8:3 / /home rw - ext4 /dev/sda3 rw\n"        // id not a number
        "4 1 83 / /srv rw - ext4 /dev/sda4 rw\n"          // no major:minor
        "5 1 8:5 / /var rw - ext4\n"                      // fields missing after the separator
        "6 1 0:30 / /tmp rw - tmpfs tmpfs rw";            // last line without a newline
    const auto entries = parseMountTable(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[1].mountPoint, "/tmp");
}

TEST(MountTable, ReadOnlyComesFromEitherOptionList) {
    const auto entries = parseMountTable(
        "1 0 8:1 / /a ro,relatime - ext4 /dev/sda1 rw\n"
        "2 0 8:2 / /b rw - ext4 /dev/sda2 ro\n"
        "3 0 8:3 / /c rw - ext4 /dev/sda3 rw,errors=remount-ro\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].isReadOnly());
    EXPECT_TRUE(entries[1].isReadOnly());
    EXPECT_FALSE(entries[2].isReadOnly());
}

TEST(MountTable, ReadsTheSystemTableAndReportsAMissingFile) {
    auto text = readMountTable();
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(parseMountTable(*text).empty());

    platform::testing::TempFolder temp;
    const auto missing = (temp.path() / "none").string();
    EXPECT_EQ(readMountTable(missing.c_str()), std::unexpected(ENOENT));
}

}  // namespace
}  // namespace zorvik::volumetopology
