// The results table: store order until a header click, stable ascending and its exact reverse,
// batches of one run merged after sorting only the new hits, a new run rebuilt, the selection kept
// by path, and the cells of odd names.

#include "AppShell/Search/SearchResultsTableController.h"
#include "AppShell/Search/SearchWindowTesting.h"
#include "AppShell/Theme/TooltipSwitch.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using Column = SearchResultRows::Column;
using filekitcore::FSPath;
using search::SearchHit;

std::vector<std::string> names(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.item.name + (h.relativePath.size() > 1 ? "@" + h.relativePath.front() : ""));
    return out;
}

SearchHit sized(const char* name, std::int64_t size) {
    return testing::SearchWindowFixture::hit(FSPath::local("/r"), {name}, size);
}

TEST(SearchResultRows, StoreOrderFirstThenStableAscendingAndItsExactReverse) {
    const std::vector<SearchHit> hits = {sized("b", 5), sized("a1", 3), sized("c", 5), sized("a2", 3), sized("d", 1)};
    SearchResultRows rows;
    rows.update({hits.begin(), hits.begin() + 3}, 1);
    rows.update(hits, 1);
    EXPECT_EQ(names(rows.hits()), names(hits));
    EXPECT_TRUE(rows.sortInvocationSizes().empty());

    rows.sort(Column::size, true, hits);
    EXPECT_EQ(names(rows.hits()), (std::vector<std::string>{"d", "a1", "a2", "b", "c"}));
    rows.sort(Column::size, false, hits);
    EXPECT_EQ(names(rows.hits()), (std::vector<std::string>{"c", "b", "a2", "a1", "d"}));
    EXPECT_EQ(rows.sortInvocationSizes(), (std::vector<std::size_t>{5}));

    // Names compare by the value of their numbers.
    const std::vector<SearchHit> numbered = {sized("file10", 0), sized("file2", 0), sized("File1", 0)};
    rows.sort(Column::name, true, numbered);
    EXPECT_EQ(names(rows.hits()), (std::vector<std::string>{"File1", "file2", "file10"}));
}

TEST(SearchResultRows, ABatchOfTheSameRunSortsOnlyItsNewHitsAndEqualsAFullSort) {
    std::vector<SearchHit> hits;
    for (int i = 0; i < 120; ++i) hits.push_back(sized(("f" + std::to_string((i * 37) % 50)).c_str(), (i * 7) % 11));
    for (const bool ascending : {true, false}) {
        for (const Column column : {Column::name, Column::size}) {
            SearchResultRows rows;
            rows.sort(column, ascending, {});
            rows.update({hits.begin(), hits.begin() + 40}, 3);
            rows.update({hits.begin(), hits.begin() + 70}, 3);
            rows.update({hits.begin(), hits.begin() + 70}, 3);  // nothing new: unchanged
            rows.update(hits, 3);
            EXPECT_EQ(rows.sortInvocationSizes(), (std::vector<std::size_t>{40, 30, 50}));
            SearchResultRows whole;
            whole.sort(column, ascending, hits);
            EXPECT_EQ(names(rows.hits()), names(whole.hits())) << ascending << static_cast<int>(column);
        }
    }
    // A new run with as many hits as there are rows still rebuilds.
    SearchResultRows rows;
    rows.sort(Column::size, true, {});
    rows.update({sized("a", 1), sized("b", 2)}, 1);
    rows.update({sized("x", 9), sized("y", 8)}, 2);
    EXPECT_EQ(names(rows.hits()), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(rows.sortInvocationSizes(), (std::vector<std::size_t>{2}));
    // So does an unsorted one.
    SearchResultRows plain;
    plain.update({sized("a", 1)}, 1);
    plain.update({sized("x", 9)}, 2);
    EXPECT_EQ(names(plain.hits()), (std::vector<std::string>{"x"}));
}

class SearchResultsTableTest : public testing::SearchWindowFixture {
protected:
    std::unique_ptr<SearchResultsTableController> table;
    void SetUp() override {
        make();
        table = std::make_unique<SearchResultsTableController>(search, commands::RowFormatter::system());
        table->tableView()->resize(700, 400);
    }
    void TearDown() override {
        table.reset();
        SearchWindowFixture::TearDown();
    }
    FSPath root() const { return search->query().root; }
    std::optional<std::string> selectedName() const {
        const auto rows = table->tableView()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        return table->rows().hit(static_cast<std::size_t>(rows.front().row())).item.name;
    }
    void select(const std::string& name) {
        for (std::size_t row = 0; row < table->rows().size(); ++row) {
            if (table->rows().hit(row).item.name == name)
                table->tableView()->selectRow(static_cast<int>(row));
        }
    }
};

TEST_F(SearchResultsTableTest, TheSelectionFollowsItsHitAcrossMergesAndSortChanges) {
    search->batchSize = 2;
    search->start();
    ASSERT_TRUE(deliver({hit(root(), {"m"}, 5), hit(root(), {"n"}, 9)}, 2));
    settleUI();
    ASSERT_EQ(table->rows().size(), 2u);
    select("n");
    table->tableView()->horizontalHeader()->setSectionsClickable(true);
    // A click on "Größe" sorts ascending, another one flips it.
    const QHeaderView* header = table->tableView()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    EXPECT_EQ(table->rows().sortColumn(), Column::size);
    EXPECT_TRUE(table->rows().sortAscending());
    ASSERT_TRUE(deliver({hit(root(), {"a"}, 1), hit(root(), {"b"}, 2)}, 4));
    settleUI();
    EXPECT_EQ(names(table->rows().hits()), (std::vector<std::string>{"a", "b", "m", "n"}));
    EXPECT_EQ(selectedName(), "n");
    EXPECT_EQ(table->rows().sortInvocationSizes(), (std::vector<std::size_t>{2, 2}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    EXPECT_FALSE(table->rows().sortAscending());
    EXPECT_EQ(names(table->rows().hits()), (std::vector<std::string>{"n", "m", "b", "a"}));
    EXPECT_EQ(selectedName(), "n");

    // A new run: the selected hit is gone and the selection is left alone.
    feed().finish();
    ASSERT_TRUE(settledAs(commands::SearchWindowStore::State::Kind::stopped));
    search->start();
    ASSERT_TRUE(deliver({hit(root(), {"x"}, 1), hit(root(), {"y"}, 2)}, 2));
    settleUI();
    EXPECT_EQ(names(table->rows().hits()), (std::vector<std::string>{"y", "x"}));
}

TEST_F(SearchResultsTableTest, CellsShowOddNamesPlainlyAndTheFullPathOnlyAsTooltip) {
    search->batchSize = 3;
    search->start();
    const std::string bad = std::string("caf") + char(0xE9) + ".txt";  // Latin-1, not UTF-8
    ASSERT_TRUE(deliver({hit(root(), {"top.txt"}, 2048), hit(root(), {"sub", "zwei\nzeilen"}), hit(root(), {bad})}, 3));
    settleUI();
    ASSERT_EQ(table->rows().size(), 3u);
    EXPECT_EQ(table->text(0, Column::name), "top.txt");
    EXPECT_EQ(table->text(0, Column::path), "top.txt");  // a hit at the root: only its name
    EXPECT_EQ(table->text(0, Column::size), QString::fromStdString(commands::RowFormatter::system().size(
                                                 table->rows().hit(0).item, std::nullopt)));
    EXPECT_EQ(table->toolTip(0), QString::fromStdString(root().posix() + "/top.txt"));
    EXPECT_EQ(table->text(1, Column::path), QString::fromUtf8("sub/zwei\u21B5zeilen"));
    EXPECT_EQ(table->text(2, Column::name), QString::fromUtf8("caf\uFFFD.txt"));
    EXPECT_EQ(table->text(7, Column::name), "");
    EXPECT_EQ(table->toolTip(-1), "");
    const QModelIndex cell = table->tableView()->model()->index(0, 0);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString().isEmpty(), false);
    TooltipSwitch::shared().setEnabled(false);
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().isEmpty());
    TooltipSwitch::shared().setEnabled(true);
    // Return does not reveal; the table made no widget of its own for a row.
    table->tableView()->selectRow(0);
    const FSPath before = store->source().stack().active().pane.location.path;
    QTest::keyClick(table->tableView(), Qt::Key_Return);
    settleUI();
    EXPECT_EQ(store->source().stack().active().pane.location.path, before);
    EXPECT_EQ(table->tableView()->indexWidget(cell), nullptr);
}

TEST_F(SearchResultsTableTest, ManyHitsCostOneReloadPerBatch) {
    search->batchSize = 200;
    table->sort(Column::name, true);
    QSignalSpy resets(table->tableView()->model(), &QAbstractItemModel::modelReset);
    search->start();
    std::vector<SearchHit> hits;
    for (int i = 0; i < 100000; ++i) hits.push_back(hit(root(), {"n" + std::to_string((i * 7919) % 100000)}));
    std::size_t total = 0;
    for (std::size_t at = 0; at < hits.size(); at += 2000) {
        // Ten batches of 200, each absorbed and shown before the next.
        for (std::size_t b = at; b < at + 2000; b += 200) {
            total += 200;
            ASSERT_TRUE(deliver({hits.begin() + static_cast<std::ptrdiff_t>(b), hits.begin() + static_cast<std::ptrdiff_t>(b + 200)}, total));
            QCoreApplication::processEvents();
        }
    }
    settleUI();
    EXPECT_EQ(table->rows().size(), 100000u);
    EXPECT_EQ(table->text(0, Column::name), "n0");
    EXPECT_EQ(table->text(99999, Column::name), "n99999");
    EXPECT_EQ(table->rows().sortInvocationSizes().size(), 500u);  // the first batch in full, then its new hits each
    EXPECT_EQ(resets.count(), 500);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
