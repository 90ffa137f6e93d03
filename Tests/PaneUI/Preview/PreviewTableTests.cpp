// The delimited-table body: columns, titles, widths, the header-row switch, copying.

#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/Preview/PreviewHexTableView.h"
#include "PaneUI/Preview/PreviewTableView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "Preview/DelimitedTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using Rows = std::vector<std::vector<std::string>>;

preview::DelimitedTable tableOf(Rows rows) {
    preview::DelimitedTable t;
    t.rows = std::move(rows);
    t.shownRows = static_cast<std::int64_t>(t.rows.size());
    return t;
}

Rows numbered(int count, int columns = 3) {
    Rows rows{{"Name", "Wert", "Ort"}};
    for (int i = 1; i < count; ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c) row.push_back(std::to_string(i * 10 + c));
        rows.push_back(std::move(row));
    }
    return rows;
}

QStringList titles(const PreviewTableView& body) {
    QStringList out;
    for (std::int64_t i = 0; i < body.columnCount(); ++i) out << body.columnTitle(i);
    return out;
}

// Restores the clipboard's text it found.
struct ClipboardGuard {
    QString before = QGuiApplication::clipboard()->text();
    ~ClipboardGuard() { QGuiApplication::clipboard()->setText(before); }
};

TEST(PreviewTable, ColumnsAndTitlesWithAndWithoutTheHeaderRow) {
    PreviewTableView body;
    EXPECT_TRUE(body.firstRowIsHeader());
    body.setTable(tableOf({{"a", "b", "c"}, {"1", "2", "3", "4", "5"}}), false);
    EXPECT_EQ(body.columnCount(), 5);
    EXPECT_EQ(titles(body), (QStringList{"a", "b", "c", "", ""}));
    EXPECT_EQ(body.dataRowCount(), 1);
    EXPECT_EQ(body.grid().model()->headerData(4, Qt::Horizontal, Qt::UserRole).toString(), "preview.table.col.4");
    body.headerToggle().click();
    EXPECT_FALSE(body.firstRowIsHeader());
    EXPECT_EQ(titles(body), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(body.dataRowCount(), 2);
    EXPECT_EQ(body.value(0, 0), "a");
    EXPECT_EQ(body.value(0, 3), "");
    EXPECT_EQ(body.grid().model()->rowCount(), 2);
    // The choice belongs to the body: it survives another table and clearing.
    body.setTable(tableOf({{"x"}}), false);
    body.clear();
    EXPECT_FALSE(body.firstRowIsHeader());
    EXPECT_FALSE(body.headerToggle().isChecked());
    EXPECT_EQ(body.columnCount(), 0);
    EXPECT_EQ(body.grid().model()->rowCount(), 0);

    PreviewTableView empty;
    empty.setTable(tableOf({}), false);
    EXPECT_EQ(empty.columnCount(), 0);
    EXPECT_EQ(empty.dataRowCount(), 0);
}

TEST(PreviewTable, FixedPartsOfTheBody) {
    PreviewTableView body;
    EXPECT_EQ(body.grid().objectName(), "preview.table");
    EXPECT_EQ(body.grid().accessibleName(), "Tabelle");
    EXPECT_EQ(body.headerToggle().objectName(), "preview.table.headerRow");
    EXPECT_EQ(body.headerToggle().text(), "Erste Zeile ist Kopfzeile");
    EXPECT_EQ(body.headerToggle().focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(body.headerToggle().font(), ZorvikTheme::captionFont());
    EXPECT_EQ(body.footer().height(), 26);
    EXPECT_EQ(body.header().height(), 30);
    EXPECT_EQ(body.grid().rowStride(), 22);
    EXPECT_EQ(body.grid().selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(body.header().minimumSectionSize(), 40);
    EXPECT_EQ(body.header().maximumSectionSize(), 320);
}

TEST(PreviewTable, LineBreaksShowAsOneMarkAndTheFullTextAsTooltip) {
    EXPECT_EQ(PreviewTableView::oneLine("a\r\nb\nc\rd"), QString::fromUtf8("a \u23CE b \u23CE c \u23CE d"));
    EXPECT_EQ(PreviewTableView::oneLine("plain"), "plain");
    PreviewTableView body;
    body.setTable(tableOf({{"Kopf\nzeile", "b"}, {"eins\r\nzwei", "x"}}), false);
    EXPECT_EQ(body.columnTitle(0), QString::fromUtf8("Kopf \u23CE zeile"));
    const QModelIndex cell = body.grid().model()->index(0, 0);
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QString::fromUtf8("eins \u23CE zwei"));
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), "eins\r\nzwei");
    EXPECT_FALSE(body.grid().model()->index(0, 1).data(Qt::ToolTipRole).isValid());
    // With tooltips off none shows, but the text stays.
    Tooltips::setEnabled(false);
    EXPECT_FALSE(cell.data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(body.toolTip(0, 0), "eins\r\nzwei");
    Tooltips::setEnabled(true);
}

TEST(PreviewTable, CopiesRowsAsTabSeparatedLines) {
    EXPECT_EQ(PreviewTableView::escapedForCopy("y\"z"), "\"y\"\"z\"");
    EXPECT_EQ(PreviewTableView::escapedForCopy("a\tb"), "\"a\tb\"");
    EXPECT_EQ(PreviewTableView::escapedForCopy("plain"), "plain");
    PreviewTableView body;
    body.setTable(tableOf({{"h1", "h2"}, {"x", "y\"z"}, {"a\tb"}, {}, {"line\r\nbreak", "q"}}), false);
    EXPECT_EQ(body.copyText({0}), "x\t\"y\"\"z\"");
    EXPECT_EQ(body.copyText({3, 0, 1, 9}), "x\t\"y\"\"z\"\n\"a\tb\"\n\"line\r\nbreak\"\tq");
    EXPECT_EQ(body.copyText({2}), "");  // a row without fields is an empty line

    ClipboardGuard guard;
    QGuiApplication::clipboard()->setText("vorher");
    body.copy();  // nothing selected
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "vorher");
    body.grid().selectRow(1);
    body.grid().selectionModel()->select(body.grid().model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The window's copy command reaches the focused grid through its copy slot.
    ASSERT_TRUE(QMetaObject::invokeMethod(&body.grid(), "copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x\t\"y\"\"z\"\n\"a\tb\"");

    PreviewTableView one;
    one.setTable(tableOf({{"nur", "Titel"}}), false);
    EXPECT_EQ(titles(one), (QStringList{"nur", "Titel"}));
    EXPECT_EQ(one.dataRowCount(), 0);
    one.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x\t\"y\"\"z\"\n\"a\tb\"");
}

TEST(PreviewTable, ColumnWidthsFromTitleAndTheFirstTwoHundredRows) {
    PreviewTableView body;
    Rows rows{{"1", std::string(101, 'k'), "t"}};
    for (int i = 0; i < 200; ++i) rows.push_back({"1", "2", "3"});
    const std::string wide(90, 'W');
    rows.push_back({"1", "2", wide});  // data row 201 never widens its column
    rows.push_back({"1", "2", std::string(1 << 20, 'm')});
    body.setTable(tableOf(rows), false);
    EXPECT_EQ(body.grid().columnWidth(0), 40);
    EXPECT_EQ(body.grid().columnWidth(1), 320);
    EXPECT_EQ(body.grid().columnWidth(2), 40);
    EXPECT_EQ(body.toolTip(200, 2), QString::fromStdString(wide));  // cut at the tail, shown whole as tooltip
    EXPECT_EQ(body.toolTip(201, 2).size(), 1 << 20);
    EXPECT_EQ(body.grid().model()->index(200, 2).data().toString(), QString::fromStdString(wide));
    // The user resizes within 40 and 320.
    body.header().resizeSection(0, 10);
    EXPECT_EQ(body.grid().columnWidth(0), 40);
    body.header().resizeSection(0, 1000);
    EXPECT_EQ(body.grid().columnWidth(0), 320);
    // A measured column: title and cells in the 12 pt system font, 16 of air, the title 12 more.
    PreviewTableView measured;
    measured.setTable(tableOf({{"Ort"}, {"Mönchengladbach"}}), false);
    const int expected = static_cast<int>(std::ceil(QFontMetricsF(ZorvikTheme::bodyFont()).horizontalAdvance("Mönchengladbach"))) + 16;
    EXPECT_EQ(measured.grid().columnWidth(0), std::clamp(expected, 40, 320));
}

TEST(PreviewTable, ThePreviewKeepsTheScrollPositionForTheSameFileAndTheHeaderSwitch) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new PreviewView(&window);
    layout->addWidget(view);
    window.resize(500, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(view->tableBody(), nullptr);
    const auto table = tableOf(numbered(300, 12));
    view->showTable(table, "/t/a.csv");
    ASSERT_NE(view->tableBody(), nullptr);
    EXPECT_EQ(view->body(), PreviewView::Body::table);
    PreviewHexTableView& grid = view->tableBody()->grid();
    EXPECT_EQ(view->focusTarget(), &grid);
    QScrollBar* v = grid.verticalScrollBar();
    QScrollBar* h = grid.horizontalScrollBar();
    ASSERT_GT(v->maximum(), 22 * 100);
    v->setValue(22 * 100);
    h->setValue(50);
    view->showTable(table, "/t/a.csv");
    EXPECT_EQ(v->value(), 22 * 100);
    EXPECT_EQ(h->value(), 50);
    // The switch keeps the position, clamped to the content.
    v->setValue(v->maximum());
    const int bottom = v->maximum();
    view->tableBody()->headerToggle().click();
    EXPECT_EQ(v->value(), std::min(bottom, v->maximum()));
    EXPECT_EQ(v->maximum(), bottom + 22);
    // Another file starts at the top left.
    view->showTable(table, "/t/b.csv");
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(h->value(), 0);
    view->clear();
    EXPECT_EQ(view->tableItem(), std::nullopt);
    EXPECT_EQ(view->tableBody()->columnCount(), 0);
}

TEST(PreviewTable, ALargeTableBuildsItsFirstScreen) {
    Rows rows;
    rows.reserve(10'000);
    for (int r = 0; r < 10'000; ++r) rows.emplace_back(1'000, std::to_string(r));
    PreviewTableView body;
    body.resize(600, 400);
    body.setTable(tableOf(std::move(rows)), false);
    EXPECT_EQ(body.columnCount(), 1'000);
    EXPECT_EQ(body.dataRowCount(), 9'999);
    body.show();
    QApplication::processEvents();
    EXPECT_EQ(body.grid().model()->index(9'998, 999).data().toString(), "9999");
}

TEST(PreviewTable, Screenshots) {
    Rows rows{{"Stadt", "Land", "Einwohner", "Notiz"},
              {"Mönchengladbach", "NRW", "261001", "Zeile eins\r\nZeile zwei"},
              {"Görlitz", "Sachsen", "56324", ""},
              {"Flensburg", "Schleswig-Holstein", "91113", "nördlichste Stadt"},
              {"Passau", "Bayern", "52803", "Dreiflüssestadt"},
              {"Trier", "Rheinland-Pfalz", "110636", "älteste Stadt"}};
    for (const bool header : {true, false}) {
        QWidget window;
        testing::fillWithChromeBackground(window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new PreviewView(&window);
        layout->addWidget(view);
        window.resize(620, 260);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        view->showTable(tableOf(rows), "/t/staedte.csv");
        view->tableBody()->setFirstRowIsHeader(header);
        view->tableBody()->grid().selectRow(1);
        view->tableBody()->grid().setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(window, header ? QStringLiteral("Preview-table-header") : QStringLiteral("Preview-table-plain")));
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
