#include "Commands/CompareEngine/ComparePairing.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::FileID;
using zorvik::filekitcore::FileItem;

const std::string nfc = "\xC3\xA4" "rger";   // ärger, precomposed
const std::string nfd = "a\xCC\x88" "rger";  // the same name, decomposed

std::vector<FileItem> items(const std::vector<std::string>& names, std::uint64_t firstInode) {
    std::vector<FileItem> out;
    for (const auto& name : names) {
        FileItem i;
        i.name = name;
        i.id = FileID::inode(1, firstInode++);
        out.push_back(i);
    }
    return out;
}

// One result element as "left|right|!" ("-" for an absent side, "!" for a conflict).
std::string shown(const PairedNames& p) {
    return (p.left ? p.left->name : "-") + "|" + (p.right ? p.right->name : "-") + (p.conflict ? "|!" : "");
}

TEST(ComparePairingTest, PairsByExactNameAndFlagsWhatASideCannotTellApart) {
    struct Case {
        const char* what;
        std::vector<std::string> left, right;
        bool leftFolds, rightFolds;
        std::vector<std::string> result;
    };
    const Case cases[] = {
        {"empty", {}, {}, true, true, {}},
        {"empty left", {}, {"b", "a"}, false, false, {"-|b", "-|a"}},
        {"empty left that folds", {}, {"a", "A", "b"}, true, false, {"-|a|!", "-|A|!", "-|b"}},
        {"exact pairs in left order, then right only", {"b", "a", "c"}, {"c", "x", "a"}, false, false,
         {"b|-", "a|a", "c|c", "-|x"}},
        {"both fold, case variants", {"Readme"}, {"README"}, true, true, {"Readme|-|!", "-|README|!"}},
        {"neither folds, case variants", {"Readme"}, {"README"}, false, false, {"Readme|-", "-|README"}},
        {"left folds, case variants", {"Readme"}, {"README"}, true, false, {"Readme|-|!", "-|README|!"}},
        {"right twins with an exact partner", {"Readme"}, {"README", "Readme"}, true, false,
         {"Readme|-|!", "-|README|!", "-|Readme|!"}},
        {"a folding side with twins does not count as folding", {"a", "A"}, {"a", "B"}, true, false,
         {"a|a", "A|-", "-|B"}},
        {"case twins on both sides with exact partners", {"a", "A"}, {"A", "a"}, false, false, {"a|a", "A|A"}},
        // Two spellings are two names: alone on a byte volume, conflicts where a side folds.
        {"NFC left, NFD right", {nfc, "z"}, {nfd, "z"}, false, false, {nfc + "|-", "z|z", "-|" + nfd}},
        {"NFC left, NFD right, left folding", {nfc}, {nfd}, true, false, {nfc + "|-|!", "-|" + nfd + "|!"}},
        {"NFC left, NFD right, both folding", {nfc, "x"}, {nfd, "X"}, true, true,
         {nfc + "|-|!", "x|-|!", "-|" + nfd + "|!", "-|X|!"}},
        // Both spellings on one side are two files where no side folds: they pair by their bytes.
        {"both spellings on both sides", {nfc, nfd, "\xC3\x84" "rger", "z"}, {nfd, "\xC3\x84" "rger", nfc}, false,
         false, {nfc + "|" + nfc, nfd + "|" + nfd, "\xC3\x84" "rger|\xC3\x84" "rger", "z|-"}},
        {"both spellings on one side, the other folding", {nfc, nfd, "z"}, {"\xC3\x84" "rger", "z"}, false, true,
         {nfc + "|-|!", nfd + "|-|!", "z|z", "-|\xC3\x84" "rger|!"}},
        {"a repeated listing entry", {"a", "b"}, {"a", "a"}, false, false, {"a|-|!", "b|-", "-|a|!", "-|a|!"}},
        {"bytes that are not UTF-8 pair only with themselves", {"\xFF" "x", "\xFE"}, {"\xFE", "\xEF\xBF\xBD" "x"},
         true, true, {"\xFF" "x|-", "\xFE|\xFE", "-|\xEF\xBF\xBD" "x"}},
        {"fold by Unicode rules", {"STRASSE"}, {"stra\xC3\x9F" "e"}, false, true,
         {"STRASSE|-|!", "-|stra\xC3\x9F" "e|!"}},
    };
    for (const Case& c : cases) {
        const auto result = ComparePairing::pair(items(c.left, 1), items(c.right, 1000), c.leftFolds, c.rightFolds);
        std::vector<std::string> got;
        for (const auto& p : result) got.push_back(shown(p));
        EXPECT_EQ(got, c.result) << c.what;
    }
}

TEST(ComparePairingTest, KeepsTheItemsAsListed) {
    const auto left = items({"a", "b"}, 1);
    const auto right = items({"b"}, 7);
    const auto result = ComparePairing::pair(left, right, false, false);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], (PairedNames{left[0], std::nullopt, false}));
    EXPECT_EQ(result[1], (PairedNames{left[1], right[0], false}));
    EXPECT_NE(result[1], (PairedNames{left[1], right[0], true}));
    EXPECT_EQ(std::unordered_set<PairedNames>(result.begin(), result.end()).size(), 2u);
}

TEST(ComparePairingTest, ManyNamesPairInOnePass) {
    std::vector<std::string> names;
    for (int i = 0; i < 100'000; ++i) names.push_back("Datei-" + std::to_string(i));
    std::vector<std::string> shifted(names.begin() + 1, names.end());
    shifted.push_back("Datei-100000");
    for (const bool folds : {false, true}) {
        const auto result = ComparePairing::pair(items(names, 1), items(shifted, 1'000'000), folds, folds);
        ASSERT_EQ(result.size(), 100'001u);
        EXPECT_FALSE(result.front().right.has_value());
        EXPECT_EQ(result[1].right->name, "Datei-1");
        EXPECT_EQ(result.back().right->name, "Datei-100000");
        for (const auto& p : result) ASSERT_FALSE(p.conflict);
    }
}

}  // namespace ZORVIK_UNITY_ID
