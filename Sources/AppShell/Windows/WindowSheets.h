#pragma once
// Whether a window shows a sheet: a visible window-modal dialog of its own.

class QWidget;

namespace zorvik::appshell {

bool hasOpenSheet(const QWidget& window);

}  // namespace zorvik::appshell
