#include "ArchiveFS/Index/ArchiveIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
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

// An entry's link fields live in blocks of their own: a copy has its own values, and the fields
// compare, fall back and reset as optionals do.
TEST(ArchiveIndexEntry, LinkFieldsCopyWithTheirValuesAndActAsOptionals) {
    ArchiveIndexEntry link;
    link.kind = ArchiveEntryKind::hardlink;
    link.hardlinkTarget = std::optional<std::string>("t");
    link.hardlinkResolvedPath = std::vector<std::string>{"a", "t"};
    link.symlinkTarget = std::nullopt;
    ArchiveIndexEntry copy = link;
    EXPECT_EQ(copy, link);
    *copy.hardlinkTarget = "u";
    copy.hardlinkResolvedPath->push_back("v");
    EXPECT_EQ(link.hardlinkTarget, "t") << "the copy's change stays in the copy";
    EXPECT_EQ(link.hardlinkResolvedPath, (std::vector<std::string>{"a", "t"}));
    EXPECT_NE(copy, link);

    EXPECT_FALSE(link.symlinkTarget);
    EXPECT_EQ(link.symlinkTarget, std::nullopt);
    EXPECT_EQ(link.symlinkTarget, std::optional<std::string>());
    EXPECT_NE(link.symlinkTarget, "");
    EXPECT_EQ(link.symlinkTarget.value_or("none"), "none");
    EXPECT_THROW((void)link.symlinkTarget.value(), std::bad_optional_access);
    link.symlinkTarget = std::string();
    EXPECT_TRUE(link.symlinkTarget.has_value()) << "an empty target is still a target";
    EXPECT_EQ(link.symlinkTarget, std::optional<std::string>(""));
    EXPECT_NE(link.symlinkTarget, std::nullopt);

    ArchiveIndexEntry moved = std::move(copy);
    EXPECT_EQ(moved.hardlinkTarget, "u");
    moved.hardlinkTarget = std::optional<std::string>();
    EXPECT_FALSE(moved.hardlinkTarget.has_value());
    EXPECT_EQ(ArchiveIndexEntry(), ArchiveIndexEntry());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::archivefs
