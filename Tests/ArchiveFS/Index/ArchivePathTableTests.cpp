#include "ArchiveFS/Index/ArchiveIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

std::vector<std::size_t> listOf(const ArchivePositions& positions) { return {positions.begin(), positions.end()}; }

// Lists of one position (kept in place) and longer ones (on the heap), copied, moved and
// compared: each list keeps its own positions.
TEST(ArchivePositions, ListsOfEveryLengthKeepTheirPositions) {
    for (std::size_t length : {0u, 1u, 2u, 4u, 5u, 100u}) {
        ArchivePositions list;
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < length; ++i) {
            list.push_back(i * 7 + 3);
            expected.push_back(i * 7 + 3);
        }
        EXPECT_EQ(list.size(), length);
        EXPECT_EQ(listOf(list), expected);
        ArchivePositions copy = list;
        copy.push_back(1);
        EXPECT_EQ(listOf(list), expected) << "the copy has a list of its own";
        EXPECT_NE(copy, list);
        ArchivePositions moved = std::move(copy);
        EXPECT_EQ(moved.size(), length + 1);
        EXPECT_EQ(moved.back(), 1u);
        moved = list;
        EXPECT_EQ(moved, list);
        ArchivePositions assigned{9, 8};
        assigned = std::move(moved);
        EXPECT_EQ(listOf(assigned), expected);
    }
}

// Thousands of keys, added while references to earlier lists are held (the index builder keeps
// one at hand): every key finds its own list, equal tables compare equal in any order of keys.
TEST(ArchivePathTable, FindsEveryKeyAfterGrowingAndKeepsListsInPlace) {
    ArchivePathTable table;
    std::map<std::string, std::vector<std::size_t>> expected;
    ArchivePositions& root = table[""];
    for (std::size_t i = 0; i < 5000; ++i) {
        std::string key = "d" + std::to_string(i % 1500) + "/f";
        table[std::string(key)].push_back(i);
        expected[key].push_back(i);
        root.push_back(i);
    }
    EXPECT_EQ(table.size(), expected.size() + 1);
    EXPECT_EQ(table.find("")->second.size(), 5000u);
    for (const auto& [key, positions] : expected) {
        auto found = table.find(key);
        ASSERT_NE(found, table.end()) << key;
        EXPECT_EQ(found->first, key);
        EXPECT_EQ(listOf(found->second), positions) << key;
    }
    EXPECT_EQ(table.find("d1500/f"), table.end());
    EXPECT_FALSE(table.contains("d1/"));
    const ArchivePathTable none;
    EXPECT_EQ(none.find("x"), none.end());

    ArchivePathTable reversed;
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
        for (std::size_t p : it->second) reversed[it->first].push_back(p);
    }
    for (std::size_t i = 0; i < 5000; ++i) reversed[""].push_back(i);
    EXPECT_EQ(reversed, table);
    reversed["d7/f"].push_back(1);
    EXPECT_NE(reversed, table);
    ArchivePathTable copy = table;
    EXPECT_EQ(copy, table);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.find("d7/f"), copy.end());
    EXPECT_EQ(table.find("d7/f")->second.size(), expected["d7/f"].size());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::archivefs
