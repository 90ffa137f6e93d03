#include "PaneUI/Widgets/ItemViewAccessible.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace zorvik::paneui {

namespace {

enum class ViewKind { tree, table, list };

// What a child of the view stands for. The children are laid out as the views number them in the
// accessibility events they send themselves (focus, selection): tree and table views count one row
// of column headers before the rows, a table view one column of row headers before the columns,
// a list view neither. Columns of children are the model's logical columns. A place outside the
// table gets the table's one absent cell: Qt's bridge reads the cell it asks for without checking
// that there is one.
enum class CellKind { cell, columnHeader, rowHeader, corner, absent };

class ViewAccessible;

class CellAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CellAccessible(ViewAccessible* table, CellKind kind, int row, int column)
        : table_(table), kind_(kind), row_(row), column_(column) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override { return kind_ == CellKind::absent ? 0 : 1; }
    int rowExtent() const override { return kind_ == CellKind::absent ? 0 : 1; }
    QAccessibleInterface* table() const override;

    CellKind kind() const { return kind_; }
    int row() const { return row_; }
    int column() const { return column_; }
    const ViewAccessible* owner() const { return table_; }

private:
    ViewAccessible* table_;  // owns this cell and deletes it first
    CellKind kind_;
    int row_;     // visual row (cells, row headers)
    int column_;  // logical column (cells, column headers)
};

class ViewAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    ViewAccessible(QAbstractItemView* view, ViewKind kind)
        : QAccessibleWidget(view, roleFor(view, kind)), kind_(kind) {}

    ~ViewAccessible() override {
        disconnectModel();
        dropCells();
    }

    static QAccessible::Role roleFor(QAbstractItemView* view, ViewKind kind) {
        switch (kind) {
        case ViewKind::list:
            return QAccessible::List;
        case ViewKind::table:
            return QAccessible::Table;
        case ViewKind::tree:
            return static_cast<QTreeView*>(view)->rootIsDecorated() ? QAccessible::Tree : QAccessible::Table;
        }
        return QAccessible::Table;
    }

    // The view, while its model is the one the cells were made for. The table's entry points take
    // a new model on first (sync); a cell never does, as that would delete the cell under itself.
    QAbstractItemView* view() const {
        auto* v = qobject_cast<QAbstractItemView*>(object());
        return v && v->model() == model_ ? v : nullptr;
    }
    void sync() const {
        auto* v = qobject_cast<QAbstractItemView*>(object());
        if (v && v->model() != model_) rebind(v);
    }
    QAbstractItemModel* model() const {
        QAbstractItemView* v = view();
        return v ? v->model() : nullptr;
    }
    ViewKind kind() const { return kind_; }

    QHeaderView* columnHeader() const {
        QAbstractItemView* v = view();
        if (!v) return nullptr;
        if (kind_ == ViewKind::tree) return static_cast<QTreeView*>(v)->header();
        if (kind_ == ViewKind::table) return static_cast<QTableView*>(v)->horizontalHeader();
        return nullptr;
    }
    QHeaderView* rowHeader() const {
        QAbstractItemView* v = view();
        return v && kind_ == ViewKind::table ? static_cast<QTableView*>(v)->verticalHeader() : nullptr;
    }

    // --- Geometry --------------------------------------------------------------------------
    int headerRows() const { return kind_ == ViewKind::list ? 0 : 1; }
    int leadColumns() const { return kind_ == ViewKind::table ? 1 : 0; }
    int logicalColumns() const {
        QAbstractItemModel* m = model();
        if (!m) return 0;
        return kind_ == ViewKind::list ? 1 : m->columnCount();
    }
    int childColumns() const { return leadColumns() + logicalColumns(); }

    int rows() const {
        QAbstractItemView* v = view();
        if (!v || !v->model()) return 0;
        if (kind_ == ViewKind::tree) return static_cast<int>(visualRows().size());
        return v->model()->rowCount(v->rootIndex());
    }

    // The model index of a visual row and logical column; invalid outside the view's rows.
    QModelIndex modelIndex(int row, int column) const {
        QAbstractItemView* v = view();
        if (!v || !v->model() || row < 0 || row >= rows() || column < 0 || column >= logicalColumns()) return {};
        switch (kind_) {
        case ViewKind::tree:
            return visualRows()[static_cast<std::size_t>(row)].siblingAtColumn(column);
        case ViewKind::table:
            return v->model()->index(row, column, v->rootIndex());
        case ViewKind::list:
            return v->model()->index(row, static_cast<QListView*>(v)->modelColumn(), v->rootIndex());
        }
        return {};
    }

    // The visual row of a model index, or -1.
    int visualRow(const QModelIndex& index) const {
        QAbstractItemView* v = view();
        if (!v || !index.isValid() || index.model() != v->model()) return -1;
        if (kind_ != ViewKind::tree) return index.parent() == v->rootIndex() && index.row() < rows() ? index.row() : -1;
        const auto& list = visualRows();
        const QModelIndex first = index.siblingAtColumn(0);
        const auto at = static_cast<std::size_t>(index.row());
        if (at < list.size() && list[at] == first) return index.row();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] == first) return static_cast<int>(i);
        }
        return -1;
    }

    // The logical columns shown, in their visual order.
    std::vector<int> shownColumns() const {
        std::vector<int> shown;
        if (kind_ == ViewKind::list) {
            if (logicalColumns() > 0) shown.push_back(0);
            return shown;
        }
        QHeaderView* header = columnHeader();
        const int count = logicalColumns();
        if (!header) return shown;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (logical >= 0 && logical < count && !header->isSectionHidden(logical)) shown.push_back(logical);
        }
        return shown;
    }
    int shownPosition(int logical) const {
        const auto shown = shownColumns();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == logical) return static_cast<int>(i);
        }
        return -1;
    }

    // The one interface of a child, made on first need and kept until the model changes.
    QAccessibleInterface* cell(CellKind kind, int row, int column) const {
        const auto key = std::make_tuple(static_cast<int>(kind), row, column);
        if (auto it = cells_.find(key); it != cells_.end()) {
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second)) return known;
            cells_.erase(it);
        }
        auto* made = new CellAccessible(const_cast<ViewAccessible*>(this), kind, row, column);
        cells_.emplace(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    QString headerText(Qt::Orientation orientation, int section) const {
        QAbstractItemModel* m = model();
        if (!m) return {};
        const QVariant text = m->headerData(section, orientation, Qt::AccessibleTextRole);
        if (text.isValid() && !text.toString().isEmpty()) return text.toString();
        return m->headerData(section, orientation, Qt::DisplayRole).toString();
    }

    // --- QAccessibleInterface --------------------------------------------------------------
    int childCount() const override {
        sync();
        if (!model()) return 0;
        return (headerRows() + rows()) * childColumns();
    }

    QAccessibleInterface* child(int index) const override {
        sync();
        const int columns = childColumns();
        if (index < 0 || columns <= 0 || index >= childCount()) return nullptr;
        const int row = index / columns;
        const int column = index % columns;
        if (row < headerRows()) {
            if (column < leadColumns()) return cell(CellKind::corner, -1, -1);
            return cell(CellKind::columnHeader, -1, column - leadColumns());
        }
        if (column < leadColumns()) return cell(CellKind::rowHeader, row - headerRows(), -1);
        return cell(CellKind::cell, row - headerRows(), column - leadColumns());
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        sync();
        const auto* c = dynamic_cast<const CellAccessible*>(child);
        if (!c || c->owner() != this || !c->isValid()) return -1;
        const int columns = childColumns();
        switch (c->kind()) {
        case CellKind::corner:
            return 0;
        case CellKind::columnHeader:
            return leadColumns() + c->column();
        case CellKind::rowHeader:
            return (headerRows() + c->row()) * columns;
        case CellKind::cell:
            return (headerRows() + c->row()) * columns + leadColumns() + c->column();
        case CellKind::absent:
            return -1;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        sync();
        QAbstractItemView* v = view();
        if (!v) return nullptr;
        const QPoint local = v->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = v->indexAt(local);
        const int row = visualRow(index);
        if (row < 0) return nullptr;
        return cell(CellKind::cell, row, kind_ == ViewKind::list ? 0 : index.column());
    }

    QAccessibleInterface* focusChild() const override {
        sync();
        QAbstractItemView* v = view();
        if (!v) return nullptr;
        const QModelIndex current = v->currentIndex();
        const int row = visualRow(current);
        if (row < 0) return nullptr;
        return cell(CellKind::cell, row, kind_ == ViewKind::list ? 0 : current.column());
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // --- QAccessibleTableInterface ---------------------------------------------------------
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }

    QAccessibleInterface* cellAt(int row, int column) const override {
        sync();
        const auto shown = shownColumns();
        if (row < 0 || row >= rows() || column < 0 || column >= static_cast<int>(shown.size()))
            return cell(CellKind::absent, -1, -1);
        return cell(CellKind::cell, row, shown[static_cast<std::size_t>(column)]);
    }

    int rowCount() const override {
        sync();
        return rows();
    }
    int columnCount() const override {
        sync();
        return static_cast<int>(shownColumns().size());
    }

    QString columnDescription(int column) const override {
        sync();
        const auto shown = shownColumns();
        if (column < 0 || column >= static_cast<int>(shown.size()) || kind_ == ViewKind::list) return {};
        return headerText(Qt::Horizontal, shown[static_cast<std::size_t>(column)]);
    }
    QString rowDescription(int row) const override {
        sync();
        if (kind_ != ViewKind::table || row < 0 || row >= rows()) return {};
        return headerText(Qt::Vertical, row);
    }

    QList<int> selectedRows() const override {
        sync();
        QList<int> list;
        for (int row = 0, n = rows(); row < n; ++row) {
            if (isRowSelected(row)) list.push_back(row);
        }
        return list;
    }
    QList<int> selectedColumns() const override {
        sync();
        QList<int> list;
        for (int column = 0, n = columnCount(); column < n; ++column) {
            if (isColumnSelected(column)) list.push_back(column);
        }
        return list;
    }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }

    QList<QAccessibleInterface*> selectedCells() const override {
        sync();
        QList<QAccessibleInterface*> list;
        QAbstractItemView* v = view();
        if (!v || !v->selectionModel()) return list;
        const auto shown = shownColumns();
        for (const QModelIndex& index : v->selectionModel()->selectedIndexes()) {
            const int row = visualRow(index);
            const int column = kind_ == ViewKind::list ? 0 : index.column();
            if (row < 0 || std::find(shown.begin(), shown.end(), column) == shown.end()) continue;
            list.push_back(cell(CellKind::cell, row, column));
        }
        return list;
    }
    int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }

    bool isRowSelected(int row) const override {
        sync();
        QAbstractItemView* v = view();
        const QModelIndex index = modelIndex(row, 0);
        if (!v || !v->selectionModel() || !index.isValid()) return false;
        return v->selectionModel()->isRowSelected(index.row(), index.parent());
    }
    bool isColumnSelected(int column) const override {
        sync();
        QAbstractItemView* v = view();
        const auto shown = shownColumns();
        if (!v || !v->selectionModel() || column < 0 || column >= static_cast<int>(shown.size()) || rows() == 0)
            return false;
        return v->selectionModel()->isColumnSelected(shown[static_cast<std::size_t>(column)], v->rootIndex());
    }

    bool selectRow(int row) override {
        sync();
        QAbstractItemView* v = view();
        const QModelIndex index = modelIndex(row, 0);
        if (!v || !v->selectionModel() || !index.isValid()) return false;
        if (v->selectionMode() == QAbstractItemView::NoSelection ||
            v->selectionBehavior() == QAbstractItemView::SelectColumns)
            return false;
        const bool single = v->selectionMode() == QAbstractItemView::SingleSelection;
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
        flags |= single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select;
        if (single) {
            v->selectionModel()->setCurrentIndex(index, flags);
        } else {
            v->selectionModel()->select(index, flags);
        }
        return true;
    }
    bool unselectRow(int row) override {
        sync();
        QAbstractItemView* v = view();
        const QModelIndex index = modelIndex(row, 0);
        if (!v || !v->selectionModel() || !index.isValid()) return false;
        // A single-selection view keeps its selection on its cursor.
        if (v->selectionMode() != QAbstractItemView::MultiSelection &&
            v->selectionMode() != QAbstractItemView::ExtendedSelection)
            return false;
        v->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    // Columns are never selected as a whole in these views.
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // The views report their model's changes here too while a screen reader listens. Cells read
    // their texts when asked, so changed data keeps them; any other change drops them.
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) dropCells();
    }

private:
    const std::vector<QModelIndex>& visualRows() const {
        if (!visualRows_) {
            visualRows_.emplace();
            auto* tree = static_cast<QTreeView*>(object());
            if (tree && tree->model()) collectRows(*tree, tree->rootIndex());
        }
        return *visualRows_;
    }
    void collectRows(const QTreeView& tree, const QModelIndex& parent) const {
        const QAbstractItemModel& m = *tree.model();
        const int count = m.rowCount(parent);
        for (int row = 0; row < count; ++row) {
            if (tree.isRowHidden(row, parent)) continue;
            const QModelIndex index = m.index(row, 0, parent);
            visualRows_->push_back(index);
            if (tree.isExpanded(index)) collectRows(tree, index);
        }
    }

    // Every cell made so far is forgotten: the interfaces go, and a client that still holds one
    // is told it no longer exists.
    void dropCells() const {
        auto cells = std::move(cells_);
        cells_.clear();
        visualRows_.reset();
        for (const auto& [key, id] : cells) QAccessible::deleteAccessibleInterface(id);
    }

    void disconnectModel() const {
        for (const auto& connection : connections_) QObject::disconnect(connection);
        connections_.clear();
    }

    void rebind(QAbstractItemView* v) const {
        disconnectModel();
        dropCells();
        model_ = v->model();
        if (!model_) return;
        auto drop = [this] { dropCells(); };
        QAbstractItemModel* m = model_;
        connections_ = {
            QObject::connect(m, &QAbstractItemModel::modelAboutToBeReset, v, drop),
            QObject::connect(m, &QAbstractItemModel::modelReset, v, drop),
            QObject::connect(m, &QAbstractItemModel::layoutChanged, v, drop),
            QObject::connect(m, &QAbstractItemModel::rowsInserted, v, drop),
            QObject::connect(m, &QAbstractItemModel::rowsRemoved, v, drop),
            QObject::connect(m, &QAbstractItemModel::rowsMoved, v, drop),
            QObject::connect(m, &QAbstractItemModel::columnsInserted, v, drop),
            QObject::connect(m, &QAbstractItemModel::columnsRemoved, v, drop),
            QObject::connect(m, &QAbstractItemModel::columnsMoved, v, drop),
        };
        if (auto* tree = qobject_cast<QTreeView*>(v)) {
            connections_.push_back(QObject::connect(tree, &QTreeView::expanded, v, drop));
            connections_.push_back(QObject::connect(tree, &QTreeView::collapsed, v, drop));
        }
    }

    const ViewKind kind_;
    mutable QPointer<QAbstractItemModel> model_;
    mutable std::vector<QMetaObject::Connection> connections_;
    mutable std::map<std::tuple<int, int, int>, QAccessible::Id> cells_;
    mutable std::optional<std::vector<QModelIndex>> visualRows_;
};

// --- Cells -----------------------------------------------------------------------------------

bool CellAccessible::isValid() const {
    if (!table_->view()) return false;
    switch (kind_) {
    case CellKind::corner:
        return table_->kind() == ViewKind::table;
    case CellKind::columnHeader:
        return table_->kind() != ViewKind::list && column_ >= 0 && column_ < table_->logicalColumns();
    case CellKind::rowHeader:
        return table_->kind() == ViewKind::table && row_ >= 0 && row_ < table_->rows();
    case CellKind::cell:
        return table_->modelIndex(row_, column_).isValid();
    case CellKind::absent:
        return false;
    }
    return false;
}

QAccessibleInterface* CellAccessible::parent() const { return table_; }

QAccessibleInterface* CellAccessible::table() const { return table_; }

QString CellAccessible::text(QAccessible::Text t) const {
    if (!isValid()) return {};
    switch (kind_) {
    case CellKind::corner:
    case CellKind::absent:
        return {};
    case CellKind::columnHeader:
        return t == QAccessible::Name ? table_->headerText(Qt::Horizontal, column_) : QString();
    case CellKind::rowHeader:
        return t == QAccessible::Name ? table_->headerText(Qt::Vertical, row_) : QString();
    case CellKind::cell:
        break;
    }
    const QModelIndex index = table_->modelIndex(row_, column_);
    switch (t) {
    case QAccessible::Name: {
        const QString spoken = index.data(Qt::AccessibleTextRole).toString();
        return spoken.isEmpty() ? index.data(Qt::DisplayRole).toString() : spoken;
    }
    case QAccessible::Value:
        return index.data(Qt::DisplayRole).toString();
    case QAccessible::Description:
        return index.data(Qt::AccessibleDescriptionRole).toString();
    default:
        return {};
    }
}

QRect CellAccessible::rect() const {
    if (!isValid()) return {};
    QAbstractItemView* v = table_->view();
    switch (kind_) {
    case CellKind::corner:
    case CellKind::absent:
        return {};
    case CellKind::columnHeader: {
        QHeaderView* header = table_->columnHeader();
        if (!header || header->isHidden() || header->isSectionHidden(column_)) return {};
        const QRect section(header->sectionViewportPosition(column_), 0, header->sectionSize(column_), header->height());
        return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
    }
    case CellKind::rowHeader: {
        QHeaderView* header = table_->rowHeader();
        if (!header || header->isHidden()) return {};
        const QRect section(0, header->sectionViewportPosition(row_), header->width(), header->sectionSize(row_));
        return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
    }
    case CellKind::cell:
        break;
    }
    const QRect local = v->visualRect(table_->modelIndex(row_, column_));
    if (!local.isValid()) return {};
    return QRect(v->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role CellAccessible::role() const {
    switch (kind_) {
    case CellKind::corner:
    case CellKind::columnHeader:
        return QAccessible::ColumnHeader;
    case CellKind::rowHeader:
        return QAccessible::RowHeader;
    case CellKind::cell:
    case CellKind::absent:
        break;
    }
    if (table_->kind() == ViewKind::list) return QAccessible::ListItem;
    return table_->role() == QAccessible::Tree ? QAccessible::TreeItem : QAccessible::Cell;
}

QAccessible::State CellAccessible::state() const {
    QAccessible::State st;
    if (!isValid()) {
        st.invalid = true;
        return st;
    }
    QAbstractItemView* v = table_->view();
    if (kind_ != CellKind::cell) {
        QHeaderView* header = kind_ == CellKind::rowHeader ? table_->rowHeader() : table_->columnHeader();
        st.invisible = !header || header->isHidden() ||
                       (kind_ == CellKind::columnHeader && header->isSectionHidden(column_)) || kind_ == CellKind::corner;
        return st;
    }
    const QModelIndex index = table_->modelIndex(row_, column_);
    const Qt::ItemFlags flags = index.flags();
    if (!(flags & Qt::ItemIsEnabled)) st.disabled = true;
    if (flags & Qt::ItemIsSelectable) {
        st.selectable = true;
        st.focusable = true;
        if (v->selectionMode() == QAbstractItemView::MultiSelection ||
            v->selectionMode() == QAbstractItemView::ExtendedSelection)
            st.multiSelectable = true;
    }
    if (isSelected()) st.selected = true;
    if (flags & Qt::ItemIsEditable && v->editTriggers() != QAbstractItemView::NoEditTriggers) st.editable = true;
    const QModelIndex current = v->currentIndex();
    const bool isCurrent = current.isValid() && table_->visualRow(current) == row_ &&
                           (table_->kind() == ViewKind::list || current.column() == column_);
    if (isCurrent) {
        st.active = true;
        if (v->hasFocus()) st.focused = true;
    }
    if (table_->kind() != ViewKind::list && table_->shownPosition(column_) < 0) st.invisible = true;
    const QRect local = v->visualRect(index);
    if (!local.isValid() || !v->viewport()->rect().intersects(local)) st.offscreen = true;
    if (table_->kind() == ViewKind::tree && column_ == 0 && v->model()->hasChildren(index)) {
        st.expandable = true;
        if (static_cast<QTreeView*>(v)->isExpanded(index)) {
            st.expanded = true;
        } else {
            st.collapsed = true;
        }
    }
    return st;
}

void* CellAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    // Qt's accessibility bridge answers a table request sent to a cell with the table interface of
    // that cell: it is the cell's table.
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(table_);
    return nullptr;
}

bool CellAccessible::isSelected() const {
    if (kind_ != CellKind::cell || !isValid()) return false;
    QAbstractItemView* v = table_->view();
    return v->selectionModel() && v->selectionModel()->isSelected(table_->modelIndex(row_, column_));
}

QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const {
    if (kind_ != CellKind::cell || !isValid() || table_->kind() == ViewKind::list) return {};
    return {table_->cell(CellKind::columnHeader, -1, column_)};
}

QList<QAccessibleInterface*> CellAccessible::rowHeaderCells() const {
    if (kind_ != CellKind::cell || !isValid() || table_->kind() != ViewKind::table) return {};
    QHeaderView* header = table_->rowHeader();
    if (!header || header->isHidden()) return {};
    return {table_->cell(CellKind::rowHeader, row_, -1)};
}

int CellAccessible::columnIndex() const {
    if (!isValid()) return -1;
    if (kind_ == CellKind::cell || kind_ == CellKind::columnHeader) {
        return table_->kind() == ViewKind::list ? 0 : table_->shownPosition(column_);
    }
    return -1;
}

int CellAccessible::rowIndex() const {
    if (!isValid()) return -1;
    return kind_ == CellKind::cell || kind_ == CellKind::rowHeader ? row_ : -1;
}

QAccessibleInterface* itemViewFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (!view || qobject_cast<QHeaderView*>(object)) return nullptr;
    if (qobject_cast<QTreeView*>(object)) return new ViewAccessible(view, ViewKind::tree);
    if (qobject_cast<QTableView*>(object)) return new ViewAccessible(view, ViewKind::table);
    if (qobject_cast<QListView*>(object)) return new ViewAccessible(view, ViewKind::list);
    return nullptr;
}

}  // namespace

void installItemViewAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&itemViewFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace zorvik::paneui
