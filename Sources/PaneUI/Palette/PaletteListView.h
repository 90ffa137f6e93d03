#pragma once
// The palette's ranked results: a one-column list over its own model, every row painted by a
// delegate (no widget per row), 36 pixels high, growing to eight rows and scrolling beyond. It
// never takes the keyboard focus: the search field keeps it, and the overlay moves the selection.
//
// Item rows have no identifiers of their own in Qt: each row answers its spoken text on
// Qt::AccessibleTextRole and "zorv.palette.row.N" on rowIdentifierRole.

#include "PaneUI/Palette/PaletteItem.h"

#include <QListView>

#include <functional>
#include <optional>
#include <vector>

namespace zorvik::paneui {

class PaletteListModel;

class PaletteListView final : public QListView {
public:
    static constexpr int rowHeight = 36;
    static constexpr int maxVisibleRows = 8;
    static constexpr int rowIdentifierRole = Qt::UserRole + 1;

    explicit PaletteListView(QWidget* parent = nullptr);
    ~PaletteListView() override;

    // Called with the row's index when the user clicks a row.
    std::function<void(int)> onClick;

    // Replaces the rows, fits the height to min(count, 8) rows (hidden at none) and selects `row`.
    void show(std::vector<PaletteMatch> matches, std::optional<int> row);
    // Selects exactly that row and scrolls to it; clears the selection for none or a row outside.
    void select(std::optional<int> row);
    std::optional<int> selectedRow() const;
    const std::vector<PaletteMatch>& matches() const;
    // "Treffer: N", also the list's accessible name.
    QString countText() const;

private:
    PaletteListModel* model_ = nullptr;
};

}  // namespace zorvik::paneui
