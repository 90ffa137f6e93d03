#pragma once
// Where the application's tool windows open: centred over the window they belong to the first
// time they show, kept on the free area of that window's screen; after that where the user put
// them. Main thread.

#include <QRect>

class QWidget;

namespace zorvik::paneui::WindowPlacement {

// The frame of `size` centred over `over`, moved just enough to lie inside `area` (where it fits).
QRect centredFrame(const QSize& size, const QRect& over, const QRect& area);
// Centres the window over `over` (the window it belongs to, or the primary screen's free area
// when that is none or hidden); it stays on the free area of the screen it is centred on.
void centre(QWidget& window, const QWidget* over);
// Centres the window (as `centre`) unless it was placed already: by `markPlaced` (a saved frame)
// or an earlier call. Windows call it each time before they show.
void placeOnce(QWidget& window, const QWidget* over);
// From now on `placeOnce` leaves the window where it is.
void markPlaced(QWidget& window);

}  // namespace zorvik::paneui::WindowPlacement
