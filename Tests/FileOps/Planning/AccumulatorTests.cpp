#include "FileOps/Planning/Accumulator.h"

#include <gtest/gtest.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;

const FSPath s1 = FSPath::local("/s1/a.txt");
const FSPath s2 = FSPath::local("/s2/a.txt");

TEST(PlanningAccumulator, FirstHolderWinsExactAndFoldedHolds) {
    Planner::Accumulator acc;
    EXPECT_TRUE(acc.hold(FSPath::local("/t/A.txt"), s1));
    EXPECT_FALSE(acc.hold(FSPath::local("/t/A.txt"), s1));
    EXPECT_FALSE(acc.hold(FSPath::local("/t/A.txt"), s2));
    EXPECT_TRUE(acc.hold(FSPath::local("/t/a.txt"), s2));
    EXPECT_EQ(acc.holders.size(), 2u);

    EXPECT_EQ(acc.holder(FSPath::local("/t/a.txt")), s2);  // exact hold
    EXPECT_EQ(acc.holder(FSPath::local("/t/a.TXT")), s1);  // first holder of the fold key
    EXPECT_EQ(acc.holder(FSPath::local("/t/x/a.txt")), std::nullopt);  // the parent is part of the key

    // Releasing a later path of the key keeps the first holder's entry; releasing the first removes it.
    acc.releaseHold(FSPath::local("/t/a.txt"));
    EXPECT_EQ(acc.holder(FSPath::local("/t/a.TXT")), s1);
    acc.releaseHold(FSPath::local("/t/A.txt"));
    EXPECT_EQ(acc.holder(FSPath::local("/t/a.TXT")), std::nullopt);
    EXPECT_TRUE(acc.foldedHolders.empty());
}

TEST(PlanningAccumulator, FoldKeysJoinCompositionsButNotFolders) {
    const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
    EXPECT_EQ(Planner::foldKey(FSPath::local("/t/" + nfc)), Planner::foldKey(FSPath::local("/t/" + nfd)));
    EXPECT_EQ(Planner::foldKey(FSPath::local("/Users/a/X")), std::optional<std::string>(std::string("/Users/a\0x", 10)));
    EXPECT_NE(Planner::foldKey(FSPath::local("x/y/a")), Planner::foldKey(FSPath::local("/x/y/a")));
    EXPECT_EQ(Planner::foldKey(FSPath::local("/")), std::nullopt);

    Planner::Accumulator acc;
    EXPECT_TRUE(acc.hold(FSPath::local("/t/" + nfd), s1));
    EXPECT_TRUE(acc.hold(FSPath::local("/t/" + nfc), s2));  // two paths: names are bytes
    EXPECT_EQ(acc.holder(FSPath::local("/t/" + nfd)), s1);
    EXPECT_EQ(acc.holder(FSPath::local("/t/" + nfc)), s2);
    EXPECT_TRUE(acc.hold(FSPath::local("/"), s2));         // a root has no fold key
    EXPECT_EQ(acc.holder(FSPath::local("/")), s2);
}

TEST(PlanningAccumulator, AddKeepsNewPerEntryConflictsOnce) {
    const Conflict known{ConflictKind::fileCollision, s1, FSPath::local("/t/a.txt"), std::nullopt};
    const Conflict fresh{ConflictKind::nameTooLong, s2, FSPath::local("/t/b"), "300"};
    Planner::Accumulator acc;
    acc.seed({known});
    acc.add(PreflightReport{{known, {ConflictKind::metadataLoss, s1, s1, "vfat"},
                             {ConflictKind::sourceIncomplete, s1, s1, "2"}, fresh, fresh},
                            10, 20});
    EXPECT_EQ(acc.conflicts, (std::vector<Conflict>{known, fresh}));
}

}  // namespace
}  // namespace zorvik::fileops
