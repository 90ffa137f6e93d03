#pragma once
// Work a hidden widget needs only once it is on screen, done on its first show: a widget that
// stays hidden (the path bar's archive buttons outside an archive) need not pay for drawing its
// symbol at start.

#include <functional>

class QWidget;

namespace zorvik::paneui {

// Runs `work` at once when the widget is visible already, else once, on its first show (before
// it is painted). Nothing runs when the widget goes before it is shown.
void onFirstShow(QWidget& widget, std::function<void()> work);

}  // namespace zorvik::paneui
