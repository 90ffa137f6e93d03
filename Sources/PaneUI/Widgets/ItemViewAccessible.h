#pragma once
// The accessible side of the application's item views (tree, table and list views): a table
// interface over the view and one cell interface per shown cell, in place of Qt's own, whose
// bridge dereferences interfaces our views do not have. Rows are the view's visual rows, columns
// the shown header sections in their visual order, the current index is the focused cell, and a
// cell's text comes from the model. Every answer is checked against the live view and model, and
// the cells are dropped whenever the model's rows or columns change.

namespace zorvik::paneui {

// Installs the accessibility factory once per process; a view whose interface Qt has already
// made keeps that one, so this runs before the first window is shown.
void installItemViewAccessibility();

}  // namespace zorvik::paneui
