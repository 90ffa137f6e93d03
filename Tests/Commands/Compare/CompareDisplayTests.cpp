#include "Commands/Compare/CompareDisplay.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/Compare/CompareStoreSupport.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport::comparestore;

std::string joined(const CompareRow& r) {
    std::string s;
    for (const auto& c : r.relativePath) s += (s.empty() ? "" : "/") + c;
    return s;
}

std::vector<std::string> sorted(const std::vector<CompareRow>& rows, const CompareStructure& s) {
    std::vector<std::string> out;
    for (std::int32_t r : s.order) out.push_back(joined(rows[static_cast<std::size_t>(r)]) + (rows[static_cast<std::size_t>(r)].id.variant ? "#1" : ""));
    return out;
}

std::vector<std::string> shownPaths(const std::vector<CompareRow>& rows, const CompareStructure& s, const CompareShown& shown) {
    std::vector<std::string> out;
    for (std::int32_t p : shown.shown) out.push_back(joined(rows[static_cast<std::size_t>(s.order[static_cast<std::size_t>(p)])]));
    return out;
}

TEST(CompareStructureTest, FoldersComeFirstNamesIgnoreCaseAndParentsSpanMissingFolders) {
    struct Case {
        std::vector<CompareRow> rows;
        std::vector<std::string> order;
    };
    const std::string ue = "\xC3\x9C";  // Ü
    const Case cases[] = {
        {{row("b.txt", Kind::same), row("Docs", Kind::same, true), row("apps", Kind::same, true), row("Docs/x.txt", Kind::same)},
         {"apps", "Docs", "Docs/x.txt", "b.txt"}},
        {{row("readme", Kind::same), row("Readme", Kind::same)}, {"Readme", "readme"}},
        {{row("ab-c", Kind::same), row("abc", Kind::same), row("ab", Kind::same)}, {"ab", "ab-c", "abc"}},
        {{row("z.txt", Kind::same), row(ue + "ber", Kind::same), row("u", Kind::same, true)}, {"u", "z.txt", ue + "ber"}},
        {{row("src/lib/util.c", Kind::same), row("src/main.c", Kind::same), row("src", Kind::same, true)},
         {"src", "src/lib/util.c", "src/main.c"}},
        {{row("x", Kind::nameConflict, true, std::nullopt, 1), row("x", Kind::nameConflict, true), row("x/in", Kind::same)},
         {"x#1", "x", "x/in"}},
    };
    for (const Case& c : cases) {
        const CompareStructure s = CompareStructure::build(c.rows);
        EXPECT_EQ(sorted(c.rows, s), c.order);
    }
    // Parents: Docs/x.txt below Docs; apps a leaf; util.c below src across the missing src/lib.
    const std::vector<CompareRow> rows = cases[0].rows;
    const CompareStructure s = CompareStructure::build(rows);
    EXPECT_EQ(s.parent, (std::vector<std::int32_t>{-1, -1, 1, -1}));
    EXPECT_EQ(s.isLeaf, (std::vector<std::uint8_t>{1, 0, 1, 1}));
    EXPECT_EQ(s.sortedIndexOfRow, (std::vector<std::int32_t>{3, 1, 0, 2}));
    const CompareStructure src = CompareStructure::build(cases[4].rows);
    EXPECT_EQ(src.parent[1], 0);
    // A folder conflict row with a variant other than 0 is never a parent.
    const CompareStructure conflict = CompareStructure::build(cases[5].rows);
    EXPECT_TRUE(conflict.isLeaf[0]);
    EXPECT_EQ(conflict.parent[2], 1);
    // Conflict rows with equal paths keep their row order.
    const std::vector<CompareRow> twins = {row("n", Kind::nameConflict, false, std::nullopt, 1), row("n", Kind::nameConflict)};
    EXPECT_EQ(CompareStructure::build(twins).order, (std::vector<std::int32_t>{0, 1}));
}

TEST(CompareShownTest, FilterAndSearchShowLeavesWithTheirFoldersAndLeaveTheCountsAlone) {
    const std::string ue = "\xC3\x9C";  // Ü
    const std::vector<CompareRow> rows = {
        row("x", Kind::different, true),        row("x/same.txt", Kind::same),
        row("x/diff.txt", Kind::different),     row("docs", Kind::different, true),
        row("docs/readme.md", Kind::onlyLeft),  row("Dokumente", Kind::different, true),
        row("Dokumente/doc.pdf", Kind::probablySame), row(ue + "ber", Kind::different, true),
        row(ue + "ber/plan.txt", Kind::onlyRight), row("other.txt", Kind::notCompared),
    };
    const CompareStructure s = CompareStructure::build(rows);
    struct Case {
        CompareFilter filter;
        std::string search;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {CompareFilter::same, "", {"x", "x/same.txt"}},
        {CompareFilter::all, "DOC", {"docs", "docs/readme.md", "Dokumente", "Dokumente/doc.pdf"}},
        {CompareFilter::all, "uber", {ue + "ber", ue + "ber/plan.txt"}},
        {CompareFilter::all, "s/read", {"docs", "docs/readme.md"}},
        {CompareFilter::unclear, "", {"Dokumente", "Dokumente/doc.pdf"}},
        {CompareFilter::differences, "nothing", {}},
    };
    CompareCounts expected;
    expected[CompareFilter::differences] = 5;
    expected[CompareFilter::different] = 1;
    expected[CompareFilter::unclear] = 1;
    expected[CompareFilter::onlyLeft] = 1;
    expected[CompareFilter::onlyRight] = 1;
    expected[CompareFilter::same] = 1;
    expected[CompareFilter::all] = 6;  // the folders are counted in no filter
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        const CompareShown shown = CompareShown::build(rows, s, c.filter, c.search);
        EXPECT_EQ(shownPaths(rows, s, shown), c.shown);
        EXPECT_EQ(shown.counts, expected);
        CompareSearchIndex index;
        for (const auto& r : rows) index.append(r);
        EXPECT_EQ(CompareShown::build(rows, s, c.filter, c.search, &index).shown, shown.shown);
    }
}

TEST(CompareShownTest, TheSearchKeepsWidthsAndNeverSpansTwoRows) {
    const std::string fullwidthF = "\xEF\xBC\xA6";  // FULLWIDTH LATIN CAPITAL LETTER F
    const std::vector<CompareRow> rows = {row(fullwidthF + "ull", Kind::same), row("ab", Kind::same), row("cd", Kind::same)};
    const CompareStructure s = CompareStructure::build(rows);
    struct Case {
        std::string search;
        std::vector<std::string> shown;
    };
    const Case cases[] = {{"full", {}}, {fullwidthF + "ULL", {fullwidthF + "ull"}}, {"bc", {}}, {"b", {"ab"}}};
    for (const Case& c : cases) EXPECT_EQ(shownPaths(rows, s, CompareShown::build(rows, s, CompareFilter::all, c.search)), c.shown) << c.search;
}

TEST(CompareDirectionFlagsTest, FoldersShowTheDirectionsOfTheirLeaves) {
    struct Case {
        std::vector<std::optional<CompareDirection>> leaves;
        std::optional<CompareDirection> own;
        CompareDirectionShown expected;
    };
    using D = CompareDirection;
    const Case cases[] = {
        {{D::toRight, D::undecided}, std::nullopt, CompareDirectionShown::mixed()},
        {{D::toLeft, D::toLeft}, std::nullopt, CompareDirectionShown::direction(D::toLeft)},
        {{std::nullopt, std::nullopt}, D::toRight, CompareDirectionShown::direction(D::toRight)},
        {{std::nullopt}, std::nullopt, CompareDirectionShown::noDirection()},
    };
    for (const Case& c : cases) {
        std::vector<CompareRow> rows = {row("f", Kind::different, true, c.own)};
        for (std::size_t i = 0; i < c.leaves.size(); ++i)
            rows.push_back(row("f/sub/" + std::to_string(i), Kind::different, false, c.leaves[i]));
        const CompareStructure s = CompareStructure::build(rows);
        const CompareDirectionFlags flags = CompareDirectionFlags::build(rows, s);
        EXPECT_EQ(flags.shown(rows[0], s.sortedIndexOfRow[0]), c.expected);
    }
}

class CompareStoreDisplayTest : public StoreFixture {
protected:
    std::vector<CompareRow> filler(int n, const std::string& prefix) {
        std::vector<CompareRow> rows;
        for (int i = 0; i < n; ++i) rows.push_back(row(prefix + std::to_string(i), Kind::different));
        return rows;
    }
};

TEST_F(CompareStoreDisplayTest, LargeComparisonsKeepTheLastOrderUntilOneBuildAtATimeLands) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    sendAndApply(rowsEvent(filler(3001, "a")));
    EXPECT_EQ(store->displayCount(), 0);  // nothing shown until the first build lands
    ASSERT_TRUE(runUntil([&] { return store->isStructureCurrent(); }));
    EXPECT_EQ(store->displayCount(), 3001);
    EXPECT_EQ(store->structureBuilds(), 1);

    // Two batches in a row: the second arrives while the build for the first runs.
    send(rowsEvent({row("new1", Kind::different)}));
    send(rowsEvent({row("new2", Kind::different)}));
    ASSERT_TRUE(runNext());
    EXPECT_EQ(store->displayCount(), 3001);
    EXPECT_EQ(store->displayIndex(CompareRowID{{"new1"}, 0}), std::nullopt);
    ASSERT_TRUE(runNext());
    EXPECT_EQ(store->rows().size(), 3003u);
    EXPECT_EQ(store->structureBuilds(), 2);
    ASSERT_TRUE(runUntil([&] { return store->isStructureCurrent(); }));
    EXPECT_EQ(store->structureBuilds(), 3);
    EXPECT_EQ(store->displayCount(), 3003);
    EXPECT_TRUE(store->displayIndex(CompareRowID{{"new2"}, 0}).has_value());
    EXPECT_EQ(store->displayCounts()[CompareFilter::different], 3003);
}

TEST_F(CompareStoreDisplayTest, ABuildFromBeforeAnInvalidationIsDropped) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    sendAndApply(rowsEvent(filler(5000, "r")));
    store->invalidateStructure();
    EXPECT_EQ(store->displayCount(), 0);
    ASSERT_TRUE(runNext());  // the first build lands under the old epoch
    EXPECT_EQ(store->structure().rowCount, 0);
    EXPECT_EQ(store->displayCount(), 0);
    bool refreshed = false;
    store->refreshDisplay([&] { refreshed = true; });
    ASSERT_TRUE(runUntil([&] { return refreshed; }));
    EXPECT_EQ(store->structureBuilds(), 2);
    EXPECT_EQ(store->displayCount(), 5000);
}

TEST_F(CompareStoreDisplayTest, NavigationCyclingAndTheDetailFollowTheShownRows) {
    const FSPath archived(zorvik::filekitcore::FSEndpoint::archive(zorvik::filekitcore::ArchiveID()), "/x");
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    CompareRow link = row("d/link", Kind::different);
    link.left->kind = link.right->kind = FileKind::symlink;
    sendAndApply(rowsEvent({row("d", Kind::different, true), row("d/a.txt", Kind::different),
                            row("d/b.txt", Kind::same), link, row("d/c.txt", Kind::probablySame),
                            row("d/k", Kind::kindMismatch), row("e.txt", Kind::onlyLeft),
                            row("f.txt", Kind::onlyRight, false, CompareDirection::toLeft)}));
    store->setFilter(CompareFilter::all);
    const CompareRowID a{{"d", "a.txt"}, 0}, c{{"d", "c.txt"}, 0}, e{{"e.txt"}, 0}, f{{"f.txt"}, 0}, d{{"d"}, 0};
    struct Nav {
        bool next;
        std::optional<CompareRowID> from;
        bool wrapping;
        std::optional<CompareRowID> expected;
    };
    const Nav nav[] = {
        {true, std::nullopt, false, a},  {true, a, false, c},           {true, c, false, std::nullopt},
        {true, c, true, a},              {false, std::nullopt, false, c}, {false, a, false, std::nullopt},
        {false, a, true, c},             {true, e, false, std::nullopt}, {true, CompareRowID{{"gone"}, 0}, false, a},
    };
    for (const Nav& n : nav) {
        const auto got = n.next ? store->nextDifference(n.from, n.wrapping) : store->previousDifference(n.from, n.wrapping);
        EXPECT_EQ(got, n.expected) << (n.next ? "next" : "previous") << " wrapping " << n.wrapping;
    }
    // The only difference is the given row: found again only when wrapping.
    store->setSearchText("a.txt");
    EXPECT_EQ(store->nextDifference(a, true), a);
    EXPECT_EQ(store->nextDifference(a, false), std::nullopt);
    store->setSearchText("");

    // Cycling: a file goes through the choices it allows, a folder through all three.
    using D = CompareDirection;
    struct Cycle {
        CompareRowID id;
        std::vector<std::optional<D>> after;
    };
    const Cycle cycles[] = {
        {f, {D::undecided, D::toLeft, D::undecided}},
        {e, {D::toRight, D::undecided, D::toRight}},
        {CompareRowID{{"d", "b.txt"}, 0}, {std::nullopt}},
    };
    for (const Cycle& cy : cycles) {
        for (const auto& expected : cy.after) {
            store->cycleDirection(cy.id);
            EXPECT_EQ(store->findRow(cy.id)->direction, expected) << cy.id.relativePath.back();
        }
    }
    store->cycleDirection(d);  // mixed or none: the first choice
    EXPECT_EQ(store->shownDirection(*store->rowIndex(d)), CompareDirectionShown::direction(D::toRight));
    store->cycleDirection(d);
    EXPECT_EQ(store->findRow(a)->direction, D::toLeft);
    store->cycleDirection(CompareRowID{{"unknown"}, 0});

    // The detail view.
    EXPECT_FALSE(store->openDetail(std::nullopt));
    store->setCursorID(e);
    EXPECT_FALSE(store->openDetail(d));
    EXPECT_FALSE(store->openDetail(CompareRowID{{"d", "link"}, 0}));
    EXPECT_FALSE(store->openDetail(CompareRowID{{"d", "k"}, 0}));
    EXPECT_FALSE(store->openDetail(std::nullopt));  // the cursor row is only on one side
    EXPECT_EQ(store->cursorID(), e);
    ASSERT_TRUE(store->openDetail(a));
    EXPECT_EQ(store->cursorID(), a);
    store->resolveDetail(CompareSide::right);
    EXPECT_EQ(store->findRow(a)->direction, D::toLeft);
    EXPECT_EQ(store->cursorID(), c);
    EXPECT_EQ(store->detailRowID(), std::nullopt);
    ASSERT_TRUE(store->openDetail(c));
    store->resolveDetail(CompareSide::left);  // the last difference: the cursor stays
    EXPECT_EQ(store->findRow(c)->direction, D::toRight);
    EXPECT_EQ(store->cursorID(), c);
    ASSERT_TRUE(store->openDetail(a));
    store->setCursorID(e);
    store->resolveDetail(std::nullopt);
    EXPECT_EQ(store->cursorID(), a);

    // With the right root in an archive an only-left file cannot be cycled.
    auto inArchive = makeStore(ScriptedRunner({rowsEvent({row("e.txt", Kind::onlyLeft)})}).runner(), FSPath::local("/l"), archived);
    inArchive->start();
    ASSERT_TRUE(runUntil([&] { return !inArchive->isRunning(); }));
    inArchive->cycleDirection(e);
    EXPECT_EQ(inArchive->findRow(e)->direction, std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
