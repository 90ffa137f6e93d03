#pragma once
// The preview table of the batch rename window: one row per entry with its old name, the new name
// (typed over directly in the cell), its folder while the batch spans several folders, and a status
// with symbol, colour and tooltip.
//
// It follows the store: a change of the rows or of the several-folders flag posts one redraw to the
// main queue. A redraw that finds the rows shown and the column set unchanged does nothing. While a
// new-name cell is open the table redraws every other row and leaves the open one alone; what the
// open row misses is caught up when the edit ends, or 0.25 s later (on the injected clock) by a
// full redraw when more than that row is missing and no cell is open by then. Main thread only.

#include "BatchRename/RenamePlan.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"

#include <QLineEdit>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QColor;
class QTableView;

namespace zorvik::commands {
class BatchRenameStore;
}

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::appshell {

class BatchRenameTableModel;
class BatchRenameCellDelegate;

// The text field of an open new-name cell.
class BatchRenameNameField final : public QLineEdit {
public:
    explicit BatchRenameNameField(QWidget* parent = nullptr);

    // The cell it edits.
    QPersistentModelIndex cell;
    // The cell's text was put in once, when it opened; later redraws never overwrite typing.
    bool filled = false;
};

class BatchRenameTableController final : public QObject {
public:
    using Row = batchrename::RenamePlan::Row;

    enum class Column : std::uint8_t { oldName, newName, path, status };
    // The four symbols of the status column.
    enum class RowStatusSymbol : std::uint8_t { ok, unchanged, problem, manual };

    struct ColumnSize {
        int width;
        int minimum;
    };

    static constexpr int rowHeight = 22;
    static constexpr int symbolSide = 16;
    static constexpr int symbolInset = 2;
    static constexpr int labelGap = 4;
    static constexpr auto safetyNetDelay = std::chrono::milliseconds(250);

    // "oldName", "newName", "path", "status".
    static std::string_view identifier(Column column);
    static std::optional<Column> column(std::string_view identifier);
    static QString title(Column column);
    static ColumnSize size(Column column);
    // "checkmark.circle", "minus.circle", "exclamationmark.triangle", "pencil.circle".
    static std::string_view symbolName(RowStatusSymbol symbol);
    static QColor tint(RowStatusSymbol symbol);

    // `main` and `clock` must outlive the controller; the redraws are posted to `main`, the
    // safety net waits on `clock`.
    BatchRenameTableController(std::shared_ptr<commands::BatchRenameStore> store, filekitcore::MainQueue& main,
                               filekitcore::Clock& clock, QObject* parent = nullptr);
    ~BatchRenameTableController() override;

    // Owned by whoever places it; the window puts it into its layout.
    QTableView* tableView() const { return table_; }

    // Redraws from the store: sparing the open row while a cell is open, else everything.
    void refresh();

    const std::vector<Row>& renderedRows() const { return renderedRows_; }
    // The columns as they stand.
    const std::vector<Column>& columns() const { return columns_; }
    bool hasPathColumn() const;
    int columnIndex(Column column) const;

    // --- What a cell shows -----------------------------------------------------------------------
    // The text of a cell, as shown (names with their control characters made visible); empty
    // outside the rows.
    QString text(int row, Column column) const;
    // The text a new-name cell opens with: the new name itself.
    QString editText(int row) const;
    // The colour of a row's texts; none for the label colour (also outside the rows).
    std::optional<QColor> textColor(int row) const;
    std::optional<RowStatusSymbol> symbol(int row) const;
    QString tooltip(int row) const;

    // The colour of a row's texts (none: the label colour) and its symbol.
    static std::optional<QColor> textColor(const Row& row);
    static RowStatusSymbol symbol(const Row& row);
    static QString statusText(const Row& row);
    static QString tooltip(const Row& row);
    static QString message(batchrename::RenamePlan::Reason reason);

    // --- Editing ---------------------------------------------------------------------------------
    // Opens the new-name cell of `row` with its whole text selected; false outside the rows.
    bool beginEditingRow(int row);
    // The table's double click: opens the clicked row's cell; nothing outside the rows.
    void handleDoubleClick(int row);
    // The cell of `row` opened (its editor was made).
    void cellDidOpen(int row);
    // Tab (+1) or Shift+Tab (-1) in the open cell `field`: commits it and opens the neighbour,
    // selected; false when there is none.
    bool moveEditing(BatchRenameNameField* field, int offset);
    // Whether the table's own cell editor has the keyboard focus of its window.
    bool isCellEditorActive() const;
    // Ends the open edit with a commit and gives the table the focus (the window's Return).
    void endEditing();

    // Set when the field's own Return closed a cell; cleared when a cell opens.
    bool returnClosedACell() const { return returnClosedACell_; }
    // Reads and clears it.
    bool takeReturnClosedACell() { return std::exchange(returnClosedACell_, false); }
    const std::optional<filekitcore::FSPath>& editingPath() const { return editingPath_; }
    bool reloadIsPending() const { return reloadIsPending_; }
    bool safetyNetIsArmed() const { return safetyNetIsArmed_; }
    bool isAborting() const { return isAborting_; }

private:
    friend class BatchRenameCellDelegate;

    void build();
    void observeRows();
    void redrawEverything();
    void redrawEverything(const filekitcore::FSPath& sparing);
    void syncColumns();
    std::optional<filekitcore::FSPath> selectedPath() const;
    void restoreSelection(const std::optional<filekitcore::FSPath>& path);
    void selectRow(int row);
    void armSafetyNet();
    void safetyNetFired();
    void catchUpOnDeferredReload(const std::optional<filekitcore::FSPath>& path);
    std::optional<std::size_t> indexOf(const filekitcore::FSPath& path) const;

    // The delegate's side of an edit.
    void commit(const QString& text, int row);
    void editEnded();
    void abortEditing(QWidget* editor);
    void returnInEditor(QWidget* editor);

    std::shared_ptr<commands::BatchRenameStore> store_;
    filekitcore::MainQueue& main_;
    filekitcore::Clock& clock_;
    QTableView* table_ = nullptr;  // cleared when whoever placed it deletes it
    BatchRenameTableModel* model_ = nullptr;
    BatchRenameCellDelegate* delegate_ = nullptr;
    std::vector<Row> renderedRows_;
    std::vector<Column> columns_;
    bool isAborting_ = false;
    bool returnClosedACell_ = false;
    bool safetyNetIsArmed_ = false;
    bool reloadIsPending_ = false;
    bool redrawPosted_ = false;
    std::optional<filekitcore::FSPath> editingPath_;
    filekitcore::MainQueueDelay::Handle safetyNet_;
    filekitcore::Subscription watch_;
    // Posted work holds it weakly and ends without effect once the controller is gone.
    std::shared_ptr<BatchRenameTableController*> self_ = std::make_shared<BatchRenameTableController*>(this);
};

}  // namespace zorvik::appshell
