#pragma once
// The preview's body for delimited text: a striped grid with one column per field position and a
// footer with "Erste Zeile ist Kopfzeile", which makes the first row the column titles or an
// ordinary row. Rows are selected (several at a time) and copied as tab-separated lines. Column
// widths come from the title and the longest of the first 200 data rows, within 40 and 320; a
// text over 100 UTF-16 units is never measured. Line breaks inside a field show as " ⏎ ".
// Built in code only. Main thread.

#include "Preview/DelimitedTable.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;

namespace zorvik::paneui {

class PaneTableHeaderView;
class PreviewHexTableView;

class PreviewTableView final : public QWidget {
public:
    static constexpr int rowHeight = 22;
    static constexpr int headerHeight = 30;
    static constexpr int footerHeight = 26;
    static constexpr int minColumnWidth = 40;
    static constexpr int maxColumnWidth = 320;
    static constexpr int sampledRows = 200;
    static constexpr int longTextUnits = 100;

    explicit PreviewTableView(QWidget* parent = nullptr);
    ~PreviewTableView() override;

    const std::optional<preview::DelimitedTable>& table() const { return table_; }
    // Shows a table (a copy); with `keepingPosition` the scroll position stays, clamped to it.
    void setTable(preview::DelimitedTable table, bool keepingPosition);
    // No table: no columns, no rows, scrolled to the origin.
    void clear();
    // Rebuilds columns and rows from the table.
    void reload(bool keepingPosition);

    bool firstRowIsHeader() const { return firstRowIsHeader_; }
    void setFirstRowIsHeader(bool header);

    std::int64_t dataRowCount() const;
    std::int64_t columnCount() const;
    QString columnTitle(std::int64_t column) const;
    // The field as stored; empty outside the table.
    QString value(std::int64_t dataRow, std::int64_t column) const;
    // The tooltip of a cell (the full text where the cell cannot show it), kept also while
    // tooltips are off.
    QString toolTip(std::int64_t dataRow, std::int64_t column) const;
    int width(std::int64_t column, const QString& title) const;
    // The tab-separated lines of the data rows, in ascending order.
    QString copyText(const std::vector<std::int64_t>& dataRows) const;
    // Puts the selected rows' text on the clipboard, unless it is empty.
    void copy();

    static QString oneLine(const QString& s);
    static QString escapedForCopy(const QString& s);

    PreviewHexTableView& grid() const { return *grid_; }
    PaneTableHeaderView& header() const { return *header_; }
    QCheckBox& headerToggle() const { return *headerToggle_; }
    QWidget& footer() const { return *footer_; }

    class Model;

private:
    void rebuildColumns();

    PreviewHexTableView* grid_;
    PaneTableHeaderView* header_;
    QWidget* footer_;
    QCheckBox* headerToggle_;
    std::unique_ptr<Model> model_;
    std::optional<preview::DelimitedTable> table_;
    bool firstRowIsHeader_ = true;
};

}  // namespace zorvik::paneui
