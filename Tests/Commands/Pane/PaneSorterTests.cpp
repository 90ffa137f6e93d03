#include "Commands/Pane/PaneSorter.h"
#include "Commands/Pane/SortSpec.h"
#include "Commands/Support/TableContentTypes.h"

#include "FileKitCore/Paths/FileItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using Base = ContentTypeService::Base;

namespace ZORVIK_UNITY_ID {

FileItem entry(std::uint64_t ino, std::string name, FileKind kind = FileKind::file, std::int64_t size = 0,
               FileTimestamp modified = {}) {
    FileItem item;
    item.id = FileID::inode(1, ino);
    item.name = std::move(name);
    item.kind = kind;
    item.logicalSize = size;
    item.modified = modified;
    return item;
}

std::vector<std::string> names(const std::vector<FileItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name);
    return out;
}

std::string nameOf(const FileItem& item) { return item.name; }

std::vector<FileItem> sorted(std::vector<FileItem> items, SortKey key, bool ascending,
                             PaneSorter::TextKey relativePath = nameOf, PaneSorter::TextKey kind = nameOf) {
    return PaneSorter::sort(std::move(items), SortSpec{key, ascending}, relativePath, kind);
}

TEST(PaneSorterSplit, DividesAtTheLastDotThatIsNotLeading) {
    testsupport::TableContentTypes types;
    types.add("app", "bundle.app", {Base::folder, Base::package}, "Programm");
    types.add("d", "plain.folder", {Base::folder});

    struct Case {
        std::string name;
        FileKind kind;
        std::string base;
        std::string ext;
    };
    const Case cases[] = {
        {"report.txt", FileKind::file, "report", "txt"},
        {"archive.tar.gz", FileKind::file, "archive.tar", "gz"},
        {".profile", FileKind::file, ".profile", ""},
        {".config.json", FileKind::file, ".config", "json"},
        {"trailing.", FileKind::file, "trailing.", ""},
        {"README", FileKind::file, "README", ""},
        {"Photo.JPG", FileKind::symlink, "Photo", "JPG"},  // keeps its letter case
        {"Tool.app", FileKind::directory, "Tool", "app"},  // a package type
        {"conf.d", FileKind::directory, "conf.d", ""},     // a folder type, not a package
        {"v1.2", FileKind::directory, "v1.2", ""},         // no type at all
        {"v1.2", FileKind::other, "v1", "2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaneSorter::split(c.name, c.kind, types), (NameParts{c.base, c.ext})) << c.name;
    }
    // The system's content types know no folder packages: a folder keeps its whole name.
    EXPECT_EQ(PaneSorter::split("Tool.app", FileKind::directory), (NameParts{"Tool.app", ""}));
}

TEST(PaneSorter, EmptyAndSingleListsComeBackUnchanged) {
    EXPECT_TRUE(sorted({}, SortKey::name, true).empty());
    EXPECT_EQ(names(sorted({entry(1, "only")}, SortKey::size, false)), std::vector<std::string>{"only"});
}

TEST(PaneSorter, NamesOrderNumbersByValueAndCaseVariantsInOneForcedOrder) {
    const auto byName = [](std::vector<FileItem> items) { return names(sorted(std::move(items), SortKey::name, true)); };
    EXPECT_EQ(byName({entry(1, "file10.txt"), entry(2, "file9.txt"), entry(3, "file100.txt")}),
              (std::vector<std::string>{"file9.txt", "file10.txt", "file100.txt"}));
    // Letter case is no primary difference: "b" sorts between "A…" and "C…".
    EXPECT_EQ(byName({entry(1, "Cherry"), entry(2, "banana"), entry(3, "Apple")}),
              (std::vector<std::string>{"Apple", "banana", "Cherry"}));
    // Two names that differ only in case get one order whatever the input order.
    EXPECT_EQ(byName({entry(1, "readme"), entry(2, "README")}), byName({entry(2, "README"), entry(1, "readme")}));
}

TEST(PaneSorter, FoldersStayFirstAndEqualKeysStayInAscendingNameOrder) {
    const std::vector<FileItem> items = {
        entry(1, "small.txt", FileKind::file, 10),     entry(2, "b-big.bin", FileKind::file, 900),
        entry(3, "a-big.bin", FileKind::file, 900),    entry(4, "docs", FileKind::directory, 64),
        entry(5, "link", FileKind::symlink, 2000),     entry(6, "src", FileKind::directory, 4096),
        entry(7, "zero", FileKind::other, 0),
    };
    EXPECT_EQ(names(sorted(items, SortKey::size, false)),
              (std::vector<std::string>{"src", "docs", "link", "a-big.bin", "b-big.bin", "small.txt", "zero"}));
    EXPECT_EQ(names(sorted(items, SortKey::size, true)),
              (std::vector<std::string>{"docs", "src", "zero", "small.txt", "a-big.bin", "b-big.bin", "link"}));
}

TEST(PaneSorter, LinksToFoldersSortWithTheFolders) {
    const auto link = [](std::uint64_t ino, std::string name, LinkTarget target) {
        FileItem item = entry(ino, std::move(name), FileKind::symlink);
        item.linkTarget = target;
        return item;
    };
    const std::vector<FileItem> items = {
        entry(1, "b.txt"),
        link(2, "a-to-file", LinkTarget::file),
        link(3, "c-to-folder", LinkTarget::directory),
        link(4, "a-broken", LinkTarget::broken),
        entry(5, "d-folder", FileKind::directory),
        link(6, "b-unknown", LinkTarget::unknown),
    };
    EXPECT_EQ(names(sorted(items, SortKey::name, true)),
              (std::vector<std::string>{"c-to-folder", "d-folder", "a-broken", "a-to-file", "b-unknown", "b.txt"}));
    EXPECT_EQ(names(sorted(items, SortKey::name, false)),
              (std::vector<std::string>{"d-folder", "c-to-folder", "b.txt", "b-unknown", "a-to-file", "a-broken"}));
}

TEST(PaneSorter, DatesCompareSecondsThenNanoseconds) {
    const std::vector<FileItem> items = {
        entry(1, "a", FileKind::file, 0, {100, 500}),
        entry(2, "b", FileKind::file, 0, {100, 20}),
        entry(3, "c", FileKind::file, 0, {99, 999'999'999}),
    };
    EXPECT_EQ(names(sorted(items, SortKey::date, true)), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(names(sorted(items, SortKey::date, false)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PaneSorter, ExtensionsAndKindsSortByTheirTextsWithNoExtensionFirst) {
    const std::vector<FileItem> items = {
        entry(1, "b.txt"),   entry(2, "Makefile"), entry(3, "a.TXT"),
        entry(4, "c.c"),     entry(5, "v1.2", FileKind::directory),
    };
    // The folder's extension names no package type: it sorts as having none, and first.
    EXPECT_EQ(names(sorted(items, SortKey::ext, true)),
              (std::vector<std::string>{"v1.2", "Makefile", "c.c", "b.txt", "a.TXT"}));

    const auto kindText = [](const FileItem& item) { return item.name == "c.c" ? std::string("Alpha") : "Beta"; };
    EXPECT_EQ(names(sorted(items, SortKey::kind, false, nameOf, kindText)),
              (std::vector<std::string>{"v1.2", "a.TXT", "b.txt", "Makefile", "c.c"}));
}

TEST(PaneSorter, PathSortsResultListsAndMatchesNameSortInAFolder) {
    const std::vector<FileItem> folder = {entry(1, "x10"), entry(2, "x9"), entry(3, "Y"), entry(4, "d", FileKind::directory)};
    EXPECT_EQ(names(sorted(folder, SortKey::path, true)), names(sorted(folder, SortKey::name, true)));

    // Same names from different folders: the relative path decides; sorted by name they keep
    // their list order in both directions.
    const std::vector<FileItem> hits = {entry(1, "notes.md"), entry(2, "notes.md"), entry(3, "index.md")};
    const std::map<std::uint64_t, std::string> relative = {{1, "z/notes.md"}, {2, "a/notes.md"}, {3, "m/index.md"}};
    const auto relativeOf = [&](const FileItem& item) { return relative.at(item.id.asInode()->ino); };
    const auto inos = [](const std::vector<FileItem>& items) {
        std::vector<std::uint64_t> out;
        for (const auto& item : items) out.push_back(item.id.asInode()->ino);
        return out;
    };
    EXPECT_EQ(inos(sorted(hits, SortKey::path, true, relativeOf)), (std::vector<std::uint64_t>{2, 3, 1}));
    EXPECT_EQ(inos(sorted(hits, SortKey::name, true)), (std::vector<std::uint64_t>{3, 1, 2}));
    EXPECT_EQ(inos(sorted(hits, SortKey::name, false)), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(PaneSorter, OrderOfDistinctNamesNeverDependsOnTheInputOrder) {
    // Names that collate alike in many ways: case, width, composed and decomposed accents,
    // digits, and bytes that are not UTF-8 (those collate as U+FFFD).
    const std::vector<std::string> pool = {
        "a",         "A",         "ａ",        "é",         "e\xCC\x81", "E",          "file9",  "file09",
        "file10",    "File10",    "x\xFF",     "x\xFE",     "x\xEF\xBF\xBD", ".hidden", "Ä",      "ae",
        "z 1",       "z  1",      "z\t1",      "",          "\xC3",      "emoji😀",    "ß",      "ss"};
    std::mt19937 random(20240611);
    std::vector<FileItem> items;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const FileKind kind = i % 5 == 0 ? FileKind::directory : FileKind::file;
        items.push_back(entry(i + 1, pool[i], kind, static_cast<std::int64_t>(i % 3),
                              FileTimestamp{static_cast<std::int64_t>(i % 4), 0}));
    }
    const auto kindText = [](const FileItem& item) { return std::string(item.name.size() % 2 ? "Eins" : "Zwei"); };
    for (SortKey key : allSortKeys) {
        for (bool ascending : {true, false}) {
            const auto expected = names(sorted(items, key, ascending, nameOf, kindText));
            for (int round = 0; round < 20; ++round) {
                auto shuffled = items;
                std::shuffle(shuffled.begin(), shuffled.end(), random);
                ASSERT_EQ(names(sorted(shuffled, key, ascending, nameOf, kindText)), expected)
                    << sortKeyText(key) << (ascending ? " ascending" : " descending");
            }
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
