#pragma once
// A window whose restored frame came back collapsed (lower than 100 pixels) gets a usable size
// again; the small windows of the application call it before they show.

class QWidget;

namespace zorvik::appshell {

// Resizes a collapsed window to at least the minimum, or to its layout's wish when larger.
void repairCollapsedFrame(QWidget& window, int minimumWidth, int minimumHeight);

}  // namespace zorvik::appshell
