#pragma once
// The columns of a pane's file table and the rule that shares the visible width among them.

#include "Commands/Pane/SortSpec.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QString;

namespace zorvik::paneui {

enum class PaneColumn : std::uint8_t { mark, name, kind, ext, size, date, path };

inline constexpr std::array<PaneColumn, 7> allPaneColumns{PaneColumn::mark, PaneColumn::name, PaneColumn::kind,
                                                          PaneColumn::ext,  PaneColumn::size, PaneColumn::date,
                                                          PaneColumn::path};

namespace PaneColumns {

// The identifier: the case name.
std::string_view identifier(PaneColumn column);
std::optional<PaneColumn> fromIdentifier(std::string_view identifier);
QString title(PaneColumn column);
// The header's tooltip ("Markiert" for the mark column).
QString headerHint(PaneColumn column);
std::optional<commands::SortKey> sortKey(PaneColumn column);
double defaultWidth(PaneColumn column);
double minimumWidth(PaneColumn column);
// Whether the fit resizes the column (a virtual listing fits only `path`).
bool resizesAutomatically(PaneColumn column, bool virtualLayout);
// The display order, and the columns of a folder (without `path`) or a virtual listing.
const std::vector<PaneColumn>& order();
std::vector<PaneColumn> columns(bool isVirtual);

}  // namespace PaneColumns

// Shares `room` among columns that wish for widths, pinning the ones that would fall below their
// minimum. Whole points; the leftover goes one point each to the first columns.
std::vector<double> sharedWidths(const std::vector<double>& wishes, const std::vector<double>& minimums, double room);

// One visible column of a folder listing as the fit sees it.
struct ColumnRoom {
    PaneColumn column = PaneColumn::name;
    double wish = 0;     // the width it would like: its default, or the width a fixed column has
    double minimum = 0;  // the least it takes while it is shown
    bool flexible = false;
    bool operator==(const ColumnRoom&) const = default;
};
struct FittedColumns {
    std::vector<double> widths;  // one per column, in the order given
    std::vector<bool> shown;     // false for a column that gave way entirely
    bool operator==(const FittedColumns&) const = default;
};
// Fits the columns of a folder listing into `room`. With room to spare the flexible columns share
// it (`sharedWidths`). Short of room the columns give way in this order, so that the name keeps
// its width longest and everything shown stays in view: the flexible columns other than the name
// shrink to their minimums, then the name to its own, then the fixed columns to theirs; then the
// kind and the extension columns leave, in that order (the room they leave goes back to the
// others); at last the name shrinks below its minimum, to no less than 40.
FittedColumns fitColumnsToRoom(const std::vector<ColumnRoom>& columns, double room);

}  // namespace zorvik::paneui
