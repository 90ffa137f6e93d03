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

}  // namespace zorvik::paneui
