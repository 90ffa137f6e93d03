#include "PaneUI/Widgets/ItemViewAccessible.h"

#include "Commands/Pane/PaneStore.h"
#include "PaneUI/FileTable/FileTableFixture.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"

#include <QAccessible>
#include <QHeaderView>
#include <QListView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

// What a table answers for a place outside it: no cell of the table, but something the bridge can
// read without crashing.
bool isOutside(QAccessibleInterface* cell) {
    if (!cell || cell->isValid() || !cell->tableCellInterface()) return false;
    const QAccessibleTableCellInterface& place = *cell->tableCellInterface();
    return place.rowIndex() == -1 && place.columnIndex() == -1 && place.rowExtent() == 0 && place.columnExtent() == 0 &&
           cell->text(QAccessible::Name).isEmpty() && cell->parent()->indexOfChild(cell) == -1;
}

// Qt makes a widget's interface when the widget first reports a change, shown or not, so the
// factory is installed before the views are made.
QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

class ItemViewAccessibleTest : public testing::FileTableFixture {
protected:
    ItemViewAccessibleTest() { installItemViewAccessibility(); }

    QAccessibleTableInterface* tableOf(QAccessibleInterface* iface) {
        return iface ? iface->tableInterface() : nullptr;
    }
    // The shown headers of the file table, in their visual order.
    std::vector<QString> shownTitles() {
        std::vector<QString> titles;
        const QHeaderView& header = table->headerView();
        for (int visual = 0; visual < header.count(); ++visual) {
            const int logical = header.logicalIndex(visual);
            if (!header.isSectionHidden(logical))
                titles.push_back(table->model().headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString());
        }
        return titles;
    }
    int nameColumn() {
        const auto titles = shownTitles();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            if (titles[i] == QStringLiteral("Name")) return static_cast<int>(i);
        }
        return -1;
    }
};

// Rows, shown columns, headers and every cell: each cell knows its place and its table, and asked
// for a table interface answers its table's (the bridge asks a cell that way).
TEST_F(ItemViewAccessibleTest, FileTableAnswersAsItIsShown) {
    for (int i = 0; i < 30; ++i) touch("file" + std::to_string(100 + i));
    openTable();
    QAccessibleInterface* iface = accessible(&view());
    QAccessibleTableInterface* t = tableOf(iface);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    const auto titles = shownTitles();
    ASSERT_EQ(t->rowCount(), 31);
    ASSERT_EQ(t->columnCount(), static_cast<int>(titles.size()));
    ASSERT_LT(static_cast<int>(titles.size()), table->model().columnCount()) << "some columns are hidden";
    const int name = nameColumn();
    ASSERT_GE(name, 0);
    for (int c = 0; c < t->columnCount(); ++c) EXPECT_EQ(t->columnDescription(c), titles[static_cast<std::size_t>(c)]);
    for (int r = 0; r < t->rowCount(); ++r) {
        for (int c = 0; c < t->columnCount(); ++c) {
            SCOPED_TRACE(::testing::Message() << "cell " << r << ", " << c);
            QAccessibleInterface* cell = t->cellAt(r, c);
            ASSERT_NE(cell, nullptr);
            ASSERT_TRUE(cell->isValid());
            QAccessibleTableCellInterface* place = cell->tableCellInterface();
            ASSERT_NE(place, nullptr);
            EXPECT_EQ(place->rowIndex(), r);
            EXPECT_EQ(place->columnIndex(), c);
            EXPECT_EQ(place->table(), iface);
            EXPECT_EQ(cell->parent(), iface);
            EXPECT_EQ(cell->tableInterface(), t);
            EXPECT_EQ(iface->child(iface->indexOfChild(cell)), cell);
            const auto headers = place->columnHeaderCells();
            ASSERT_EQ(headers.size(), 1);
            EXPECT_EQ(headers[0]->text(QAccessible::Name), titles[static_cast<std::size_t>(c)]);
            if (c == name) {
                EXPECT_EQ(cell->text(QAccessible::Name).toStdString(),
                          table->renderedRows()[static_cast<std::size_t>(r)].fullName);
            }
        }
    }
    EXPECT_TRUE(isOutside(t->cellAt(t->rowCount(), 0)));
    EXPECT_TRUE(isOutside(t->cellAt(0, t->columnCount())));
    EXPECT_TRUE(isOutside(t->cellAt(-1, 0)));
    EXPECT_EQ(iface->child(-1), nullptr);
    EXPECT_EQ(iface->child(iface->childCount()), nullptr);
}

// The focused cell is the name cell on the cursor row.
TEST_F(ItemViewAccessibleTest, FocusedCellFollowsTheCursor) {
    for (int i = 0; i < 30; ++i) touch("file" + std::to_string(100 + i));
    openTable();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view().setFocus();
    QAccessibleInterface* iface = accessible(&view());
    QAccessibleTableInterface* t = tableOf(iface);
    ASSERT_NE(t, nullptr);
    const int name = nameColumn();
    int previous = -1;
    for (int row : {5, 17, 0, 30}) {
        SCOPED_TRACE(row);
        store->setCursor(table->renderedRows()[static_cast<std::size_t>(row)].id);
        table->syncSelection(true);
        QAccessibleInterface* cell = t->cellAt(row, name);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(iface->focusChild(), cell);
        EXPECT_TRUE(cell->state().focused);
        EXPECT_EQ(t->selectedRows(), QList<int>{row});
        if (previous >= 0) {
            EXPECT_FALSE(t->cellAt(previous, name)->state().focused);
        }
        previous = row;
    }
}

// Cells made before a change of the rows are gone (no interface points into rows that moved);
// those asked for afterwards read the new rows, and the view's end takes every interface with it.
TEST_F(ItemViewAccessibleTest, ChangedRowsDropEveryCell) {
    for (int i = 0; i < 30; ++i) touch("file" + std::to_string(100 + i));
    openTable();
    QAccessibleInterface* iface = accessible(&view());
    QAccessibleTableInterface* t = tableOf(iface);
    ASSERT_NE(t, nullptr);
    const int name = nameColumn();
    const auto idsOf = [&](int rows) {
        std::vector<QAccessible::Id> ids;
        for (int r = 0; r < rows; ++r) ids.push_back(QAccessible::uniqueId(t->cellAt(r, name)));
        return ids;
    };
    const auto allGone = [](const std::vector<QAccessible::Id>& ids) {
        return std::all_of(ids.begin(), ids.end(), [](QAccessible::Id id) { return !QAccessible::accessibleInterface(id); });
    };

    // A full reload (the model is reset).
    auto before = idsOf(t->rowCount());
    store->setSort(commands::SortSpec{commands::SortKey::name, false});
    table->reload();
    EXPECT_TRUE(allGone(before));
    EXPECT_EQ(t->cellAt(1, name)->text(QAccessible::Name), QStringLiteral("file129"));
    EXPECT_EQ(t->rowCount(), 31);

    // One more entry (rows inserted).
    before = idsOf(t->rowCount());
    touch("file1145");
    refresh();
    table->reload();
    EXPECT_TRUE(allGone(before));
    EXPECT_EQ(t->rowCount(), 32);
    EXPECT_EQ(t->cellAt(rowNamed("file1145"), name)->text(QAccessible::Name), QStringLiteral("file1145"));

    // The view goes.
    before = idsOf(t->rowCount());
    const QAccessible::Id tableID = QAccessible::uniqueId(iface);
    table.reset();
    EXPECT_EQ(QAccessible::accessibleInterface(tableID), nullptr);
    EXPECT_TRUE(allGone(before));
}

// An empty folder still has its parent row, and nothing beyond it.
TEST_F(ItemViewAccessibleTest, EmptyFolderHasOnlyTheParentRow) {
    openTable();
    QAccessibleTableInterface* t = tableOf(accessible(&view()));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->rowCount(), 1);
    QAccessibleInterface* parentRow = t->cellAt(0, nameColumn());
    ASSERT_NE(parentRow, nullptr);
    EXPECT_EQ(parentRow->text(QAccessible::Name), QStringLiteral(".."));
    EXPECT_EQ(parentRow->tableInterface(), t);
    EXPECT_TRUE(isOutside(t->cellAt(1, nameColumn())));
    EXPECT_EQ(t->selectedRows(), QList<int>{0});
}

struct ViewCase {
    const char* name;
    std::function<QAbstractItemView*(QWidget*)> make;
    QAccessible::Role role;
    int headerChildren;  // children before the first row: column headers, and a corner for tables
    int cellColumn;      // the column of the cell in the second model column (lists show one)
};

std::vector<ViewCase> viewCases() {
    return {
        {"tree", [](QWidget* parent) -> QAbstractItemView* {
             auto* view = new QTreeView(parent);
             view->setRootIsDecorated(false);
             return view;
         },
         QAccessible::Table, 2, 1},
        {"table", [](QWidget* parent) -> QAbstractItemView* { return new QTableView(parent); }, QAccessible::Table, 3, 1},
        {"list", [](QWidget* parent) -> QAbstractItemView* { return new QListView(parent); }, QAccessible::List, 0, 0},
    };
}

// Empty models: headers but no cells, nothing selected or focused; rows that come and go again
// leave no cell behind.
TEST(ItemViewAccessible, EmptyViewsHaveNoCells) {
    installItemViewAccessibility();
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.name);
        QWidget window;
        QStandardItemModel model(0, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
        QAbstractItemView* view = c.make(&window);
        view->setModel(&model);
        window.show();
        QAccessibleInterface* iface = accessible(view);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        QAccessibleTableInterface* t = iface->tableInterface();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rowCount(), 0);
        EXPECT_EQ(t->columnCount(), c.role == QAccessible::List ? 1 : 2);
        EXPECT_TRUE(isOutside(t->cellAt(0, 0)));
        EXPECT_EQ(iface->focusChild(), nullptr);
        EXPECT_TRUE(t->selectedRows().isEmpty());
        EXPECT_TRUE(t->selectedCells().isEmpty());
        EXPECT_FALSE(t->selectRow(0));
        EXPECT_FALSE(t->isColumnSelected(0));
        ASSERT_EQ(iface->childCount(), c.headerChildren);
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* header = iface->child(i);
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
            ASSERT_NE(header->tableCellInterface(), nullptr);
            EXPECT_EQ(header->tableCellInterface()->rowIndex(), -1);
            EXPECT_EQ(header->tableInterface(), t);
        }
        if (c.role != QAccessible::List) {
            EXPECT_EQ(t->columnDescription(1), QStringLiteral("B"));
            EXPECT_EQ(iface->child(c.headerChildren - 1)->text(QAccessible::Name), QStringLiteral("B"));
        }

        model.appendRow({new QStandardItem(QStringLiteral("a")), new QStandardItem(QStringLiteral("b"))});
        ASSERT_EQ(t->rowCount(), 1);
        QAccessibleInterface* cell = t->cellAt(0, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("a"));
        const QAccessible::Id id = QAccessible::uniqueId(cell);
        model.removeRows(0, 1);
        EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
        EXPECT_EQ(t->rowCount(), 0);
        EXPECT_TRUE(isOutside(t->cellAt(0, 0)));

        // Another model in the view: the old one's cells go with it.
        QStandardItemModel other(1, 2);
        other.setItem(0, 0, new QStandardItem(QStringLiteral("x")));
        model.appendRow({new QStandardItem(QStringLiteral("a")), new QStandardItem(QStringLiteral("b"))});
        const QAccessible::Id old = QAccessible::uniqueId(t->cellAt(0, 0));
        view->setModel(&other);
        EXPECT_EQ(t->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("x"));
        EXPECT_EQ(QAccessible::accessibleInterface(old), nullptr);
        delete view;
    }
}

// The current index is the focused cell, in every kind of view.
TEST(ItemViewAccessible, CurrentIndexIsTheFocusedCell) {
    installItemViewAccessibility();
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.name);
        QWidget window;
        QStandardItemModel model(3, 2);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 2; ++col) model.setItem(r, col, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(col)));
        }
        QAbstractItemView* view = c.make(&window);
        view->setModel(&model);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        QAccessibleInterface* iface = accessible(view);
        ASSERT_NE(iface, nullptr);
        view->setCurrentIndex(model.index(1, c.cellColumn));
        QAccessibleInterface* cell = iface->focusChild();
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->tableCellInterface(), nullptr);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), 1);
        EXPECT_EQ(cell->tableCellInterface()->columnIndex(), c.cellColumn);
        EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("r1c%1").arg(c.cellColumn));
        EXPECT_TRUE(cell->state().focused);
        EXPECT_EQ(iface->tableInterface()->cellAt(1, c.cellColumn), cell);
        EXPECT_FALSE(iface->tableInterface()->cellAt(0, c.cellColumn)->state().focused);
    }
}

// A tree's rows are the rows it shows: children of expanded items in their place, and the cells
// made before an item opens or closes are gone.
TEST(ItemViewAccessible, TreeRowsAreTheShownRows) {
    installItemViewAccessibility();
    QWidget window;
    QStandardItemModel model;
    auto* a = new QStandardItem(QStringLiteral("a"));
    a->appendRow(new QStandardItem(QStringLiteral("a1")));
    a->appendRow(new QStandardItem(QStringLiteral("a2")));
    model.appendRow(a);
    model.appendRow(new QStandardItem(QStringLiteral("b")));
    auto* view = new QTreeView(&window);
    view->setModel(&model);
    window.show();
    QAccessibleInterface* iface = accessible(view);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Tree);
    QAccessibleTableInterface* t = iface->tableInterface();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("b"));
    EXPECT_TRUE(t->cellAt(0, 0)->state().collapsed);
    const QAccessible::Id before = QAccessible::uniqueId(t->cellAt(1, 0));

    view->expand(model.index(0, 0));
    EXPECT_EQ(QAccessible::accessibleInterface(before), nullptr);
    ASSERT_EQ(t->rowCount(), 4);
    const QStringList names = {QStringLiteral("a"), QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b")};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(t->cellAt(r, 0)->text(QAccessible::Name), names[r]);
    EXPECT_TRUE(t->cellAt(0, 0)->state().expanded);
    view->setCurrentIndex(model.index(1, 0, model.index(0, 0)));
    EXPECT_EQ(iface->focusChild(), t->cellAt(2, 0));

    view->collapse(model.index(0, 0));
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("b"));
    EXPECT_EQ(iface->focusChild(), nullptr);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
