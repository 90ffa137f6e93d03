#pragma once
// The search window's table of hits: follows the store's hit list while a run goes on, sorts by
// the column whose header the user clicks, folds each new batch into the sorted rows, keeps the
// selected hit selected across updates, and reveals a double-clicked hit in the active pane.
// Main thread only.

#include "AppShell/Search/SearchResultRows.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTableView;

namespace zorvik::commands {
class SearchWindowStore;
}

namespace zorvik::appshell {

class SearchResultsModel;

class SearchResultsTableController final : public QObject {
public:
    using Column = SearchResultRows::Column;

    SearchResultsTableController(std::shared_ptr<commands::SearchWindowStore> store, commands::RowFormatter formatter,
                                 QObject* parent = nullptr);
    ~SearchResultsTableController() override;

    // Owned by whoever places it; the window controller puts it into its layout.
    QTableView* tableView() const { return table_; }
    const SearchResultRows& rows() const { return rows_; }

    void sort(Column column, bool ascending);
    // Reveals the hit of `row`; nothing for a row outside the rows.
    void activateRow(int row);
    QString text(int row, Column column) const;
    // The hit's full path; empty for a row outside the rows.
    QString toolTip(int row) const;

    // Takes the store's hits now; an observed change runs it once for a burst.
    void update();

private:
    void scheduleUpdate();
    std::optional<int> selectedRow() const;
    void restoreSelection(const std::optional<filekitcore::FSPath>& path);
    void headerClicked(int section);

    std::shared_ptr<commands::SearchWindowStore> store_;
    commands::RowFormatter formatter_;
    SearchResultRows rows_;
    SearchResultsModel* model_ = nullptr;
    QTableView* table_ = nullptr;  // cleared when whoever placed it deletes it
    bool updatePending_ = false;
    filekitcore::Subscription watch_;
};

}  // namespace zorvik::appshell
