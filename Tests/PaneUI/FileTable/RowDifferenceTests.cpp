#include "PaneUI/FileTable/RowDifference.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::CursorRow;
using filekitcore::FileID;

std::vector<CursorRow> rows(std::string_view letters) {
    std::vector<CursorRow> list;
    for (char c : letters) {
        list.push_back(c == '^' ? CursorRow::parent() : CursorRow::item(FileID::inode(1, static_cast<std::uint64_t>(c))));
    }
    return list;
}

TEST(OrderPreservingDifference, ReversedListNeedsMoreThanTheLimit) {
    // a…f against f…a: remove a, insert f, remove b (equal distances), insert e, then a fifth edit.
    EXPECT_EQ(orderPreservingDifference(rows("abcdef"), rows("fedcba"), 3), std::nullopt);
    const auto unlimited = orderPreservingDifference(rows("abcdef"), rows("fedcba"), 100);
    ASSERT_TRUE(unlimited);
    EXPECT_TRUE(unlimited->removals.contains(0));
    EXPECT_TRUE(unlimited->removals.contains(1));
    EXPECT_TRUE(unlimited->insertions.contains(0));
    EXPECT_TRUE(unlimited->insertions.contains(1));
}

TEST(OrderPreservingDifference, InsertionsAndRemovalsKeepTheSharedOrder) {
    struct Case {
        std::string_view old, fresh;
        std::set<std::size_t> removals, insertions;
    };
    const Case cases[] = {
        {"abcd", "abxcd", {}, {2}},
        {"abcd", "abcdx", {}, {4}},       // added at the end: no lookup needed
        {"abcd", "abc", {3}, {}},          // removed at the end
        {"^abcd", "^acd", {2}, {}},        // the parent row stays
        {"abcd", "xbcd", {0}, {0}},        // a replaced first row
        {"abcd", "abcd", {}, {}},
        {"aab", "ab", {1}, {}},            // a repeated identity: its first position counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.old) + " -> " + std::string(c.fresh));
        const auto difference = orderPreservingDifference(rows(c.old), rows(c.fresh), 10);
        ASSERT_TRUE(difference);
        EXPECT_EQ(difference->removals, c.removals);
        EXPECT_EQ(difference->insertions, c.insertions);
    }
}

TEST(StructuralDifference, OnlySmallBalancedChangesUnderTheSameArrangement) {
    StructuralDecision decision;
    bool computed = false;
    // 4 rows become 10: the count changed by 6 > 5.
    EXPECT_FALSE(structuralDifference(rows("abcd"), rows("abcdefghij"), true, decision, computed));
    EXPECT_FALSE(computed);
    EXPECT_EQ(decision, StructuralDecision{StructuralDecision::FullReloadWithoutDiff{}});
    // 5 rows become 10: allowed.
    auto grown = structuralDifference(rows("abcde"), rows("abcdefghij"), true, decision, computed);
    ASSERT_TRUE(grown);
    EXPECT_TRUE(computed);
    EXPECT_EQ(grown->insertions.size(), 5u);
    // An empty old list, or another sort order: no difference at all.
    EXPECT_FALSE(structuralDifference(rows(""), rows("a"), true, decision, computed));
    EXPECT_FALSE(structuralDifference(rows("ab"), rows("ba"), false, decision, computed));
    EXPECT_FALSE(computed);
    // Computed but too many edits.
    EXPECT_FALSE(structuralDifference(rows("abcdef"), rows("fedcba"), true, decision, computed));
    EXPECT_TRUE(computed);
    EXPECT_EQ(decision, StructuralDecision{StructuralDecision::FullReloadAfterDiff{}});
    // One added to twenty: a batch with an empty removal set.
    auto added = structuralDifference(rows("abcdefghijklmnopqrst"), rows("abcdefghijKklmnopqrst"), true, decision,
                                      computed);
    ASSERT_TRUE(added);
    EXPECT_EQ(decision, (StructuralDecision{StructuralDecision::BatchUpdates{{}, {10}}}));
}

TEST(StructuralDifference, PositionsCountInTheWholeListsPastTheSharedEnds) {
    // An insertion and a removal between long shared runs at both ends, over identities and over
    // rows alike.
    const auto old = rows("abcdefghijklmnopqrst");
    const auto fresh = rows("abcdeXfghijklmnoqrst");
    std::vector<commands::RowSnapshot> oldRows(old.size());
    std::vector<commands::RowSnapshot> freshRows(fresh.size());
    for (std::size_t i = 0; i < old.size(); ++i) oldRows[i].id = old[i];
    for (std::size_t i = 0; i < fresh.size(); ++i) freshRows[i].id = fresh[i];
    const StructuralDecision expected{StructuralDecision::BatchUpdates{{15}, {5}}};
    StructuralDecision decision;
    bool computed = false;
    ASSERT_TRUE(structuralDifference(old, fresh, true, decision, computed));
    EXPECT_EQ(decision, expected);
    ASSERT_TRUE(structuralDifference(std::span<const commands::RowSnapshot>(oldRows),
                                     std::span<const commands::RowSnapshot>(freshRows), true, decision, computed));
    EXPECT_EQ(decision, expected);
    // Lists that differ only at their ends.
    ASSERT_TRUE(structuralDifference(rows("abcdef"), rows("Xbcdef"), true, decision, computed));
    EXPECT_EQ(decision, (StructuralDecision{StructuralDecision::BatchUpdates{{0}, {0}}}));
    ASSERT_TRUE(structuralDifference(rows("abcdef"), rows("abcdefY"), true, decision, computed));
    EXPECT_EQ(decision, (StructuralDecision{StructuralDecision::BatchUpdates{{}, {6}}}));
}

TEST(StructuralDifference, RowsAddedBetweenTheShownOnesAreTheWalksInsertions) {
    // A listing's further batch lands between the rows shown, sorted in; now and then an old row
    // is gone as well, which the walk over the whole lists answers.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<CursorRow> fresh{CursorRow::parent()};
        std::vector<CursorRow> old{CursorRow::parent()};
        const int count = 2 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            fresh.push_back(CursorRow::item(FileID::inode(1, static_cast<std::uint64_t>(i))));
            if (random() % 3 != 0) old.push_back(fresh.back());
        }
        const bool removes = round % 4 == 0 && old.size() > 2;
        if (removes) old.insert(old.begin() + 1 + static_cast<long>(random() % (old.size() - 1)),
                                CursorRow::item(FileID::inode(2, 1)));
        SCOPED_TRACE(round);
        StructuralDecision decision;
        bool computed = false;
        const auto difference = structuralDifference(old, fresh, true, decision, computed);
        if (!computed) continue;
        const auto walked = orderPreservingDifference(old, fresh, fresh.size() / 2);
        EXPECT_EQ(difference, walked);
        if (!difference) continue;
        EXPECT_EQ(difference->removals.size(), removes ? 1u : 0u);
        EXPECT_EQ(difference->insertions.size() + old.size(), fresh.size() + difference->removals.size());
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
